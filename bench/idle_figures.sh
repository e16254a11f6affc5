#!/usr/bin/env bash
# Idle and start-up cost beside the Debian peers, in one run under one Xvfb
# with Fluxbox: our data dockapps, quorClip and quorClipDock and the peers
# (wmsun, wmmoonclock, wmweather+, wmtime, wmcliphist, copyq) all start
# together and idle side by side for QUOR_IDLE_PEER_SECONDS (60); then each
# program's time from start to a mapped window, QUOR_START_RUNS (20) runs
# after a warm-up, median, the programs taking turns run by run so that the
# machine's drift falls on ours and the peers alike. Printed: wake-ups per second (all threads: their
# voluntary context switches), CPU time (schedstat, all threads) and the
# ratios against the targets. The peers are installed by
# `scripts/install-deps bench` (make bench runs it); a peer that is missing
# or does not come up is reported so, and its comparison is not made.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
# shellcheck disable=SC2086  # a peer's arguments are split into words
# shellcheck disable=SC2154  # home and display come from lib/x_session.sh
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
tools=${QUOR_BUILD_DIR:?QUOR_BUILD_DIR is not set}/bench-tools
seconds=${QUOR_IDLE_PEER_SECONDS:-60}
runs=${QUOR_START_RUNS:-20}

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# Every program started here, by name: its pid (process group leader).
declare -A pid
started=()
end_all() {
  for name in "${started[@]}"; do end_group "${pid[$name]}"; done
  end_x_session
}
trap end_all EXIT

# The path of a program: ours from the build, a peer from PATH; empty when
# missing.
path_of() {
  case "$1" in
    quor*) [ -x "$bin/$1" ] && echo "$bin/$1" ;;
    *) command -v "$1" ;;
  esac
}

