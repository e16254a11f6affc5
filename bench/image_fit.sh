#!/usr/bin/env bash
# A 12-megapixel JPEG decoded and fitted for a 96-pixel tile, as the picture
# dockapps do it, beside `convert -filter Lanczos -resize` on one thread:
# wall time of the whole process (median of 5), ours at most 1.0 times
# convert's; resident memory after the fit within 1 MiB of before; and a
# JPEG/PNG-only program maps no TIFF, OpenEXR or WebP library.
set -uo pipefail
tool=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools/image_fit_tool
[ -x "$tool" ] || { echo "image_fit_tool not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4000x3000 plasma:fractal -seed 7 -quality 90 "$work/big.jpg" || exit 1

now_ns() { date +%s%N; }
median_ms() {
  local times=()
  for _ in 1 2 3 4 5; do
    local t0
    t0=$(now_ns)
    "$@" >/dev/null || return 1
    times+=($((($(now_ns) - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

status=0
ours=$(median_ms "$tool" "$work/big.jpg" 88) || { echo "image_fit_tool failed"; exit 1; }
theirs=$(export MAGICK_THREAD_LIMIT=1; median_ms convert "$work/big.jpg" -filter Lanczos -resize 88x88 "$work/small.png") ||
  { echo "convert failed"; exit 1; }
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "12 MP JPEG to an 88 px fit: ours $ours ms, convert (1 thread) $theirs ms, ratio $ratio (target <= 1.0)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }' || status=1

read -r size _ before _ after _ anon_before _ anon_after <<<"$("$tool" "$work/big.jpg" 88)"
echo "resident memory around the fit ($size): before $before KiB, after $after KiB (target: within 1024 KiB); heap and buffers $anon_before -> $anon_after KiB"
[ $((after - before)) -le 1024 ] || status=1

maps=$(ldd "$tool" | grep -E -o 'lib(tiff|OpenEXR[^ ]*|webp[^ ]*|stb)\.so[^ ]*' | tr '\n' ' ')
if [ -n "$maps" ]; then
  echo "a JPEG/PNG-only program links $maps"
  status=1
else
  echo "a JPEG/PNG-only program links no TIFF, OpenEXR, WebP or stb library"
fi
exit $status
