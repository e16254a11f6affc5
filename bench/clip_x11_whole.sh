#!/usr/bin/env bash
# Whole-program figures of quorClip's X11 side under a private Xvfb, with
# xclip as the other client:
#  - copy latency: from starting `xclip -i` with 1 KiB of text to quorClip's
#    "captured" line;
#  - a 10 MB copy: captured by INCR, its owner killed, quorClip taking
#    CLIPBOARD over, and `xclip -o` reading it back byte-exact.
set -euo pipefail
bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR not set}/quorClip
rounds=${ROUNDS:-20}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }
count() { grep -c -- "$1" "$work/err" || true; }
# Waits until the daemon's stderr holds more than $2 lines with $1.
wait_lines() {
  local deadline=$(($(now_ns) + 30000000000))
  while [ "$(count "$1")" -le "$2" ]; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "timed out waiting for '$1'" >&2; exit 1; }
    sleep 0.001
  done
}

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  "$bin" --verbose --socket "$work/sock" 2>"$work/err" &
pids+=($!)
wait_lines "listening on" 0

latencies=()
for i in $(seq "$rounds"); do
  head -c 768 /dev/urandom | base64 -w0 | head -c 1024 >"$work/text"
  before=$(count "captured ")
  t0=$(now_ns)
  xclip -quiet -selection clipboard -i <"$work/text" >/dev/null 2>&1 &
  xp=$!
  wait_lines "captured " "$before"
  t1=$(now_ns)
  latencies+=($(((t1 - t0) / 1000)))
  kill "$xp"; wait "$xp" 2>/dev/null || true
done
median=$(printf '%s\n' "${latencies[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
echo "capture latency, xclip -i 1 KiB to stored item: median $((median / 1000)).$(printf '%03d' $((median % 1000))) ms over $rounds copies"

head -c 7500000 /dev/urandom | base64 -w0 | head -c 10000000 >"$work/big"
before_cap=$(count "captured ")
before_take=$(count "taking ownership")
t0=$(now_ns)
xclip -quiet -selection clipboard -i <"$work/big" >/dev/null 2>&1 &
xp=$!
wait_lines "captured " "$before_cap"
t1=$(now_ns)
kill "$xp"; wait "$xp" 2>/dev/null || true
wait_lines "taking ownership" "$before_take"
xclip -selection clipboard -o >"$work/back"
t2=$(now_ns)
if cmp -s "$work/big" "$work/back"; then exact="byte-exact"; else exact="DIFFERS"; fi
echo "10 MB INCR copy: captured in $(((t1 - t0) / 1000000)) ms; captured, taken over and read back in $(((t2 - t0) / 1000000)) ms ($exact)"
[ "$exact" = "byte-exact" ]
