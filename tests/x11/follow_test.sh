#!/usr/bin/env bash
# The real program follows its jobs after "인쇄성공": on a printer whose device
# fails the job (the harness's "jam" backend) a second message box comes once
# the first is closed; on a stopped printer too, and then SIGTERM, while the
# job is still followed, ends the program with status 0 and no further box,
# the waiting job left as it is (it was handed over: only its printer decides).
#   follow_test.sh PROGRAM MAP_WATCHER CUPS_HARNESS OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 harness=$3 out=$(realpath -m "$4")
rm -rf "$out"
mkdir -p "$out"
"$harness" start "$out/cups" --failing-backend report-pdf >/dev/null
CUPS_SERVER=$(cat "$out/cups/server")
export CUPS_SERVER PATH=$PATH:/usr/sbin:/sbin
lpadmin -p jam -E -v jam:/x -o printer-error-policy=abort-job
lpadmin -d jam

pid=""
"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
trap 'kill $watcher_pid $pid 2>/dev/null || true; "$harness" stop "$out/cups"' EXIT
source "$(dirname "$0")/windows.sh"
# fail WHY: says why, with a screenshot, the windows mapped and the jobs.
fail() {
    echo "FAIL: $*"
    shot failed
    cat "$out/maps.log"
    lpstat -W all -o || true
    exit 1
}
boxes() { grep -c '^mapped reportprint ' "$out/maps.log" || true; }
# answer_box N: waits for the Nth message box of the run and presses Return in
# it; it goes, or the next one takes its place.
answer_box() {
    wait_for "[ \$(boxes) -ge $1 ] && painted reportprint" 30 || fail "message box $1 did not come"
    shot "box$1"
    xdotool windowfocus --sync "$(window_of reportprint)" key --clearmodifiers Return
    wait_for "! window_of reportprint >/dev/null || [ \$(boxes) -gt $1 ]" 10 || fail "message box $1 stayed after Return"
}
psinter="317 108"

wait_for "grep -q ready '$out/maps.log'"
env --default-signal=TERM "$program" >"$out/program.log" 2>&1 &
pid=$!
wait_for "grep -q '^mapped Form2 ' '$out/maps.log'" || fail "the control window did not appear"
wait_for "painted Form2" || fail "the control window was not drawn"

# The jammed printer: "인쇄성공", then, once that is closed, the printer's words.
click_in Form2 $psinter || fail "no control window to click"
answer_box 1
answer_box 2
[ "$(lpstat -W completed -o jam | wc -l)" -eq 1 ] || fail "the jammed job is not among the ended ones"

# The stopped printer: "인쇄성공", then that the job waits.
lpadmin -d report-pdf
cupsdisable -r "Out of toner (for the test)" report-pdf
click_in Form2 $psinter || fail "no control window to click"
answer_box 3
answer_box 4
[ "$(lpstat -o report-pdf | wc -l)" -eq 1 ] || fail "the job does not wait on the stopped printer"

# Ended while the waiting job is followed.
kill -s TERM "$pid"
timeout 30 tail -s 0.1 --pid="$pid" -f /dev/null || fail "the program did not end on SIGTERM"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(boxes)" -eq 4 ] || fail "$(boxes) message boxes, not 4"
[ "$(lpstat -o report-pdf | wc -l)" -eq 1 ] || fail "the waiting job did not stay"
echo "following: jammed job told after the success box, stopped printer told, SIGTERM ended the program" \
    "with status 0 while it followed a job, 4 message boxes in all"
