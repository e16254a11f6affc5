#!/usr/bin/env bash
# quorKeyboardLayout alone under a private Xvfb with Fluxbox, default
# settings: how often it wakes (the voluntary context switches of its
# threads) over QUOR_KEYBOARD_SECONDS (60) while nothing changes, and how
# long a layout set by another program (`setxkbmap de`, then fr, then us, in
# QUOR_KEYBOARD_ROUNDS (5) rounds) takes to show on the tile, from the start
# of setxkbmap (layout_follow reads the tile every millisecond). The tile
# asks `setxkbmap -query` only when the root window's _XKB_RULES_NAMES
# changes, so it should not wake at all while idle.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
# shellcheck disable=SC2154  # display comes from lib/x_session.sh
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
tools=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools
seconds=${QUOR_KEYBOARD_SECONDS:-60}
rounds=${QUOR_KEYBOARD_ROUNDS:-5}

[ -x "$bin/quorKeyboardLayout" ] || exit 0
command -v setxkbmap >/dev/null || { echo "setxkbmap is missing; run scripts/install-deps"; exit 1; }

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

DISPLAY=$display setxkbmap us
start_app quorkeyboardlayout "$bin/quorKeyboardLayout" || {
  echo "quorKeyboardLayout did not start"
  exit 1
}
poll 1000 in_slit quorkeyboardlayout
tile=$(DISPLAY=$display xdotool search --classname '^quorkeyboardlayout$' 2>/dev/null | head -n 1)
sleep 2

status=0
before=$(switches "$app")
kids_before=$(child_cpu_ticks "$app")
sleep "$seconds"
after=$(switches "$app")
kids_after=$(child_cpu_ticks "$app")
wakes=$(awk -v d="$((after - before))" -v s="$seconds" 'BEGIN {printf "%.1f", d * 60 / s}')
printf 'idle for %s s under Xvfb + Fluxbox, default settings\n' "$seconds"
printf '  %-44s %8s <= %-6s %s\n' "quorKeyboardLayout wake-ups a minute" "$wakes" 0 \
  "$(awk -v w="$wakes" 'BEGIN {print (w <= 0 ? "within" : "OVER")}')"
printf '  %-44s %8s\n' "children's CPU ticks (setxkbmap runs)" "$((kids_after - kids_before))"
awk -v w="$wakes" 'BEGIN {exit !(w <= 0)}' || status=1

if [ ! -x "$tools/layout_follow" ]; then
  echo "follow: $tools/layout_follow is missing; no follow figures"
  exit $status
fi
samples=""
for ((i = 0; i < rounds; i++)); do
  for layout in de fr us; do
    if ! t=$(DISPLAY=$display "$tools/layout_follow" "$tile" setxkbmap "$layout"); then
      echo "setxkbmap $layout did not show on the tile ($t)"
      status=1
      continue
    fi
    samples+="$t"$'\n'
  done
done
printf 'a layout set elsewhere to the tile showing it, %s switches (ms from the start of setxkbmap; from its end)\n' \
  "$(printf '%s' "$samples" | grep -c .)"
# The median of the numbers on standard input.
median_of() {
  sort -n | awk '{a[NR] = $1} END {
    if (NR % 2) printf "%.1f", a[(NR + 1) / 2]; else printf "%.1f", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
if [ -n "$samples" ]; then
  from_start=$(printf '%s' "$samples" | cut -d' ' -f1 | median_of)
  from_end=$(printf '%s' "$samples" | cut -d' ' -f2 | median_of)
  worst=$(printf '%s' "$samples" | cut -d' ' -f1 | sort -n | tail -n 1)
  printf '  median %s, worst %s (from its end: median %s)\n' "$from_start" "$worst" "$from_end"
  printf '  %-44s %8s <= %-6s %s\n' "worst follow ms" "$worst" 100 \
    "$(awk -v w="$worst" 'BEGIN {print (w <= 100 ? "within" : "OVER")}')"
  awk -v w="$worst" 'BEGIN {exit !(w <= 100)}' || status=1
fi
exit $status
