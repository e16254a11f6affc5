#!/usr/bin/env bash
# stand_in_power.sh COMMAND...: runs the command with a PATH of its own: the
# real sh, which and fc-match, and stand-ins for a lock and a suspend program
# that only exit. A power dockapp measured here finds commands for its
# clicks, as on a desktop, but can never lock, suspend or power off this
# machine. The command itself is looked up on the outer PATH first. The
# directory goes with the bench's scratch directory ($TMPDIR).
set -euo pipefail
program=$(command -v "$1")
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/quor-power-path.XXXXXX")
for real in sh which fc-match; do
  if found=$(command -v "$real"); then ln -s "$found" "$dir/$real"; fi
done
for name in i3lock systemctl; do
  printf '#!/bin/sh\nexit 0\n' >"$dir/$name"
  chmod +x "$dir/$name"
done
PATH=$dir exec "$program" "$@"
