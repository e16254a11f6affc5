#!/usr/bin/env bash
# quorMatrix against Debian's terminal rain: cmatrix at 80 ms a frame
# (`cmatrix -u 8`) in an xterm of 6x13 cells as large as the tile, each
# alone under a private Xvfb with Fluxbox for QUOR_MATRIX_SECONDS (30). An
# animation's cost is largely the X server's, so the figure is the CPU time
# of the program (with what it started) plus Xvfb's. Debian 12 has no rain
# dockapp; cmatrix and xterm come with `scripts/install-deps bench`.
# Then the pace: the frames quorMatrix sends in QUOR_MATRIX_SECONDS at
# --speed 10, 40, 80 and 1000 (counted by bench-tools/frame_counter.so, an
# LD_PRELOAD library), which on a fixed schedule are within 1 % of the
# seconds over the frame interval.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
tools=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools
seconds=${QUOR_MATRIX_SECONDS:-30}

# Tile size | the xterm's columns x rows | ours at most this many times.
sizes=(
  "96|16x7|1.0"
  "1024|170x78|2.5"
)

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# A process and all its descendants.
family() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do family "$child"; done
}

# CPU nanoseconds of the program's family plus Xvfb.
family_ns() {
  local total=0 pid ns
  for pid in $(family "$1") "$xvfb"; do
    ns=$(cpu_ns "$pid")
    total=$((total + ${ns:-0}))
  done
  echo "$total"
}

# measure WINDOW_NAME COMMAND...: prints the CPU milliseconds, or nothing.
measure() {
  start_app "$@" || return 1
  sleep 2
  local before after
  before=$(family_ns "$app")
  sleep "$seconds"
  after=$(family_ns "$app")
  end_group "$app"
  app=""
  awk -v ns="$((after - before))" 'BEGIN {printf "%.1f\n", ns / 1e6}'
}

printf 'animating for %s s under Xvfb + Fluxbox; CPU ms of the program and Xvfb\n' "$seconds"
status=0
for entry in "${sizes[@]}"; do
  IFS='|' read -r size cells target <<<"$entry"
  if ! ours=$(measure quormatrix "$bin/quorMatrix" --size "$size"); then
    echo "quorMatrix --size $size did not come up"
    status=1
    continue
  fi
  printf '%-34s %10s\n' "quorMatrix --size $size" "$ours"
  if ! command -v cmatrix >/dev/null || ! command -v xterm >/dev/null; then
    echo "cmatrix or xterm is not installed (scripts/install-deps bench); no side-by-side figures"
    continue
  fi
  if ! peer=$(measure xterm xterm -fn 6x13 -geometry "$cells" -e cmatrix -u 8); then
    echo "cmatrix in xterm $cells did not come up"
    continue
  fi
  printf '%-34s %10s\n' "cmatrix -u 8 in xterm $cells" "$peer"
  awk -v o="$ours" -v p="$peer" -v t="$target" -v s="$size" 'BEGIN {
    printf "quorMatrix %s px / cmatrix: cpu %.2fx (target <= %s)\n", s, (p > 0 ? o / p : 0), t
  }'
done

# The frames counted so far, from the counter file.
frames_sent() { od -An -tu8 -N8 "$work/frames" | tr -d ' '; }

if [ ! -f "$tools/frame_counter.so" ]; then
  echo "pace: $tools/frame_counter.so is missing; no frame figures"
  exit $status
fi
printf 'frames sent in %s s (a frame every SPEED ms, on a fixed schedule)\n' "$seconds"
for speed in 10 40 80 1000; do
  head -c 8 /dev/zero >"$work/frames"
  if ! start_app quormatrix env QUOR_FRAME_COUNT="$work/frames" \
    LD_PRELOAD="$tools/frame_counter.so" "$bin/quorMatrix" --speed "$speed"; then
    echo "quorMatrix --speed $speed did not come up"
    status=1
    continue
  fi
  sleep 2
  f0=$(frames_sent)
  t0=$(date +%s%N)
  sleep "$seconds"
  f1=$(frames_sent)
  t1=$(date +%s%N)
  end_group "$app"
  app=""
  if [ "$f1" -eq 0 ]; then
    echo "quorMatrix --speed $speed sent no frame through shared memory; no figure"
    status=1
    continue
  fi
  # The frames due over the time measured, which the script's own sleep
  # makes a little longer than the seconds asked for.
  awk -v f="$((f1 - f0))" -v ns="$((t1 - t0))" -v s="$speed" 'BEGIN {
    due = ns / (s * 1e6); off = (f - due) / due * 100
    ok = (off <= 1 && off >= -1)
    printf "  --speed %-5s %6d frames, %8.1f due, %+6.2f %% (target within 1 %%) %s\n", s, f, due, off, (ok ? "within" : "OVER")
    exit !ok }' || status=1
done
exit $status
