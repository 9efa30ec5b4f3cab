#!/usr/bin/env bash
# The real program's print dialog in front of a print service that freezes
# (SIGSTOP) while the dialog is open: confirming it makes Qt ask the service
# again; the control window keeps painting meanwhile, a message box comes
# after the program's bound on the service (ANSWER_SECONDS), nothing is printed, and the program ends
# cleanly.
#   dialog_service_test.sh PROGRAM MAP_WATCHER CUPS_HARNESS COVER_WINDOW OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 harness=$3 cover=$4 out=$(realpath -m "$5")
# The program's bound on each answer of the print service, as its code holds it.
answer_seconds=${ANSWER_SECONDS:?"the program's bound on the print service, in seconds (CupsLimits.h)"}
rm -rf "$out" && mkdir -p "$out"
"$harness" start "$out/cups" report-pdf >/dev/null
# The private scheduler, which the test freezes and wakes.
scheduler=$(cat "$out/cups/cupsd.pid")
export CUPS_SERVER
CUPS_SERVER=$(cat "$out/cups/server")

"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
pid=""
source "$(dirname "$0")/windows.sh"
fail() {
    echo "FAIL: $*"
    shot failed
    echo "--- windows mapped"
    cat "$out/maps.log"
    echo "--- the program said"
    cat "$out/program.log"
    exit 1
}
# The scheduler woken first, so that the program and the harness can end.
cleanup() {
    kill -CONT "$scheduler" 2>/dev/null || true
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    kill "$watcher_pid" 2>/dev/null || true
    "$harness" stop "$out/cups"
}
trap cleanup EXIT
now() { date +%s.%N; }
since() { awk "BEGIN { printf \"%.1f\", $(now) - $1 }"; }
maps_of() { grep -c "^mapped $1 " "$out/maps.log" || true; }
jobs_made() { lpstat -W all -o 2>/dev/null | wc -l; }

wait_for "grep -q ready '$out/maps.log'" || fail "map_watcher did not start"
env --default-signal=INT,HUP,TERM "$program" >"$out/program.log" 2>&1 &
pid=$!
wait_for "painted Form2" || fail "the control window was not drawn"
origin=$(origin_of Form2) || fail "no control window"
read -r left top <<<"$origin"

# "Button3" (at its place in Unit2.ui): the dialog opens on a live service.
click_in Form2 445 132 || fail "no control window to click"
wait_for "painted Print" || fail "no print dialog"
shot dialog
kill -STOP "$scheduler"
dialog=$(window_of Print) || fail "no print dialog to confirm"
confirmed=$(now)
xdotool windowfocus --sync "$dialog" key --clearmodifiers Return
# Left of the dialog, which opens over the middle of the control window.
repaints_uncovered "$cover" $((left + 20)) $((top + 20)) 95 45
[ "$(maps_of reportprint)" -eq 0 ] || fail "the dialog's command ended at once instead of waiting on the service"

wait_for "[ \$(maps_of reportprint) -ge 1 ]" $((3 * answer_seconds)) ||
    fail "no message box within $((3 * answer_seconds)) s of confirming"
box_after=$(since "$confirmed")
wait_for "painted reportprint" 5 || fail "the message box was not drawn"
shot message
kill -CONT "$scheduler"
"$watcher" close reportprint || fail "no message box to close"
wait_for "! window_of reportprint >/dev/null" 5 || fail "the message box did not close"
[ "$(jobs_made)" -eq 0 ] || fail "a job was made on what the dialog could not ask"

"$watcher" close Form2 || fail "no window Form2 to close"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "dialog on a frozen service: the control window painted while it waited;" \
    "message box $box_after s after confirming; no job; ended with status 0"
