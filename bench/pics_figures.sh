#!/usr/bin/env bash
# quorPics after showing ten 12-megapixel photos, beside wmmoonclock (a
# classic picture dockapp; Debian has no slideshow dockapp) under one Xvfb
# with Fluxbox: the CPU time of each right-click advance to such a photo
# against `convert -filter Lanczos -resize` of the same photo on one thread
# (the decode target: at most 1.0 times), then QUOR_PICS_IDLE_SECONDS (60)
# of idle side by side: quorPics' CPU under 1 ms a second, and its resident
# memory at most 1.5 times wmmoonclock's (the decoded photos given back).
# wmmoonclock is installed by `scripts/install-deps bench`; without it the
# memory comparison is not made.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
# shellcheck disable=SC2154  # home, work and display come from lib/x_session.sh
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_PICS_IDLE_SECONDS:-60}
[ -x "$bin/quorPics" ] || { echo "quorPics is not built"; exit 0; }
command -v convert >/dev/null || { echo "convert is missing; run scripts/install-deps"; exit 1; }

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session
peer_pid=""
end_all() {
  end_group "$peer_pid"
  end_x_session
}
trap end_all EXIT

photos=$work/photos
mkdir -p "$photos"
convert -size 4000x3000 plasma:fractal -seed 7 -quality 90 "$photos/photo-01.jpg" || exit 1
for i in 02 03 04 05 06 07 08 09 10; do cp "$photos/photo-01.jpg" "$photos/photo-$i.jpg"; done

tile() { DISPLAY=$display xdotool search --classname '^quorpics$' 2>/dev/null | head -n 1; }
has_tile() { [ -n "$(tile)" ] && in_slit quorpics; }

env_run "$bin/quorPics" --directory "$photos" &
app=$!
poll 1000 has_tile || { echo "quorPics did not come up"; exit 1; }
if command -v wmmoonclock >/dev/null; then
  env_run wmmoonclock &
  peer_pid=$!
fi
w=$(tile)

# Waits until the program has used no CPU for 0.3 s (up to a minute).
settle() {
  local a b
  for _ in $(seq 200); do
    a=$(cpu_ns "$app")
    sleep 0.3
    b=$(cpu_ns "$app")
    [ -n "$a" ] && [ "$a" = "$b" ] && return 0
  done
  return 1
}

# The first photo is decoded at start-up; nine right clicks show the rest.
# The process's CPU time over each click is what the advance cost.
settle
advances=()
for _ in 1 2 3 4 5 6 7 8 9; do
  before=$(cpu_ns "$app")
  DISPLAY=$display xdotool mousemove --window "$w" 48 48 click 3
  sleep 0.5
  settle
  after=$(cpu_ns "$app")
  [ -n "$before" ] && [ -n "$after" ] || { echo "quorPics ended while advancing"; exit 1; }
  advances+=("$(awk -v d="$((after - before))" 'BEGIN {printf "%.1f", d / 1e6}')")
done
ours=$(printf '%s\n' "${advances[@]}" | sort -n | sed -n 5p)

# convert on one thread, the median of five runs.
times=()
for _ in 1 2 3 4 5; do
  t0=$(date +%s%N)
  MAGICK_THREAD_LIMIT=1 convert "$photos/photo-01.jpg" -filter Lanczos -resize 92x92 "$work/small.png" ||
    { echo "convert failed"; exit 1; }
  times+=($((($(date +%s%N) - t0) / 1000000)))
done
theirs=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)

before=$(cpu_ns "$app")
sleep "$seconds"
after=$(cpu_ns "$app")
[ -n "$before" ] && [ -n "$after" ] || { echo "quorPics ended while idle"; exit 1; }
idle_ms=$(awk -v d="$((after - before))" 'BEGIN {printf "%.1f", d / 1e6}')
our_rss=$(rss_kib "$app")
peer_rss=""
[ -n "$peer_pid" ] && peer_rss=$(rss_kib "$peer_pid")

status=0
echo "advance to a 12 MP JPEG (CPU, median of 9): ${ours} ms; convert -resize (1 thread, median of 5): ${theirs} ms"
awk -v o="$ours" -v t="$theirs" 'BEGIN {
  printf "  advance / convert %.2f (target <= 1.0) %s\n", o / t, (o <= t ? "within" : "OVER"); exit !(o <= t) }' || status=1
echo "idle ${seconds} s after ten photos: quorPics ${idle_ms} ms CPU, ${our_rss} KiB resident"
awk -v ms="$idle_ms" -v s="$seconds" 'BEGIN {
  printf "  cpu %.3f ms/s (target < 1) %s\n", ms / s, (ms / s < 1 ? "within" : "OVER"); exit !(ms / s < 1) }' || status=1
if [ -n "$peer_rss" ]; then
  echo "wmmoonclock ${peer_rss} KiB resident"
  awk -v o="$our_rss" -v p="$peer_rss" 'BEGIN {
    printf "  rss %.2fx wmmoonclock (target <= 1.5) %s\n", o / p, (o <= 1.5 * p ? "within" : "OVER"); exit !(o <= 1.5 * p) }' || status=1
else
  echo "wmmoonclock is not installed (scripts/install-deps bench); no memory comparison"
fi
exit $status
