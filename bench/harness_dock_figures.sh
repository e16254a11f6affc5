#!/usr/bin/env bash
# Whole-program figures of every dockapp in $QUOR_BIN_DIR, each alone under a
# private Xvfb with Fluxbox: the time from start until its window sits in the
# slit, its resident memory once settled, and the CPU it uses while idle
# (an idle tile should cost its tick and nothing more). Then each dockapp
# that has a Debian peer showing the same thing runs beside it, one after the
# other, for a longer idle time (QUOR_PEER_SECONDS, 60 by default): CPU time
# and resident memory of both, and ours as a multiple of the peer's against
# the targets. The peers come from `scripts/install-deps bench`.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
idle_seconds=${QUOR_IDLE_SECONDS:-3}
peer_seconds=${QUOR_PEER_SECONDS:-60}
# Ours, the peer's command line, and the targets: ours at most this many
# times the peer's CPU time and resident memory.
peers=(
  "quorNetwork|wmnet|1.0|1.5"
)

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

hz=$(getconf CLK_TCK)
printf '%-20s %12s %10s %12s\n' program start_to_slit rss_kib idle_cpu_%
for name in "${dockapps[@]}"; do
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

# idle_figures CMD...: starts the command in the private home, lets it
# settle for 2 s, then sets idle_cpu_ms and idle_rss_kib over $peer_seconds
# of idling; both empty when it did not stay up.
idle_figures() {
  local home=$work/home before after
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display exec setsid "$@") >/dev/null 2>&1 </dev/null &
  app=$!
  sleep 2
  before=$(cpu_ticks "$app")
  sleep "$peer_seconds"
  after=$(cpu_ticks "$app")
  idle_rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status" 2>/dev/null)
  idle_cpu_ms=""
  if [ -n "$before" ] && [ -n "$after" ]; then idle_cpu_ms=$(((after - before) * 1000 / hz)); fi
  end_group "$app"
  app=""
}

echo
echo "beside a Debian peer, ${peer_seconds} s idle each:"
printf '%-20s %10s %10s\n' program cpu_ms rss_kib
for entry in "${peers[@]}"; do
  IFS='|' read -r ours peer cpu_target rss_target <<<"$entry"
  [ -x "$bin/$ours" ] || continue
  read -r -a peer_cmd <<<"$peer"
  if ! command -v "${peer_cmd[0]}" >/dev/null; then
    echo "${peer_cmd[0]} is missing; run scripts/install-deps bench"
    continue
  fi
  idle_figures "$bin/$ours"
  our_cpu=$idle_cpu_ms our_rss=$idle_rss_kib
  idle_figures "${peer_cmd[@]}"
  peer_cpu=$idle_cpu_ms peer_rss=$idle_rss_kib
  printf '%-20s %10s %10s\n' "$ours" "${our_cpu:-exited}" "${our_rss:-?}" "$peer" \
    "${peer_cpu:-exited}" "${peer_rss:-?}"
  if [ -n "${our_cpu:-}" ] && [ -n "${peer_cpu:-}" ] && [ -n "${our_rss:-}" ] && [ -n "${peer_rss:-}" ]; then
    awk -v oc="$our_cpu" -v pc="$peer_cpu" -v orss="$our_rss" -v prss="$peer_rss" \
      -v ct="$cpu_target" -v rt="$rss_target" -v name="$ours" 'BEGIN {
        c = pc > 0 ? oc / pc : (oc > 0 ? 1e9 : 0); r = orss / prss
        printf "%s: cpu %.2fx (target <= %sx, %s), rss %.2fx (target <= %sx, %s)\n", name,
          c, ct, (c <= ct ? "met" : "missed"), r, rt, (r <= rt ? "met" : "missed")
      }'
  fi
done
