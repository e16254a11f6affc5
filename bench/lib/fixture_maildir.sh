#!/usr/bin/env bash
# fixture_maildir.sh COMMAND...: gives $HOME one Maildir with an unread
# message, found by quorMail's detection (~/Maildir) and named in wmbiff's
# settings file (counted every 30 seconds, as quorMail does by default), then
# runs the command with this script's pid.
set -euo pipefail
mkdir -p "$HOME/Maildir/new" "$HOME/Maildir/cur" "$HOME/Maildir/tmp"
printf 'Subject: x\n\nx\n' >"$HOME/Maildir/new/1.bench"
printf 'label.0=Mail\npath.0=maildir:%s/Maildir\ninterval.0=30\n' "$HOME" >"$HOME/.wmbiffrc"
exec "$@"
