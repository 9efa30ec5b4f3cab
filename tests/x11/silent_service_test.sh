#!/usr/bin/env bash
# The program in front of a print service that takes connections and never
# answers. Start-up does not wait on it: the control window maps at once and
# closing it ends the program with status 0. A direct print waits on it with
# the window alive (it paints again what was covered), then reports after the
# program's bound on the service (ANSWER_SECONDS) in a message box, and the program still ends cleanly.
#   silent_service_test.sh PROGRAM MAP_WATCHER STALL_PROXY COVER_WINDOW OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 stall_proxy=$3 cover=$4 out=$(realpath -m "$5")
# The program's bound on each answer of the print service, as its code holds it.
answer_seconds=${ANSWER_SECONDS:?"the program's bound on the print service, in seconds (CupsLimits.h)"}
rm -rf "$out"
mkdir -p "$out"
# Sockets under a short folder: a deep checkout's path is too long for one.
sockets=$(mktemp -d /tmp/reportprint-silent.XXXXXX)
service=$sockets/silent.sock

"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
# Frozen from the start: the system takes connections, nothing is ever read.
"$stall_proxy" "$service" "$sockets/nothing-behind.sock" 0 >"$out/proxy.log" &
proxy_pid=$!
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    kill "$watcher_pid" "$proxy_pid" 2>/dev/null || true
    rm -rf "$sockets"
}
trap cleanup EXIT
source "$(dirname "$0")/windows.sh"
fail() {
    echo "FAIL: $*"
    shot failed
    kill -0 "$watcher_pid" 2>/dev/null || echo "(map_watcher had died: the list below is cut short)"
    echo "--- windows mapped"
    cat "$out/maps.log"
    exit 1
}
now() { date +%s.%N; }
since() { awk "BEGIN { printf \"%.1f\", $(now) - $1 }"; }
maps_of() { grep -c "^mapped $1 " "$out/maps.log" || true; }
# Connections the silent service holds: what the program has asked it so far.
waiting_connections() { ss -xlH src "$service" | awk '{ print $3 }'; }
start_program() {
    CUPS_SERVER=$service env --default-signal=INT,HUP,TERM "$program" >>"$out/program.log" 2>&1 &
    pid=$!
}
# close_and_wait: closes the control window; the program must end with status 0.
close_and_wait() {
    "$watcher" close Form2 || fail "no window Form2 to close"
    timeout 20 tail -s 0.1 --pid="$pid" -f /dev/null || fail "the program did not end within 20 s of closing its window"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "exit status $status"
}

wait_for "grep -q ready '$out/maps.log'" || fail "map_watcher did not start"
wait_for "grep -q '^stalled' '$out/proxy.log'" || fail "stall_proxy did not start"

# Start-up: the window at once, nothing asked of the service.
started=$(now)
start_program
wait_for "[ \$(maps_of Form2) -ge 1 ]" 5 || fail "the control window did not map within 5 s"
mapped_after=$(since "$started")
wait_for "painted Form2" || fail "the control window was not drawn"
# Nothing to wait for: a question asked late at start-up would show here.
sleep 1
shot started
[ "$(waiting_connections)" -eq 0 ] || fail "start-up asked the print service something"
close_and_wait

# "Psinter": the print waits on the service while the window paints.
start_program
wait_for "[ \$(maps_of Form2) -ge 2 ]" 5 || fail "the control window did not map again within 5 s"
wait_for "painted Form2" || fail "the control window was not drawn"
origin=$(origin_of Form2) || fail "no control window"
read -r left top <<<"$origin"
clicked=$(now)
# "Psinter", at its place in the control window (as Unit2.ui has it).
click_in Form2 317 108 || fail "no control window to click"
wait_for "[ \"\$(waiting_connections)\" -ge 1 ]" 5 || fail "the print did not ask the service"
# Around Button2, away from the pointer on Psinter: covered, then uncovered.
repaints_uncovered "$cover" $((left + 180)) $((top + 85)) 95 45
[ "$(maps_of reportprint)" -eq 0 ] || fail "the print ended at once instead of waiting on the service"
kill -0 "$pid" 2>/dev/null || fail "the program ended while the print waited"

# The program gives up on the silent service and says so.
wait_for "[ \$(maps_of reportprint) -ge 1 ]" $((3 * answer_seconds)) ||
    fail "no message box within $((3 * answer_seconds)) s of the click"
box_after=$(since "$clicked")
wait_for "painted reportprint" 5 || fail "the message box was not drawn"
shot message
"$watcher" close reportprint || fail "no message box to close"
wait_for "! xdotool search --onlyvisible --name '^reportprint\$' >/dev/null" 5 || fail "the message box did not close"
close_and_wait
kill -0 "$watcher_pid" 2>/dev/null || fail "map_watcher died: what it logged proves nothing"
[ "$(maps_of Form1)" -eq 0 ] || fail "the report window was mapped"
echo "silent service: window mapped after $mapped_after s; the waiting window painted again;" \
    "message box after $box_after s; both runs ended with status 0"
