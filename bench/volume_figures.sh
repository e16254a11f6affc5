#!/usr/bin/env bash
# quorVolume idle under a private Xvfb with Fluxbox, over a private PipeWire
# with WirePlumber (the wpctl back-end, told by pw-mon) and over a private
# PulseAudio (the pactl back-end, told by pactl subscribe), each beside wmix
# for QUOR_VOLUME_SECONDS (60), both sampled over the same window: the CPU
# time used with that of the children each waited for or still runs (the
# monitor), and the wake-ups (voluntary context switches of all threads). wmix reads ALSA, which
# reaches the PulseAudio server through the pulse plugin in both rows: this
# machine has no ALSA or PulseAudio way into PipeWire. Targets: ours at most
# wmix's in both. How soon a level set elsewhere shows on the tile is
# bench_volume_latency's figure.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_VOLUME_SECONDS:-60}
[ -x "$bin/quorVolume" ] || exit 0
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/lib" && pwd)

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

servers=""
ours_app=""
peer_app=""
trap 'end_group "$ours_app"; end_group "$peer_app"; end_group "$servers"; end_x_session' EXIT

# The servers, in a process group of their own: the fixture ends in a
# `sleep` that keeps the environment naming them.
env_run env "TMPDIR=$work" "$lib/fixture_mixers.sh" sleep infinity &
servers=$!
servers_up() { [ "$(cat "/proc/$servers/comm" 2>/dev/null)" = sleep ]; }
if ! poll 1500 servers_up; then
  echo "the private PipeWire and PulseAudio did not come up"
  exit 1
fi
mixer_env=()
while IFS= read -r -d '' var; do
  case "$var" in PULSE_SERVER=* | DBUS_SESSION_BUS_ADDRESS=*) mixer_env+=("$var") ;; esac
done <"/proc/$servers/environ"

# The CPU time of the children still running (quorVolume's monitor), in ns.
live_children_ns() {
  local total=0 c v
  for c in $(pgrep -P "$1"); do
    v=$(cpu_ns "$c")
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
# "cpu_ns kids_ticks switches live_ns" of a running process, or nothing.
sample() {
  local ns kids sw live
  ns=$(cpu_ns "$1") && kids=$(child_cpu_ticks "$1") && sw=$(switches "$1") || return 1
  live=$(live_children_ns "$1")
  [ -n "$ns" ] && [ -n "$kids" ] || return 1
  echo "$ns $kids $sw $live"
}
# figures BEFORE AFTER: "cpu_ms kids_ms wakeups" between two samples; kids_ms
# counts the children waited for and those still running.
figures() {
  local ns0 kids0 sw0 live0 ns1 kids1 sw1 live1
  read -r ns0 kids0 sw0 live0 <<<"$1"
  read -r ns1 kids1 sw1 live1 <<<"$2"
  awk -v ns="$((ns1 - ns0))" -v kids="$((kids1 - kids0))" -v sw="$((sw1 - sw0))" \
    -v live="$((live1 - live0))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%.1f %.1f %d\n", ns / 1e6, kids * 1000 / hz + live / 1e6, sw}'
}

printf 'idle for %s s under Xvfb + Fluxbox\n' "$seconds"
printf '%-28s %10s %10s %10s\n' program cpu_ms kids_ms wakeups
status=0
for backend in wpctl pactl; do
  ours_app=""
  peer_app=""
  if ! start_app quorvolume env "${mixer_env[@]}" "$bin/quorVolume" --backend "$backend"; then
    echo "quorVolume --backend $backend did not come up"
    status=1
    continue
  fi
  ours_app=$app
  app=""
  if ! command -v wmix >/dev/null; then
    echo "wmix is not installed (scripts/install-deps bench); no side-by-side figures"
  elif start_app wmix env "${mixer_env[@]}" wmix; then
    peer_app=$app
    app=""
  else
    echo "wmix did not come up"
  fi
  sleep 2
  monitor=$(pgrep -a -P "$ours_app" | cut -d' ' -f2- | head -n 1)
  ours_before=$(sample "$ours_app")
  peer_before=""
  [ -n "$peer_app" ] && peer_before=$(sample "$peer_app")
  sleep "$seconds"
  ours_after=$(sample "$ours_app")
  peer_after=""
  [ -n "$peer_app" ] && peer_after=$(sample "$peer_app")
  end_group "$ours_app"
  end_group "$peer_app"
  if [ -z "$ours_before" ] || [ -z "$ours_after" ]; then
    echo "quorVolume --backend $backend did not stay up"
    status=1
    continue
  fi
  read -r our_cpu our_kids our_wake <<<"$(figures "$ours_before" "$ours_after")"
  printf '%-28s %10s %10s %10s   told by: %s\n' "quorVolume --backend $backend" "$our_cpu" \
    "$our_kids" "$our_wake" "${monitor:-nothing}"
  [ -n "$peer_before" ] && [ -n "$peer_after" ] || continue
  read -r peer_cpu peer_kids peer_wake <<<"$(figures "$peer_before" "$peer_after")"
  printf '%-28s %10s %10s %10s\n' wmix "$peer_cpu" "$peer_kids" "$peer_wake"
  awk -v oc="$our_cpu" -v ok="$our_kids" -v ow="$our_wake" -v pc="$peer_cpu" -v pk="$peer_kids" \
    -v pw="$peer_wake" -v b="$backend" 'BEGIN {
    ours = oc + ok
    peer = pc + pk
    printf "quorVolume (%s) / wmix: cpu with children %.1f / %.1f ms (%s), wake-ups %d / %d (%s)\n",
      b, ours, peer, (ours <= peer ? "within target" : "above target"),
      ow, pw, (ow <= pw ? "within target" : "above target")
  }'
done
exit $status
