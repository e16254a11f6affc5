#!/usr/bin/env bash
# Whole-program figures of every dockapp in $QUOR_BIN_DIR, each alone under a
# private Xvfb with Fluxbox: the time from start until its window sits in the
# slit, its resident memory once settled, and the CPU it uses while idle
# (an idle tile should cost its tick and nothing more).
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
idle_seconds=${QUOR_IDLE_SECONDS:-3}

dockapps=()
for path in "$bin"/quor*; do
  name=$(basename "$path")
  case "$name" in quorData | quorClip | quorClipCtrl) continue ;; esac
  if [ -f "$path" ] && [ -x "$path" ]; then dockapps+=("$name"); fi
done
if [ ${#dockapps[@]} -eq 0 ]; then
  echo "no dockapps in $bin"
  exit 0
fi
for tool in Xvfb fluxbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; run scripts/install-deps"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quor-bench-XXXXXX") || exit 1
xvfb=""
fluxbox=""
app=""
end_group() {
  [ -n "$1" ] || return 0
  kill -TERM -- "-$1" 2>/dev/null
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  end_group "$app"
  end_group "$fluxbox"
  end_group "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# poll N command...: tries N times, 20 ms apart.
poll() {
  local n=$1
  shift
  for ((i = 0; i < n; i++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
has_display() { [ -s "$work/display" ]; }
poll 500 has_display || { echo "Xvfb did not start"; exit 1; }
display=:$(head -n 1 "$work/display")
root=$(DISPLAY=$display xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')

mkdir -p "$work/fb/.fluxbox" "$work/home/.config" "$work/home/.local/share" "$work/home/run"
chmod 700 "$work/home/run"
printf '%s\n' 'session.configVersion: 13' 'session.screen0.toolbar.visible: false' \
  'session.screen0.slit.placement: RightBottom' 'session.screen0.rootCommand:' \
  'session.styleFile: /usr/share/fluxbox/styles/Emerge' >"$work/fb/.fluxbox/init"
(cd "$work/fb" && HOME=$work/fb DISPLAY=$display exec setsid fluxbox -rc "$work/fb/.fluxbox/init") \
  >/dev/null 2>&1 &
fluxbox=$!
wm_ready() { DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 500 wm_ready || { echo "Fluxbox did not start"; exit 1; }

in_slit() {
  local w parent
  for w in $(DISPLAY=$display xdotool search --classname "^$1\$" 2>/dev/null); do
    parent=$(DISPLAY=$display xwininfo -children -id "$w" 2>/dev/null |
      sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] && [ "$((parent))" -ne "$((root))" ] && return 0
  done
  return 1
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

hz=$(getconf CLK_TCK)
printf '%-20s %12s %10s %12s\n' program start_to_slit rss_kib idle_cpu_%
for name in "${dockapps[@]}"; do
  home=$work/home
  start=$(date +%s%N)
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display exec setsid "$bin/$name") >/dev/null 2>&1 </dev/null &
  app=$!
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  if poll 1000 in_slit "$lower"; then
    ms=$((($(date +%s%N) - start) / 1000000))
    sleep 1
    before=$(cpu_ticks "$app")
    sleep "$idle_seconds"
    after=$(cpu_ticks "$app")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status" 2>/dev/null)
    if [ -n "$before" ] && [ -n "$after" ]; then
      cpu=$(awk -v t="$((after - before))" -v hz="$hz" -v s="$idle_seconds" \
        'BEGIN {printf "%.2f", 100 * t / hz / s}')
    else
      cpu="exited"
    fi
    printf '%-20s %10s ms %10s %12s\n' "$name" "$ms" "${rss:-?}" "$cpu"
  else
    printf '%-20s %12s\n' "$name" "not in slit"
  fi
  end_group "$app"
  app=""
done
