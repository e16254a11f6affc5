#!/usr/bin/env bash
# Our dockapps beside the Debian dockapps that show the same thing, under
# one private Xvfb with Fluxbox: ours and its peer run at the same time, each
# in a home of its own, and are sampled over the same QUOR_PEER_SECONDS (60)
# of idle with default settings: the CPU time each used and its resident
# memory at the end, and ours as a multiple of the peer's against the
# targets. Sampling both over one window matters on a virtual machine, whose
# cost of a wake-up drifts by a fifth from one minute to the next. QUOR_PEER_ONLY (an extended regular expression) keeps the rows
# whose command of ours matches it. The peers are installed by `scripts/install-deps bench` (make
# bench runs it); a peer that is missing leaves our figures alone.
# shellcheck disable=SC2317  # functions run through poll and the EXIT trap
set -uo pipefail

bin=${QUOR_BIN_DIR:?QUOR_BIN_DIR is not set}
seconds=${QUOR_PEER_SECONDS:-60}

# Ours | the peer | ours at most this many times the peer's CPU time | and
# its resident memory | optionally a script of bench/lib both run under. A
# command may carry options after the program's name: the clocks are
# compared minute against minute and second against second, the battery
# dockapps both read a fixture battery every 5 s.
# A CPU target in ms holds our own CPU time to that many ms a minute, the
# peer's shown beside it: quorKeyboardLayout, like fookb, sleeps until the
# layout changes, so a ratio to the peer's nothing would say nothing (the
# setxkbmap runs' CPU time is in kids_ms).
# An empty target leaves that figure for reference: quorSystemInfo's CPU
# time is held to wmtop's (which ranks processes from /proc too) and, as with
# its popup closed it walks no process table, to wmmemload's; its memory to
# wmmemload's.
peers=(
  "quorCPU|wmcpuload|1.0|1.5"
  "quorNetwork|wmnet|1.0|1.5"
  "quorCalClock|wmcalclock -S|1.0|1.5"
  "quorCalClock --seconds|wmclockmon|1.0|1.5"
  "quorBattery --interval 5|wmbattery -w 5|1.5|1.5|fixture_battery.sh"
  "quorKeyboardLayout|fookb|1ms|1.5"
  # Debian has no pager dockapp: the classic one nearest in wake-ups.
  "quorPager|wmclockmon|1.0|1.5"
  "quorMail|wmbiff|1.0|1.0|fixture_maildir.sh"
  # Debian has no planet dockapp: the classic astronomy one, wmmoonclock.
  "quorSolarSystem|wmmoonclock|1.0|1.5"
  # Debian has no timer dockapp: the clock dockapp with alarms.
  "quorTimer|wmclockmon|1.0|1.5"
  # Both with a PATH of stand-ins: no click can lock, suspend or power off.
  "quorPowerControl|wmshutdown|1.0|1.5|stand_in_power.sh"
  "quorSystemInfo|wmtop|1.0|"
  "quorSystemInfo|wmmemload|1.0|1.5"
  # Both beside a private PipeWire and PulseAudio: quorVolume reads wpctl
  # when pw-mon tells a change (at idle never), wmix reads ALSA through the
  # pulse plugin. bench/volume_figures.sh has both back-ends and wake-ups.
  "quorVolume|wmix|1.0|1.0|fixture_mixers.sh"
)
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/lib" && pwd)

# shellcheck source=bench/lib/x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.sh"
begin_x_session

# The peer's home, beside the session's: its settings and fixtures (a
# Maildir, a private PipeWire) stay apart from ours.
peer_home=$work/peer-home
mkdir -p "$peer_home/.config" "$peer_home/.local/share" "$peer_home/run"
chmod 700 "$peer_home/run"
ours_app=""
peer_app=""
trap 'end_group "$ours_app"; end_group "$peer_app"; end_x_session' EXIT

# start_in HOME NAME COMMAND...: start_app with HOME as the private home.
start_in() {
  local session_home=$home ok=0
  home=$1
  shift
  start_app "$@" || ok=1
  home=$session_home
  return $ok
}

# sample PID: "cpu_ns kids_ticks rss_kib" of a running process, or nothing.
sample() {
  local ns kids rss
  ns=$(cpu_ns "$1") && kids=$(child_cpu_ticks "$1") && rss=$(rss_kib "$1") || return 1
  [ -n "$ns" ] && [ -n "$kids" ] && [ -n "$rss" ] || return 1
  echo "$ns $kids $rss"
}

