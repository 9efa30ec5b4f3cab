#!/usr/bin/env bash
# Short of resources: the real program under an address-space limit
# (prlimit --as), "Psinter" clicked. The limit is found here, by halving, as
# the lowest at which the program starts and paints its window (what it needs
# depends on the machine: libraries, and threads by the number of processors);
# then the print is tried at that limit and at a few above it, where a print
# runs short of memory or threads at one place or another. Each print must
# end in a message box (the print's own or a message that something could not
# be had) or in a clean exit with a non-zero status and one line on stderr,
# never in a hang or a crash; then SIGTERM, or closing the box and then the
# window, ends the program with status 0 (or 1, with the line that says its
# ending was stuck). Every start below the limit, from 140 MB, ends by itself
# with status 1 and one line that says why (never that there is no display),
# and no start goes on without painting its window.
#   short_of_resources_test.sh PROGRAM MAP_WATCHER CUPS_HARNESS OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 harness=$3 out=$(realpath -m "$4")
end_signal=KILL
source "$(dirname "$0")/watched_run.sh"
fail_details() {
    [ -z "${log:-}" ] || { echo "--- $log"; tail -n 20 "$log"; }
    echo "--- runs so far"
    cat "$out/runs.txt" 2>/dev/null || true
}
running() { kill -0 "$pid" 2>/dev/null; }
maps_now() { wc -l <"$out/maps.log"; }
# Message boxes mapped since line $1 of the watcher's log.
boxes_since() { tail -n +$(($1 + 1)) "$out/maps.log" | grep -c '^mapped reportprint ' || true; }
jobs_done() { CUPS_SERVER=$CUPS_SERVER lpstat -W completed -o report-pdf 2>/dev/null | wc -l; }

# ended_within SECONDS: the program ends within SECONDS; its status is in $status.
ended_within() {
    timeout "$1" tail -s 0.1 --pid="$pid" -f /dev/null || return 1
    status=0
    wait "$pid" || status=$?
    pid=""
}
# launch LIMIT: starts the program under the limit; true once its control
# window is painted, false when it ended or showed nothing (it is then gone:
# a program still running without a window must end on SIGTERM too). How a
# start that did not come up ended is kept in $started_how.
launch() {
    log=$out/run-$1.log
    local maps_before
    maps_before=$(maps_now)
    prlimit --as="$1" env --default-signal=TERM,INT,HUP "$program" >"$log" 2>&1 &
    pid=$!
    if wait_for "painted Form2 || ! running" 30 && running && painted Form2; then
        # The forms finish loading once the control window has painted; a
        # failure there is a start that failed, told in a box.
        sleep 2
        if running && [ "$(boxes_since "$maps_before")" -eq 0 ]; then
            return 0
        fi
        if running; then
            kill -s TERM "$pid"
            ended_within 20 || fail "SIGTERM did not end the program whose start failed at $1 bytes"
            [ "$status" -eq 1 ] || fail "exit status $status after a start that failed at $1 bytes"
            started_how="start failed with a message; SIGTERM: status 1"
            return 1
        fi
    fi
    if running; then
        # Its window never painted: a start stuck, or one that went on without
        # what it needed (a toolkit thread that could not be started).
        fail "at $1 bytes the program neither painted its window nor ended"
    else
        # Short of memory at start, too, the program ends cleanly: an error
        # status and one line that says why, never a crash.
        ended_within 5 || true
        [ "$status" -ne 0 ] && [ "$status" -lt 128 ] ||
            fail "at $1 bytes the start ended by itself with status $status: not a clean exit with an error status"
        tail -n 1 "$log" | grep -q '^reportprint: ' || fail "at $1 bytes the start ended without saying why"
        # The display is there: short of memory, that is not the reason.
        ! tail -n 1 "$log" | grep -q 'no display' || fail "at $1 bytes the start said there was no display"
        started_how="no window; ended by itself, status $status: $(tail -n 1 "$log")"
    fi
    return 1
}
# ended_cleanly HOW: the program ended with status 0, or, when its loop or its
# ending was stuck where the toolkit could not get memory (inside the X
# library), with status 1 and the line that says so.
ended_cleanly() {
    [ "$status" -eq 0 ] && return 0
    [ "$status" -eq 1 ] && tail -n 1 "$log" | grep -q '^reportprint: not answering; ended$' ||
        fail "exit status $status after $1"
}
# end_by_signal WHEN: SIGTERM ends the program, cleanly.
end_by_signal() {
    kill -s TERM "$pid"
    ended_within 20 || fail "SIGTERM did not end the program ($1)"
    ended_cleanly "SIGTERM ($1)"
}

