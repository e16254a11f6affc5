#!/usr/bin/env bash
# shellcheck disable=SC2317  # cleanup runs from the EXIT trap
# scripts/demo against a build directory of stand-in dockapps (our test dock
# window in two colours, one that fails at start, daemons that only wait):
# the private-X screenshot, the session mode with its stop script, and the
# case of nothing built. Usage: demo_test.sh REPO DOCK_CLIENT
set -uo pipefail
repo=$1
client=$2
demo=$repo/scripts/demo
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quor-demo-test-XXXXXX")
xvfb=""
cleanup() {
  [ -x "$work/build/demo-session/stop" ] && "$work/build/demo-session/stop" >/dev/null 2>&1
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A tag in every stand-in's command line, to find whatever is left running.
tag="quordemotest$$"
mkdir -p "$work/build/bin" "$work/empty/bin"
bin=$work/build/bin
printf '#!/bin/sh\nexec %q --class quorred --color cc0000 --size 64 %s\n' "$client" "$tag" >"$bin/quorRed"
printf '#!/bin/sh\nexec %q --class quorgreen --color 00aa00 --size 64 %s\n' "$client" "$tag" >"$bin/quorGreen"
printf '#!/bin/sh\necho "no font found" >&2\nexit 1\n' >"$bin/quorBroken"
printf '#!/bin/sh\nexec sh -c "while :; do sleep 1; done" %s\n' "$tag" >"$bin/quorData"
printf '#!/bin/sh\ntouch %q\n' "$work/clipctrl-ran" >"$bin/quorClipCtrl"
chmod +x "$bin"/*

leftovers() { pgrep -f "$tag" || true; }

# Nothing built: says so, succeeds.
out=$(env -u DISPLAY timeout 60 bash "$demo" "$work/empty" 2>&1)
status=$?
[ $status -eq 0 ] || fail "empty build: exit $status"
grep -q "no dockapps built yet" <<<"$out" || fail "empty build: $out"

# Private X: a screenshot of the slit with both tiles, nothing left behind.
out=$(env -u DISPLAY QUOR_DEMO_OUT="$work/demo.png" timeout 120 bash "$demo" "$work/build" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "private: exit $status"
grep -q "quorBroken exited early" <<<"$out" || fail "private: the failing dockapp is not reported"
grep -q "no font found" <<<"$out" || fail "private: its output is not shown"
grep -q "wrote .*the slit" <<<"$out" || fail "private: no slit screenshot"
if [ -f "$work/demo.png" ]; then
  colours=$(convert "$work/demo.png" -format %c histogram:info:- 2>/dev/null)
  grep -qi '#CC0000' <<<"$colours" || fail "private: red tile missing from demo.png"
  grep -qi '#00AA00' <<<"$colours" || fail "private: green tile missing from demo.png"
  size=$(identify -format '%wx%h' "$work/demo.png" 2>/dev/null)
  [ "${size%x*}" -lt 400 ] || fail "private: $size is not cropped to the slit"
else
  fail "private: no demo.png"
fi
[ -z "$(leftovers)" ] || fail "private: left running: $(leftovers)"
[ ! -e "$work/clipctrl-ran" ] || fail "quorClipCtrl was started"

# Session: the programs keep running after the script, with a HOME of their
# own, until the stop script ends them.
# Bounded by timeout so that it cannot outlive a killed test.
timeout 280 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
out=$(DISPLAY=$display timeout 60 bash "$demo" "$work/build" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "session: exit $status"
stop=$work/build/demo-session/stop
grep -qF "$stop" <<<"$out" || fail "session: does not say how to stop"
running=$(leftovers | wc -l)
[ "$running" -eq 3 ] || fail "session: $running programs running, expected 3"
for pid in $(leftovers); do
  tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "HOME=$work/build/demo-session" ||
    fail "session: $pid does not run in the demo's HOME"
done
# A second run replaces the first.
DISPLAY=$display timeout 60 bash "$demo" "$work/build" >/dev/null 2>&1
running=$(leftovers | wc -l)
[ "$running" -eq 3 ] || fail "session, second run: $running programs running, expected 3"
if [ -x "$stop" ]; then
  "$stop" >/dev/null
  for _ in $(seq 50); do [ -z "$(leftovers)" ] && break; sleep 0.1; done
  [ -z "$(leftovers)" ] || fail "session: stop left running: $(leftovers)"
  [ ! -e "$work/build/demo-session" ] || fail "session: stop did not remove the demo's HOME"
else
  fail "session: no stop script"
fi

[ $failures -eq 0 ] && echo "demo_test: all passed"
exit $((failures > 0))