# Voluntary context switches and CPU nanoseconds of all threads of a
# process: "switches ns", or nothing when it is gone.
figures() {
  local switches=0 ns=0 t v n
  [ -d "/proc/$1/task" ] || return 1
  for t in /proc/"$1"/task/*; do
    v=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$t/status" 2>/dev/null) || continue
    n=$(awk '{print $1}' "$t/schedstat" 2>/dev/null) || continue
    switches=$((switches + ${v:-0}))
    ns=$((ns + ${n:-0}))
  done
  echo "$switches $ns"
}

# What a peer needs on its command line to run at all: wmweather+ a station
# (its downloads fail offline; it still runs and draws).
declare -A peer_args=([wmweather+]="-station EGLL -noradar")

# The idle line-up: ours first, then the peers.
programs=(quorEarth quorSun quorMoon quorWeather quorClip quorClipDock
  wmtime wmsun wmmoonclock wmweather+ wmcliphist copyq)
declare -A missing
for name in "${programs[@]}"; do
  path=$(path_of "$name")
  if [ -z "$path" ]; then
    missing[$name]="not installed (scripts/install-deps bench)"
    continue
  fi
  env_run "$path" ${peer_args[$name]:-} &
  pid[$name]=$!
  started+=("$name")
  # quorClipDock starts its daemon when none answers: let quorClip come first.
  [ "$name" = quorClip ] && sleep 1
done
sleep 3
for name in "${started[@]}"; do
  kill -0 "${pid[$name]}" 2>/dev/null || missing[$name]="did not keep running"
done

declare -A before after
for name in "${started[@]}"; do before[$name]=$(figures "${pid[$name]}"); done
sleep "$seconds"
for name in "${started[@]}"; do after[$name]=$(figures "${pid[$name]}"); done

declare -A wakes cpu
printf 'idle side by side for %s s under Xvfb + Fluxbox, default settings, all threads\n' "$seconds"
printf '%-14s %12s %10s\n' program wakeups_per_s cpu_ms
for name in "${programs[@]}"; do
  if [ -n "${missing[$name]:-}" ] || [ -z "${after[$name]:-}" ] || [ -z "${before[$name]:-}" ]; then
    printf '%-14s %s\n' "$name" "${missing[$name]:-exited while idle}"
    missing[$name]=${missing[$name]:-exited while idle}
    continue
  fi
  read -r s0 n0 <<<"${before[$name]}"
  read -r s1 n1 <<<"${after[$name]}"
  wakes[$name]=$(awk -v d="$((s1 - s0))" -v s="$seconds" 'BEGIN {printf "%.2f", d / s}')
  cpu[$name]=$(awk -v d="$((n1 - n0))" 'BEGIN {printf "%.1f", d / 1e6}')
  printf '%-14s %12s %10s\n' "$name" "${wakes[$name]}" "${cpu[$name]}"
done
for name in "${started[@]}"; do end_group "${pid[$name]}"; done
started=()

# verdict WHAT OURS TARGET: "within" or "OVER" a target that is a number.
verdict() {
  awk -v what="$1" -v ours="$2" -v target="$3" 'BEGIN {
    printf "  %-52s %8s <= %-8s %s\n", what, ours, target, (ours <= target ? "within" : "OVER")
  }'
}
# against WHAT OURS PEER FACTOR PEERNAME: OURS <= FACTOR * PEER's figure.
against() {
  local what=$1 ours=$2 peer=$3 factor=$4 peer_name=$5
  if [ -n "${missing[$peer_name]:-}" ] || [ -z "$peer" ]; then
    printf '  %-52s not compared: %s %s\n' "$what" "$peer_name" "${missing[$peer_name]:-gave no figure}"
    return
  fi
  [ -n "$ours" ] || { printf '  %-52s no figure of ours\n' "$what"; return; }
  local target ratio
  target=$(awk -v p="$peer" -v f="$factor" 'BEGIN {printf "%.2f", p * f}')
  ratio=$(awk -v o="$ours" -v p="$peer" 'BEGIN {if (p > 0) printf "%.2fx", o / p; else print "-"}')
  verdict "$what ($ratio $peer_name)" "$ours" "$target"
}

echo "idle targets:"
for ours in quorEarth quorSun quorMoon quorWeather; do
  [ -n "${wakes[$ours]:-}" ] && verdict "$ours wake-ups/s" "${wakes[$ours]}" 0.5
done
[ -n "${wakes[quorClip]:-}" ] && verdict "quorClip wake-ups/s" "${wakes[quorClip]}" 1.0
against "quorClipDock wake-ups/s" "${wakes[quorClipDock]:-}" "${wakes[wmcliphist]:-}" 1 wmcliphist
for pair in quorEarth:wmtime quorSun:wmsun quorMoon:wmmoonclock quorWeather:wmweather+; do
  against "${pair%%:*} cpu ms" "${cpu[${pair%%:*}]:-}" "${cpu[${pair#*:}]:-}" 1 "${pair#*:}"
done
clip_cpu=""
[ -n "${cpu[quorClip]:-}" ] && [ -n "${cpu[quorClipDock]:-}" ] &&
  clip_cpu=$(awk -v a="${cpu[quorClip]}" -v b="${cpu[quorClipDock]}" 'BEGIN {printf "%.1f", a + b}')
against "quorClip + quorClipDock cpu ms" "$clip_cpu" "${cpu[wmcliphist]:-}" 1 wmcliphist
[ -n "${cpu[copyq]:-}" ] && printf '  %-52s %8s (for reference)\n' "copyq cpu ms" "${cpu[copyq]}"

# One start of PROGRAM [ARG...] to its first mapped window, in ms.
time_start() {
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display "$tools/map_timer" "$@" 2>/dev/null)
}
# The median of the numbers on standard input.
median_of() {
  sort -n | awk '{a[NR] = $1} END {
    if (NR % 2) printf "%.1f", a[(NR + 1) / 2]; else printf "%.1f", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

if [ ! -x "$tools/map_timer" ]; then
  echo "start-up: $tools/map_timer is missing; no start-up figures"
  exit 0
fi
starting=(quorEarth quorSun quorMoon quorWeather wmsun wmmoonclock wmweather+)
for name in "${starting[@]}"; do unset "missing[$name]"; done
# Start to a mapped window: one warm-up each, then `runs` rounds in which
# every program starts once. A program that maps no window once is out.
declare -A start_path times median
for name in "${starting[@]}"; do
  start_path[$name]=$(path_of "$name")
  if [ -z "${start_path[$name]}" ]; then
    missing[$name]="not installed (scripts/install-deps bench)"
  elif ! time_start "${start_path[$name]}" ${peer_args[$name]:-} >/dev/null; then
    missing[$name]="mapped no window"
  fi
done
for ((i = 0; i < runs; i++)); do
  for name in "${starting[@]}"; do
    [ -z "${missing[$name]:-}" ] || continue
    if t=$(time_start "${start_path[$name]}" ${peer_args[$name]:-}); then
      times[$name]+="$t"$'\n'
    else
      missing[$name]="mapped no window"
    fi
  done
done
printf 'start to mapped window, median of %s runs after a warm-up (ms)\n' "$runs"
for name in "${starting[@]}"; do
  if [ -z "${missing[$name]:-}" ]; then
    median[$name]=$(printf '%s' "${times[$name]}" | median_of)
    printf '%-14s %10s\n' "$name" "${median[$name]}"
  else
    printf '%-14s %s\n' "$name" "${missing[$name]}"
  fi
done
echo "start-up targets:"
against "quorSun start ms" "${median[quorSun]:-}" "${median[wmsun]:-}" 1.5 wmsun
against "quorMoon start ms" "${median[quorMoon]:-}" "${median[wmmoonclock]:-}" 1.5 wmmoonclock
against "quorWeather start ms" "${median[quorWeather]:-}" "${median[wmweather+]:-}" 1.5 wmweather+
against "quorEarth start ms" "${median[quorEarth]:-}" "${median[wmsun]:-}" 2 wmsun
exit 0
