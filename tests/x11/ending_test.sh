#!/usr/bin/env bash
# Ending the program while a direct print hangs: the job is created, then the
# print service freezes halfway through the document. The program is ended
# one way (SIGTERM, SIGINT, SIGHUP, or its control window closed); it must end
# with status 0 and no message box, and the half-sent job must not print: once
# the service answers again the job is cancelled, nothing left in the queue.
# "frozen": SIGTERM, and the service stays frozen until the program has gone
# (its cancel cannot get through meanwhile), then gets all of the document:
# the job must still never print.
#   ending_test.sh PROGRAM MAP_WATCHER STALL_PROXY CUPS_HARNESS OUTPUT_DIR SIGTERM|SIGINT|SIGHUP|close|frozen
set -euo pipefail
program=$1 watcher=$2 stall_proxy=$3 harness=$4 out=$(realpath -m "$5") way=$6
# The program's bound on each answer of the print service, as its code holds it.
answer_seconds=${ANSWER_SECONDS:?"the program's bound on the print service, in seconds (CupsLimits.h)"}
case "$way" in
SIGTERM | SIGINT | SIGHUP | close | frozen) ;;
*)
    echo "unknown way to end: $way" >&2
    exit 2
    ;;
esac
rm -rf "$out"
mkdir -p "$out"
"$harness" start "$out/cups" report-pdf >/dev/null
scheduler=$(cat "$out/cups/server")
# Beside the scheduler's socket: a path short enough for a socket's.
proxy=$(dirname "$scheduler")/proxy.sock
# The requests before the document are about 2 KB, the document about 25 KB:
# past 8 KB the job exists and its document is on the way.
stall_after=8192

"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
"$stall_proxy" "$proxy" "$scheduler" "$stall_after" >"$out/proxy.log" &
proxy_pid=$!
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    kill "$watcher_pid" "$proxy_pid" 2>/dev/null || true
    "$harness" stop "$out/cups"
}
trap cleanup EXIT
source "$(dirname "$0")/windows.sh"
fail() {
    echo "FAIL ($way): $*"
    shot failed
    kill -0 "$watcher_pid" 2>/dev/null || echo "(map_watcher had died: the list below is cut short)"
    echo "--- windows mapped"
    cat "$out/maps.log"
    echo "--- proxy"
    cat "$out/proxy.log"
    echo "--- jobs"
    jobs_now || true
    exit 1
}
running() { kill -0 "$pid" 2>/dev/null; }
now() { date +%s.%N; }
since() { awk "BEGIN { printf \"%.1f\", $(now) - $1 }"; }
boxes() { grep -c '^mapped reportprint ' "$out/maps.log" || true; }

# The jobs of the queue as the scheduler itself has them ("ID,STATE,REASONS"
# lines), asked on its own socket, past the proxy.
cat >"$out/get-jobs.test" <<'TEST'
{
    NAME "Get-Jobs"
    OPERATION Get-Jobs
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name $user
    ATTR keyword which-jobs all
    ATTR keyword requested-attributes job-id,job-state,job-state-reasons
    STATUS successful-ok
    DISPLAY job-id
    DISPLAY job-state
    DISPLAY job-state-reasons
}
TEST
queue_uri="ipp://${scheduler//\//%2F}/printers/report-pdf"
jobs_now() { ipptool -c "$queue_uri" "$out/get-jobs.test" | tail -n +2; }
job_state() { jobs_now | awk -F, -v id="$1" '$1 == id { print $2 }'; }
pending_jobs() { CUPS_SERVER=$scheduler lpstat -o report-pdf; }
# The proxy holds a connection it has not taken yet: someone is asking the
# frozen service something.
waiting_connections() { ss -xlH src "$proxy" | awk '{ print $3 }'; }

wait_for "grep -q ready '$out/maps.log'" || fail "map_watcher did not start"
wait_for "grep -q ready '$out/proxy.log'" || fail "stall_proxy did not start"
# Started as from a terminal: a script's background job would ignore SIGINT.
CUPS_SERVER=$proxy env --default-signal=INT,HUP,TERM "$program" >"$out/program.log" 2>&1 &
pid=$!
wait_for "grep -q '^mapped Form2 ' '$out/maps.log'" || fail "the control window did not appear"
wait_for "painted Form2" || fail "the control window was not drawn"