# figures BEFORE AFTER: "cpu_ms rss_kib kids_ms" between two samples (kids_ms:
# the CPU time of the children it waited for, such as the mixer queries of
# quorVolume; the memory is the later sample's).
figures() {
  local ns0 kids0 ns1 kids1 rss
  read -r ns0 kids0 _ <<<"$1"
  read -r ns1 kids1 rss <<<"$2"
  awk -v ns="$((ns1 - ns0))" -v rss="$rss" -v kids="$((kids1 - kids0))" \
    -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f %s %.0f\n", ns / 1e6, rss, kids * 1000 / hz}'
}

printf 'idle for %s s under Xvfb + Fluxbox, default settings but the options shown\n' "$seconds"
printf '%-24s %10s %10s %10s\n' program cpu_ms rss_kib kids_ms
status=0
for entry in "${peers[@]}"; do
  IFS='|' read -r ours_command peer_command cpu_target rss_target under <<<"$entry"
  wrapper=()
  [ -n "$under" ] && wrapper=(env "TMPDIR=$work" "$lib/$under")
  read -ra ours_argv <<<"$ours_command"
  read -ra peer_argv <<<"$peer_command"
  ours=${ours_argv[0]}
  peer=${peer_argv[0]}
  [ -x "$bin/$ours" ] || continue
  [ -z "${QUOR_PEER_ONLY:-}" ] || [[ $ours_command =~ $QUOR_PEER_ONLY ]] || continue
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$ours")
  ours_app=""
  peer_app=""
  if ! start_in "$home" "$lower" "${wrapper[@]}" "$bin/$ours" "${ours_argv[@]:1}"; then
    echo "$ours_command did not come up"
    status=1
    continue
  fi
  ours_app=$app
  app=""
  if ! command -v "$peer" >/dev/null; then
    echo "$peer is not installed (scripts/install-deps bench); no side-by-side figures"
  elif start_in "$peer_home" "$peer" "${wrapper[@]}" "${peer_argv[@]}"; then
    peer_app=$app
    app=""
  else
    echo "$peer_command did not come up"
  fi
  # Both in the slit and drawn before the window opens.
  sleep 2
  ours_before=$(sample "$ours_app")
  peer_before=""
  [ -n "$peer_app" ] && peer_before=$(sample "$peer_app")
  sleep "$seconds"
  ours_after=$(sample "$ours_app")
  peer_after=""
  [ -n "$peer_app" ] && peer_after=$(sample "$peer_app")
  end_group "$ours_app"
  end_group "$peer_app"
  if [ -z "$ours_before" ] || [ -z "$ours_after" ]; then
    echo "$ours_command did not stay up"
    status=1
    continue
  fi
  read -r our_cpu our_rss our_kids <<<"$(figures "$ours_before" "$ours_after")"
  printf '%-24s %10s %10s %10s\n' "$ours_command" "$our_cpu" "$our_rss" "$our_kids"
  [ -n "$peer_app" ] || continue
  if [ -z "$peer_before" ] || [ -z "$peer_after" ]; then
    echo "$peer_command did not stay up"
    continue
  fi
  read -r peer_cpu peer_rss peer_kids <<<"$(figures "$peer_before" "$peer_after")"
  printf '%-24s %10s %10s %10s\n' "$peer_command" "$peer_cpu" "$peer_rss" "$peer_kids"
  awk -v oc="$our_cpu" -v pc="$peer_cpu" -v orss="$our_rss" -v prss="$peer_rss" -v s="$seconds" \
    -v ct="$cpu_target" -v rt="$rss_target" -v ours="$ours_command" -v peer="$peer_command" 'BEGIN {
    if (ct ~ /ms$/) {
      cpu_text = sprintf("cpu %.1f ms a minute (target <= %d ms a minute)", oc * 60 / s, ct + 0)
    } else {
      cpu = pc > 0 ? oc / pc : (oc > 0 ? "inf" : 1)
      cpu_text = sprintf("cpu %sx (%s)", (cpu == "inf" ? cpu : sprintf("%.2f", cpu)),
                         (ct == "" ? "for reference" : "target <= " ct))
    }
    mem = orss / prss
    printf "%s / %s: %s, rss %.2fx (%s)\n", ours, peer, cpu_text,
      mem, (rt == "" ? "for reference" : "target <= " rt)
  }'
done
exit $status
