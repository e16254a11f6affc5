#!/usr/bin/env bash
# quorCalClock idle, alone under a private Xvfb with Fluxbox: how often it
# wakes (the voluntary context switches of its threads) in minute mode over
# QUOR_CALCLOCK_SECONDS (120), and for reference with --seconds over 10 s.
# Minute mode sleeps on a wall-clock timer to the next minute: about one
# wake-up a minute, however the clock may be set meanwhile.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_CALCLOCK_SECONDS:-120}

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# measure SECONDS ARG...: wake-ups per minute of quorCalClock over SECONDS.
measure() {
  local span=$1 before after start
  shift
  start_app quorcalclock "$bin/quorCalClock" "$@" || return 1
  poll 1000 in_slit quorcalclock || return 1
  # The window manager's first events.
  sleep 3
  before=$(switches "$app")
  start=$(date +%s%N)
  sleep "$span"
  after=$(switches "$app")
  awk -v d="$((after - before))" -v ns="$(($(date +%s%N) - start))" \
    'BEGIN {printf "%.2f\n", d / (ns / 6e10)}'
  end_group "$app"
  app=""
}

status=0
if minute=$(measure "$seconds"); then
  awk -v w="$minute" -v s="$seconds" 'BEGIN {
    ok = w <= 1.5
    printf "quorCalClock minute mode, %s s: %s wake-ups a minute (target about 1, <= 1.5) %s\n", s, w, (ok ? "within" : "OVER")
    exit !ok }' || status=1
else
  echo "quorCalClock did not come up"
  status=1
fi
if second=$(measure 10 --seconds); then
  echo "quorCalClock --seconds, 10 s: $second wake-ups a minute (for reference: one a second is 60)"
else
  echo "quorCalClock --seconds did not come up"
  status=1
fi
exit $status
