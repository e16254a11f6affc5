#!/usr/bin/env bash
# quorTimer with a countdown running and then alerting, alone under a private
# Xvfb with Fluxbox: how often it wakes (the voluntary context switches of
# its threads) and how many children it has over QUOR_TIMER_SECONDS (10) of
# each. A running countdown should wake about once a shown second and start
# no program; an alert about twice a second for the blink, its player the
# one child. The countdown is set the way a user sets it: a left click on
# the tile, the time typed into the set-timer popup, Enter.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_TIMER_SECONDS:-10}

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# A player that plays for a minute; an empty sound for the Normal level.
mkdir -p "$home/.config/quorTimer/sounds"
: >"$home/.config/quorTimer/sounds/default.ogg"
printf '#!/bin/sh\nexec sleep 60\n' >"$work/player"
chmod +x "$work/player"

children() { pgrep -P "$1" | wc -l; }
window_of() { DISPLAY=$display xdotool search --classname "^$1\$" 2>/dev/null | head -n 1; }
popup_shown() { DISPLAY=$display xdotool search --name '^quorTimer$' 2>/dev/null | grep -qv "^$tile\$"; }

# measure LABEL: wake-ups per second and the most children seen, over
# `seconds` of wall time.
measure() {
  local before after most=0 n start end
  start=$(date +%s%N)
  end=$((start + seconds * 1000000000))
  before=$(switches "$app")
  while [ "$(date +%s%N)" -lt "$end" ]; do
    n=$(children "$app")
    [ "$n" -gt "$most" ] && most=$n
    sleep 0.2
  done
  after=$(switches "$app")
  awk -v label="$1" -v d="$((after - before))" -v ns="$(($(date +%s%N) - start))" -v c="$most" \
    'BEGIN {printf "%-24s %8.1f %8d\n", label, d / (ns / 1e9), c}'
}

start_app quortimer "$bin/quorTimer" --player "$work/player" || {
  echo "quorTimer did not start"
  exit 1
}
poll 1000 in_slit quortimer
tile=$(window_of quortimer)
DISPLAY=$display xdotool mousemove --window "$tile" 48 48 click 1
poll 500 popup_shown || {
  echo "the set-timer popup did not open"
  exit 1
}
sleep 0.5
# The time field holds "5": erase it, then a countdown of seconds + 3 s.
DISPLAY=$display xdotool key BackSpace
DISPLAY=$display xdotool type "0:$(printf '%02d' $((seconds + 3)))"
DISPLAY=$display xdotool key Return
sleep 1
printf '%-24s %8s %8s\n' phase wakeups/s children
measure "running countdown"
sleep 3
measure "alerting"
