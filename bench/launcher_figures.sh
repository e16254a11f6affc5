#!/usr/bin/env bash
# quorLauncher with four 256-pixel icons beside wmbutton (Debian's button
# dockapp) under one Xvfb with Fluxbox: the time from start to a mapped tile
# (QUOR_START_RUNS runs, 20, after a warm-up, median; target under 100 ms),
# then QUOR_LAUNCHER_IDLE_SECONDS (60) idle side by side: quorLauncher's CPU
# under 1 ms a second, no wake-up at all (so no PutImage), and its resident
# memory at most 1.5 times wmbutton's. wmbutton is installed by
# `scripts/install-deps bench`; without it the memory comparison is not made.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
# shellcheck disable=SC2154  # home, work and display come from lib/x_session.sh
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
tools=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools
seconds=${QUOR_LAUNCHER_IDLE_SECONDS:-60}
runs=${QUOR_START_RUNS:-20}
[ -x "$bin/quorLauncher" ] || { echo "quorLauncher is not built"; exit 0; }
command -v convert >/dev/null || { echo "convert is missing; run scripts/install-deps"; exit 1; }

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session
peer_pid=""
end_all() {
  end_group "$app"
  end_group "$peer_pid"
  end_x_session
}
trap end_all EXIT

mkdir -p "$home/icons" "$home/.config/quorLauncher"
config=$home/.config/quorLauncher/config
: >"$config"
n=1
for colour in firebrick gold seagreen navy; do
  convert -size 256x256 "radial-gradient:white-$colour" "$home/icons/$n.png" || exit 1
  printf 'command%s = true\nicon%s = %s\n' "$n" "$n" "$home/icons/$n.png" >>"$config"
  n=$((n + 1))
done

# The start of quorLauncher to its mapped tile, in ms.
time_start() {
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display "$tools/map_timer" "$bin/quorLauncher" 2>/dev/null)
}
# Voluntary context switches of all threads: each is a sleep that ended.
switches() {
  local total=0 t v
  for t in /proc/"$1"/task/*; do
    v=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$t/status" 2>/dev/null) || continue
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

status=0
if [ -x "$tools/map_timer" ]; then
  times=()
  time_start >/dev/null
  for ((i = 0; i < runs; i++)); do
    t=$(time_start) || { echo "quorLauncher mapped no window"; exit 1; }
    times+=("$t")
  done
  start=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {
    if (NR % 2) printf "%.1f", a[(NR + 1) / 2]; else printf "%.1f", (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
  echo "start to mapped tile with four 256-pixel icons, median of $runs: ${start} ms"
  awk -v t="$start" 'BEGIN {
    printf "  start %.1f ms (target < 100) %s\n", t, (t < 100 ? "within" : "OVER"); exit !(t < 100) }' ||
    status=1
else
  echo "start-up: $tools/map_timer is missing; no start-up figure"
fi

start_app quorlauncher "$bin/quorLauncher" || { echo "quorLauncher did not come up"; exit 1; }
ours=$app
if command -v wmbutton >/dev/null && start_app wmbutton wmbutton; then
  peer_pid=$app
fi
app=$ours
sleep 2
before_ns=$(cpu_ns "$app")
before_sw=$(switches "$app")
sleep "$seconds"
after_ns=$(cpu_ns "$app")
after_sw=$(switches "$app")
[ -n "$before_ns" ] && [ -n "$after_ns" ] || { echo "quorLauncher ended while idle"; exit 1; }
idle_ms=$(awk -v d="$((after_ns - before_ns))" 'BEGIN {printf "%.1f", d / 1e6}')
wakes=$((after_sw - before_sw))
our_rss=$(rss_kib "$app")
echo "idle ${seconds} s: quorLauncher ${idle_ms} ms CPU, ${wakes} wake-ups, ${our_rss} KiB resident"
awk -v ms="$idle_ms" -v s="$seconds" 'BEGIN {
  printf "  cpu %.3f ms/s (target < 1) %s\n", ms / s, (ms / s < 1 ? "within" : "OVER"); exit !(ms / s < 1) }' ||
  status=1
awk -v w="$wakes" 'BEGIN {
  printf "  wake-ups %d (target 0: no PutImage while idle) %s\n", w, (w == 0 ? "within" : "OVER"); exit !(w == 0) }' ||
  status=1
peer_rss=""
if [ -n "$peer_pid" ] && kill -0 "$peer_pid" 2>/dev/null; then peer_rss=$(rss_kib "$peer_pid"); fi
if [ -n "$peer_rss" ]; then
  echo "wmbutton ${peer_rss} KiB resident"
  awk -v o="$our_rss" -v p="$peer_rss" 'BEGIN {
    printf "  rss %.2fx wmbutton (target <= 1.5) %s\n", o / p, (o <= 1.5 * p ? "within" : "OVER"); exit !(o <= 1.5 * p) }' ||
    status=1
else
  echo "wmbutton is not installed or did not keep running (scripts/install-deps bench); no memory comparison"
fi
exit $status
