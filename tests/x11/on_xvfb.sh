#!/usr/bin/env bash
# Runs a command on an X server of its own, as xvfb-run does, but lets Xvfb
# pick a free display itself (-displayfd). xvfb-run -a guesses a free number
# from the lock files in /tmp; just after another server ended, its lock can
# still be there or gone as the guess is made, and a test then met a display
# it could not connect to ("could not connect to display :100", seen on two
# cores). Only holders of this run's cookie may connect. The server never
# resets (-noreset): by default it resets each time its last client leaves,
# and a client connecting meanwhile is refused ("unable to open display";
# measured on two loaded cores: 5 of 300 connections made just after another
# client left, none with -noreset). A test's own check that the display takes
# connections was such a last client, just before the program started.
#   on_xvfb.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT...]
set -euo pipefail
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = -s ]; then
    server_args=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [-s \"SERVER ARGUMENTS\"] COMMAND [ARGUMENT...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/reportprint-xvfb.XXXXXX")
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie in its file, whatever display the entry
# names; the client's entry for the display is added once the number is known.
export XAUTHORITY=$dir/Xauthority
cookie=$(mcookie)
xauth -q add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" $server_args 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
if ! read -r -t 30 number <"$dir/display" || [ -z "$number" ]; then
    echo "on_xvfb.sh: Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
xauth -q add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
export DISPLAY=:$number
status=0
"$@" || status=$?
exit "$status"
