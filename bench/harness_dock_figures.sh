#!/usr/bin/env bash
# Whole-program figures of every dockapp in $QUOR_BIN_DIR, each alone under a
# private Xvfb with Fluxbox: the time from start until its window sits in the
# slit, its resident memory once settled, and the CPU it uses while idle
# (an idle tile should cost its tick and nothing more). Side-by-side
# figures beside Debian's dockapps are in peer_figures.sh.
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

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/lib" && pwd)
hz=$(getconf CLK_TCK)
printf '%-20s %12s %10s %12s\n' program start_to_slit rss_kib idle_cpu_%
for name in "${dockapps[@]}"; do
  # The power button never reaches the real lock and suspend programs.
  wrapper=()
  [ "$name" = quorPowerControl ] && wrapper=(env "TMPDIR=$work" "$lib/stand_in_power.sh")
  start=$(date +%s%N)
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display exec setsid "${wrapper[@]}" "$bin/$name") \
    >/dev/null 2>&1 </dev/null &
  app=$!
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  if poll 1000 in_slit "$lower"; then
    ms=$((($(date +%s%N) - start) / 1000000))
    sleep 1
    before=$(cpu_ticks "$app")
    sleep "$idle_seconds"
    after=$(cpu_ticks "$app")
    rss=$(rss_kib "$app")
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
