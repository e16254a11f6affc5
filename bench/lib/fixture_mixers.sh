#!/usr/bin/env bash
# fixture_mixers.sh COMMAND...: runs the command beside a private PipeWire
# (WirePlumber on a D-Bus bus of its own, a null sink and a virtual source)
# and a private PulseAudio with a null sink, whose socket PULSE_SERVER names
# and whose pulse plugin $HOME/.asoundrc makes ALSA's default. quorVolume
# finds wpctl first; an ALSA mixer such as wmix reaches PulseAudio through
# the plugin. Everything lives in the private HOME and XDG_RUNTIME_DIR the
# caller gives and in a directory under TMPDIR. The servers share the
# command's process group, so that ending the group ends them too; the
# command keeps this script's pid.
set -euo pipefail
: "${HOME:?}" "${XDG_RUNTIME_DIR:?}"
dir=$(mktemp -d "${TMPDIR:-/tmp}/quor-mixers-XXXXXX")
conf=${XDG_CONFIG_HOME:-$HOME/.config}/pipewire/pipewire.conf.d
mkdir -p "$conf"
cat >"$conf/quor-null.conf" <<'EOF_CONF'
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink
             node.name = quor-sink
             media.class = Audio/Sink
             audio.position = [ FL FR ] } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink
             node.name = quor-mic
             media.class = Audio/Source/Virtual
             audio.position = [ FL FR ] } }
]
EOF_CONF
printf '%s\n' 'pcm.!default { type pulse }' 'ctl.!default { type pulse }' >"$HOME/.asoundrc"

# up N COMMAND...: tries N times, 50 ms apart.
up() {
  local n=$1
  shift
  for ((i = 0; i < n; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "fixture_mixers.sh: no answer from $*" >&2
  return 1
}

export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
up 200 test -S "$dir/bus"
pipewire >/dev/null 2>&1 &
up 200 test -S "$XDG_RUNTIME_DIR/pipewire-0"
wireplumber >/dev/null 2>&1 &
export PULSE_SERVER=unix:$dir/pulse.sock
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-null-sink sink_name=quortest" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse.sock" >/dev/null 2>&1 &
up 400 wpctl get-volume @DEFAULT_AUDIO_SINK@
up 400 pactl get-sink-volume @DEFAULT_SINK@
exec "$@"
