#!/usr/bin/env bash
# The peak resident memory and wall time of a decode, beside the figures
# before decodes were held to one picture buffer: a picture bomb of each
# hand-written format (a header claiming 11000 x 11000 pixels in a few dozen
# bytes) is refused as truncated in under 50 ms with under 16 MiB added; a
# whole 121-megapixel PNG adds at most 600 MiB.
set -uo pipefail
tool=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools/image_peak_tool
[ -x "$tool" ] || { echo "image_peak_tool not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Before: the figures of the same files when only the decoded size was
# checked (VmHWM, wall time).
declare -A before=(
  [whole.png]="832 MB, 3.2 s" [b.bmp]="950 MB, 3-4 s" [b.tga]="950 MB, 3-4 s"
  [rle.tga]="950 MB, 3-4 s" [b.qoi]="950 MB, 3-4 s" [b.gif]="492 MB"
  [b.ff]="357-475 MB" [b.ppm]="357-475 MB" [b.pam]="357-475 MB" [b.hdr]="357-475 MB"
  [b.ico]="357-475 MB"
)
status=0
while read -r name result rise ms message; do
  old=${before[$name]:-}
  printf '%-10s %-8s peak +%7.1f MiB %8.1f ms%s  %s\n' "$name" "$result" "$rise" "$ms" \
    "${old:+  (before: $old)}" "$message"
  if [ "$name" = whole.png ]; then
    awk -v r="$rise" 'BEGIN { exit !(r <= 600) }' || { echo "  over 600 MiB"; status=1; }
  elif [ "$result" != refused ] || [[ "$message" != *truncated* ]] ||
    ! awk -v r="$rise" -v t="$ms" 'BEGIN { exit !(r < 16 && t < 50) }'; then
    echo "  not refused as truncated in 50 ms within 16 MiB"
    status=1
  fi
done < <("$tool" "$work")
exit $status
