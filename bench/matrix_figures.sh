#!/usr/bin/env bash
# quorMatrix against Debian's terminal rain: cmatrix at 80 ms a frame
# (`cmatrix -u 8`) in an xterm of 6x13 cells as large as the tile, each
# alone under a private Xvfb with Fluxbox for QUOR_MATRIX_SECONDS (30). An
# animation's cost is largely the X server's, so the figure is the CPU time
# of the program (with what it started) plus Xvfb's. Debian 12 has no rain
# dockapp; cmatrix and xterm come with `scripts/install-deps bench`.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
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
exit $status