# The lowest limit at which the program starts, to within 4 MB.
high=$((4 << 30)) low=$((32 << 20))
launch "$high" || fail "the program does not start even with $high bytes of address space"
end_by_signal "at start, $high bytes"
while [ $((high - low)) -gt $((4 << 20)) ]; do
    middle=$(((high + low) / 2))
    if launch "$middle"; then
        end_by_signal "at start, $middle bytes"
        high=$middle
    else
        low=$middle
    fi
done
echo "starts with $high bytes of address space, not with $low" | tee "$out/limit.txt"

# Below that limit, down to 140 MB, in steps of 4 MB: every start ends by
# itself, with the reason.
for ((limit = 140000000; limit < high; limit += 4 << 20)); do
    if launch "$limit"; then
        end_by_signal "at start, $limit bytes"
        started_how="started"
    fi
    echo "$limit: $started_how" >>"$out/starts.txt"
done

# The print at that limit and above it, in steps of 8 MB.
printed=0 refused=0 exited=0 started=0
for step in $(seq 0 15); do
    limit=$((high + step * (8 << 20)))
    launch "$limit" || { echo "$limit: $started_how" >>"$out/runs.txt"; continue; }
    started=$((started + 1))
    before_maps=$(maps_now) before_jobs=$(jobs_done)
    click_in Form2 317 108 || fail "no control window to click at $limit bytes"
    # A print takes a fraction of a second; a program stuck for good is caught here.
    wait_for "[ \"\$(boxes_since $before_maps)\" -ge 1 ] || ! running" 60 ||
        fail "neither a message nor an end within 60 s of the click at $limit bytes"
    outcome=""
    if running; then
        wait_for "[ \"\$(jobs_done)\" -gt $before_jobs ]" 2 || true
        if [ "$(jobs_done)" -gt "$before_jobs" ]; then
            outcome=printed printed=$((printed + 1))
        else
            outcome="message, nothing printed" refused=$((refused + 1))
        fi
        shot "box-$limit"
        # Every second run ends with the box still open (SIGTERM), the others
        # by closing the box, then the window.
        if [ $((step % 2)) -eq 0 ]; then
            end_by_signal "the message box open at $limit bytes"
            echo "$limit: $outcome; SIGTERM with the box open: status 0" >>"$out/runs.txt"
            continue
        fi
        # The box closed as a window manager closes it (its one button answers).
        wait_for "{ \"$watcher\" close reportprint >/dev/null 2>&1; sleep 0.5; } && [ -z \"\$(window_of reportprint)\" ] || ! running" 10 ||
            fail "the box did not go when closed at $limit bytes"
        if running; then
            "$watcher" close Form2 || fail "no window Form2 to close at $limit bytes"
            ended_within 20 || fail "closing the window did not end the program at $limit bytes"
            ended_cleanly "closing the window at $limit bytes"
            echo "$limit: $outcome; closed: status 0" >>"$out/runs.txt"
            continue
        fi
    fi
    # Ended by itself: for want of memory to show or draw what it had to.
    ended_within 5 || true
    [ "$status" -ne 0 ] && [ "$status" -lt 128 ] ||
        fail "at $limit bytes the program ended by itself with status $status: not a clean exit with an error status"
    tail -n 1 "$log" | grep -q '^reportprint: ' || fail "at $limit bytes the program ended without saying why"
    echo "$limit: ${outcome:+$outcome, then }ended, status $status: $(tail -n 1 "$log")" >>"$out/runs.txt"
    exited=$((exited + 1))
done
cat "$out/starts.txt" "$out/runs.txt"
[ "$started" -gt 0 ] || fail "the program did not start at any limit above the one found"
echo "short of resources: $started prints tried from $high bytes up: $printed printed, $refused told why not," \
    "$exited ended with an error status; none hung or crashed"