# "Psinter" (its place in the control window, as Unit2.ui has it): the job is
# created, then its document stops halfway.
click_in Form2 317 108 || fail "no control window to click"
wait_for "grep -q '^stalled' '$out/proxy.log'" 30 || fail "the print never reached the document"
# The scheduler has the job, held, a moment after it answered its creation.
wait_for "jobs_now | grep -q ,pending-held," 5 || true
jobs_now >"$out/jobs-stalled.txt"
[ "$(wc -l <"$out/jobs-stalled.txt")" -eq 1 ] || fail "not exactly one job while the document hangs"
job=$(cut -d, -f1 "$out/jobs-stalled.txt")
grep -q ",pending-held," "$out/jobs-stalled.txt" || fail "the job is not held while its document is on the way"
running || fail "the program ended by itself"
[ "$(boxes)" -eq 0 ] || fail "a message box came before the end was asked for"
shot stalled

# The end request, well inside the program's wait on the silent service.
case "$way" in
close) "$watcher" close Form2 || fail "no window Form2 to close" ;;
frozen) kill -s SIGTERM "$pid" ;;
*) kill -s "$way" "$pid" ;;
esac
asked=$(now)

# expect_clean_end SECONDS: the program ends within SECONDS of the end request
# (a program stuck for good would be killed here), with status 0, and showed
# no message box meanwhile.
expect_clean_end() {
    timeout "$1" tail -s 0.1 --pid="$pid" -f /dev/null || fail "the program did not end within $1 s of the end request"
    local status=0
    wait "$pid" || status=$?
    pid=""
    ended=$(since "$asked")
    [ "$status" -eq 0 ] || fail "exit status $status"
    kill -0 "$watcher_pid" 2>/dev/null || fail "map_watcher died: what it logged proves nothing"
    [ "$(boxes)" -eq 0 ] || fail "a message box was shown while ending"
}

if [ "$way" = frozen ]; then
    # The program's cancel waits out its bound on the frozen service, then it ends.
    expect_clean_end $((3 * answer_seconds))
    # Woken with every byte that waited: the job has its whole document now,
    # in the scheduler's spool.
    kill -USR1 "$proxy_pid"
    wait_for "[ -s '$out/cups/spool/d$(printf %05d "$job")-001' ]" 10 ||
        fail "the document of job $job did not reach the scheduler"
    # The scheduler starts a job whose document is complete at once unless it
    # is held: this ends as soon as it does, and waits its bound when all is right.
    wait_for "[ \"\$(job_state $job)\" != pending-held ] || [ -s '$out/cups/out/report-pdf.pdf' ]" 2 || true
    kill "$proxy_pid"
    wait "$proxy_pid" || fail "stall_proxy failed"
    # Still held, or cancelled: the program's cancel waited in the frozen
    # socket, and whether the woken scheduler takes it before it sees the
    # program gone is a race. Either way the job never prints.
    state=$(job_state "$job")
    [ "$state" = pending-held ] || [ "$state" = canceled ] || fail "job $job is $state, neither held nor cancelled"
    [ ! -s "$out/cups/out/report-pdf.pdf" ] || fail "the job printed after the program had ended"
    echo "ending by SIGTERM with the service frozen: status 0 after $ended s, no message box," \
        "job $job $state, never printed"
    exit 0
fi

# The program cannot reach the frozen service either to cancel the job: let
# it try, then wake the service with that upload broken off, so that the rest
# of the document never arrives and only the program can take the job away.
# (A program that does not try, or is gone already, is woken for at once.)
wait_for "! running || [ \"\$(waiting_connections)\" -ge 1 ]" 15 || true
released=$(since "$asked")
kill -USR2 "$proxy_pid"
wait_for "grep -q '^cut' '$out/proxy.log'" 10 || fail "the frozen upload was not cut on release"

expect_clean_end 20

kill "$proxy_pid"
wait "$proxy_pid" || fail "stall_proxy failed"
# Polled: the scheduler settles the job's state a moment after it answers.
wait_for "[ \"\$(job_state $job)\" = canceled ]" 10 || fail "job $job is $(job_state "$job"), not canceled"
[ -z "$(pending_jobs)" ] || fail "jobs left pending: $(pending_jobs)"
[ ! -s "$out/cups/out/report-pdf.pdf" ] || fail "the half-sent job printed"
jobs_now >"$out/jobs-after.txt"
echo "ending by $way: service woken after $released s, status 0 after $ended s, no message box," \
    "job $job canceled, nothing pending"
