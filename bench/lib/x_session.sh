# Sourced by the whole-program figures in bench/*.sh: a private Xvfb with
# Fluxbox (slit at the right, bottom), polling, the slit test and /proc
# figures of a process. A script calls begin_x_session, then starts each
# program under test with its pid in `app`; at exit the program, Fluxbox,
# Xvfb and the scratch directory `work` go.
# shellcheck shell=bash disable=SC2317,SC2154

xvfb=""
fluxbox=""
app=""
work=""

end_group() {
  [ -n "$1" ] || return 0
  kill -TERM -- "-$1" 2>/dev/null
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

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

# Starts Xvfb and Fluxbox; sets `display` and `root`. Returns non-zero with
# a line on standard output when either does not come up.
start_x_session() {
  for tool in Xvfb fluxbox xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; run scripts/install-deps"; return 1; }
  done
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  has_display() { [ -s "$work/display" ]; }
  poll 500 has_display || { echo "Xvfb did not start"; return 1; }
  display=:$(head -n 1 "$work/display")
  root=$(DISPLAY=$display xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
  mkdir -p "$work/fb/.fluxbox"
  printf '%s\n' 'session.configVersion: 13' 'session.screen0.toolbar.visible: false' \
    'session.screen0.slit.placement: RightBottom' 'session.screen0.rootCommand:' \
    'session.styleFile: /usr/share/fluxbox/styles/Emerge' >"$work/fb/.fluxbox/init"
  (cd "$work/fb" && HOME=$work/fb DISPLAY=$display exec setsid fluxbox -rc "$work/fb/.fluxbox/init") \
    >/dev/null 2>&1 &
  fluxbox=$!
  wm_ready() { DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  poll 500 wm_ready || { echo "Fluxbox did not start"; return 1; }
}

stop_x_session() {
  end_group "$fluxbox"
  end_group "$xvfb"
}

# in_slit NAME: a window whose WM_CLASS instance is NAME sits in the slit
# (its parent is no longer the root).
in_slit() {
  local w parent
  for w in $(DISPLAY=$display xdotool search --classname "^$1\$" 2>/dev/null); do
    parent=$(DISPLAY=$display xwininfo -children -id "$w" 2>/dev/null |
      sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] && [ "$((parent))" -ne "$((root))" ] && return 0
  done
  return 1
}

# Runs a program in the private HOME with its XDG directories, on the
# session's display, in a session and process group of its own, its output
# dropped. Run it in the background (`env_run PROGRAM &`): the subshell
# becomes the program, so $! is its pid.
env_run() {
  cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home/run DISPLAY=$display exec setsid "$@" >/dev/null 2>&1 </dev/null
}

# A window whose WM_CLASS instance or class holds the name.
has_window() {
  DISPLAY=$display xdotool search --classname "$1" >/dev/null 2>&1 ||
    DISPLAY=$display xdotool search --class "$1" >/dev/null 2>&1
}

# start_app NAME COMMAND...: starts the command in the private HOME, in a
# session of its own, its pid in `app`; fails (and stops it) when no window
# whose WM_CLASS holds NAME comes up within 20 s.
start_app() {
  local name=$1
  shift
  env_run "$@" &
  app=$!
  if ! poll 1000 has_window "$name"; then
    end_group "$app"
    app=""
    return 1
  fi
}

# User plus system CPU time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
# User plus system CPU time of the children a process has waited for, in
# clock ticks.
child_cpu_ticks() { awk '{print $16 + $17}' "/proc/$1/stat" 2>/dev/null; }
# The time a process spent on a CPU, in nanoseconds (finer than the ticks).
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat" 2>/dev/null; }
# Resident memory of a process, in KiB.
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
# How often a process has woken: the voluntary context switches of all its
# threads.
switches() {
  local total=0 t v
  for t in /proc/"$1"/task/*; do
    v=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$t/status" 2>/dev/null)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

end_x_session() {
  end_group "$app"
  stop_x_session
  [ -n "$work" ] && rm -rf "$work"
}

# Scratch directory, exit traps and the session; sets `home` to an empty
# private HOME with the XDG directories. Exits when the session does not
# come up.
begin_x_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quor-bench-XXXXXX") || exit 1
  trap end_x_session EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_x_session || exit 1
  home=$work/home
  mkdir -p "$home/.config" "$home/.local/share" "$home/run"
  chmod 700 "$home/run"
}
