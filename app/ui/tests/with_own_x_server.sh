#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) and ends the server after it.
#
#   with_own_x_server.sh [-screen WxHxD] command [arguments...]
#
# Tests that hover, type and read tooltips must not share their display with
# other test programs: a window that another test maps or closes under the
# pointer sends Enter/Leave events, and a modal dialog takes the keyboard
# focus. The server chooses a free display number itself (-displayfd), so
# any number of these can start at once.
set -euo pipefail

screen="1280x1024x24"
if [ "${1:-}" = "-screen" ]; then
  screen="$2"
  shift 2
fi

dir="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!

# The number arrives once the server accepts connections.
for _ in $(seq 1 600); do
  if grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
number="$(head -n 1 "$dir/display")"
if [ -z "$number" ]; then
  echo "Xvfb gave no display number within 60 s" >&2
  exit 1
fi

status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
