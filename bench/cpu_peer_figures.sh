#!/usr/bin/env bash
# quorCPU beside wmcpuload (Debian's CPU dockapp), each alone under a private
# Xvfb with Fluxbox for QUOR_PEER_SECONDS (60) of idle sampling: the CPU time
# it used and its resident memory at the end, and quorCPU's share of the
# peer's. Targets: CPU at most 1.0x, memory at most 1.5x. The peer is
# installed here when it is missing; without it the figures are quorCPU's
# alone.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_PEER_SECONDS:-60}
[ -x "$bin/quorCPU" ] || { echo "quorCPU is not built in $bin"; exit 0; }

if ! command -v wmcpuload >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq --no-install-recommends wmcpuload >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null 2>&1 &&
      $sudo apt-get install -y -qq --no-install-recommends wmcpuload >/dev/null 2>&1; }
fi
peer=$(command -v wmcpuload || true)

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# A window whose WM_CLASS instance or class holds the name.
has_window() {
  DISPLAY=$display xdotool search --classname "$1" >/dev/null 2>&1 ||
    DISPLAY=$display xdotool search --class "$1" >/dev/null 2>&1
}

hz=$(getconf CLK_TCK)
# measure NAME COMMAND...: prints "cpu_ms rss_kib" of an idle run, or nothing.
measure() {
  local name=$1
  shift
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display exec setsid "$@") >/dev/null 2>&1 </dev/null &
  app=$!
  if ! poll 1000 has_window "$name"; then
    end_group "$app"
    app=""
    return 1
  fi
  sleep 2
  local before after rss
  before=$(cpu_ticks "$app")
  sleep "$seconds"
  after=$(cpu_ticks "$app")
  rss=$(rss_kib "$app")
  end_group "$app"
  app=""
  [ -n "$before" ] && [ -n "$after" ] && [ -n "$rss" ] || return 1
  echo "$(((after - before) * 1000 / hz)) $rss"
}

printf 'idle for %s s under Xvfb + Fluxbox, default settings\n' "$seconds"
printf '%-12s %10s %10s\n' program cpu_ms rss_kib
ours=$(measure quorcpu "$bin/quorCPU") || { echo "quorCPU did not come up"; exit 1; }
read -r our_cpu our_rss <<<"$ours"
printf '%-12s %10s %10s\n' quorCPU "$our_cpu" "$our_rss"
if [ -z "$peer" ]; then
  echo "wmcpuload is not installed and could not be; no side-by-side figures"
  exit 0
fi
theirs=$(measure wmcpuload "$peer") || { echo "wmcpuload did not come up"; exit 0; }
read -r peer_cpu peer_rss <<<"$theirs"
printf '%-12s %10s %10s\n' wmcpuload "$peer_cpu" "$peer_rss"
awk -v oc="$our_cpu" -v pc="$peer_cpu" -v orss="$our_rss" -v prss="$peer_rss" 'BEGIN {
  cpu = pc > 0 ? oc / pc : (oc > 0 ? "inf" : 1)
  mem = orss / prss
  printf "quorCPU / wmcpuload: cpu %sx (target <= 1.0), rss %.2fx (target <= 1.5)\n",
    (cpu == "inf" ? cpu : sprintf("%.2f", cpu)), mem
}'
