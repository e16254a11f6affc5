#!/usr/bin/env bash
# quorWebCam idle on a fresh 640x480 snapshot, beside wmmoonclock (a classic
# picture dockapp; Debian has no webcam dockapp) under one Xvfb with
# Fluxbox, for QUOR_WEBCAM_IDLE_SECONDS (60): its CPU under 1 ms a second,
# its resident memory at most 1.5 times wmmoonclock's, and, from the
# kernel's count of the process's I/O, that an unchanged snapshot costs a
# look at its stamp and nothing more: no byte read (no decode) and no byte
# written (no PutImage), with at most one wake-up per interval.
# wmmoonclock is installed by `scripts/install-deps bench`; without it the
# memory comparison is not made.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
# shellcheck disable=SC2154  # home, work and display come from lib/x_session.sh
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_WEBCAM_IDLE_SECONDS:-60}
interval=3
[ -x "$bin/quorWebCam" ] || { echo "quorWebCam is not built"; exit 0; }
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

snapshot=$home/.local/share/quorWebCam/porch-latest.jpg
mkdir -p "$(dirname "$snapshot")"
convert -size 640x480 plasma:fractal -seed 5 -quality 85 "$snapshot" || exit 1

tile() { DISPLAY=$display xdotool search --classname '^quorwebcam$' 2>/dev/null | head -n 1; }
has_tile() { [ -n "$(tile)" ] && in_slit quorwebcam; }

# Far from stale for the whole run: the fresh tile is drawn once.
env_run "$bin/quorWebCam" --camera porch --interval "$interval" --stale-after 86400 &
app=$!
poll 1000 has_tile || { echo "quorWebCam did not come up"; exit 1; }
if command -v wmmoonclock >/dev/null; then
  env_run wmmoonclock &
  peer_pid=$!
fi
sleep 2

io() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/io" 2>/dev/null; }
wakes() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

cpu0=$(cpu_ns "$app")
read0=$(io "$app" rchar)
write0=$(io "$app" wchar)
wake0=$(wakes "$app")
sleep "$seconds"
cpu1=$(cpu_ns "$app")
read1=$(io "$app" rchar)
write1=$(io "$app" wchar)
wake1=$(wakes "$app")
[ -n "$cpu1" ] && [ -n "$read1" ] && [ -n "$wake1" ] || { echo "quorWebCam ended while idle"; exit 1; }
idle_ms=$(awk -v d="$((cpu1 - cpu0))" 'BEGIN {printf "%.1f", d / 1e6}')
our_rss=$(rss_kib "$app")
peer_rss=""
[ -n "$peer_pid" ] && peer_rss=$(rss_kib "$peer_pid")
read_bytes=$((read1 - read0))
written=$((write1 - write0))
woke=$((wake1 - wake0))
looks=$((seconds / interval + 2))

status=0
echo "idle ${seconds} s on a fresh 640x480 snapshot: quorWebCam ${idle_ms} ms CPU, ${our_rss} KiB resident"
awk -v ms="$idle_ms" -v s="$seconds" 'BEGIN {
  printf "  cpu %.3f ms/s (target < 1) %s\n", ms / s, (ms / s < 1 ? "within" : "OVER"); exit !(ms / s < 1) }' || status=1
echo "  read ${read_bytes} bytes, wrote ${written} bytes, woke ${woke} times (looks every ${interval} s: at most ${looks})"
if [ "$read_bytes" -ne 0 ] || [ "$written" -ne 0 ]; then
  echo "  an unchanged snapshot was read or the tile sent again: OVER"
  status=1
fi
[ "$woke" -le "$looks" ] || { echo "  more wake-ups than looks: OVER"; status=1; }
if [ -n "$peer_rss" ]; then
  echo "wmmoonclock ${peer_rss} KiB resident"
  awk -v o="$our_rss" -v p="$peer_rss" 'BEGIN {
    printf "  rss %.2fx wmmoonclock (target <= 1.5) %s\n", o / p, (o <= 1.5 * p ? "within" : "OVER"); exit !(o <= 1.5 * p) }' || status=1
else
  echo "wmmoonclock is not installed (scripts/install-deps bench); no memory comparison"
fi
exit $status
