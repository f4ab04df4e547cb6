#!/usr/bin/env bash
# Runs a command under a virtual X server of its own and ends the server
# afterwards; the command's exit status is this script's.
#   with-xvfb.sh "SERVER ARGUMENTS" COMMAND [ARGS...]
# The server picks a free display itself (-displayfd), so runs side by side
# never race for a display number (as xvfb-run -a does, which may hand a
# command a display another run's server took meanwhile).
# QUILLOBE_X_SERVER names another server that takes the same options (Xorg).
set -uo pipefail
x_server=${QUILLOBE_X_SERVER:-Xvfb}
server_args=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillobe-xvfb.XXXXXX") || exit 1
# shellcheck disable=SC2086 # the server's arguments are words
$x_server -displayfd 3 $server_args -nolisten tcp </dev/null >"$dir/log" 2>&1 3>"$dir/display" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
display=""
# The number is followed by a newline once the server takes connections.
while kill -0 "$server" 2>/dev/null; do
  display=$(tr -dc '0-9' <"$dir/display")
  if [ -n "$display" ] && [ -z "$(tail -c1 "$dir/display")" ]; then break; fi
  display=""
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with-xvfb: $x_server did not start: $(cat "$dir/log")" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
