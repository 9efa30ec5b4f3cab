# Sourced by the X11 tests that drive the program through the accessibility
# bus, case by case, each case with a program of its own: the caller sets
# program, harness, atspi, out and app. A private queue in $out/cups, a
# session bus of its own, the program started and stopped per case, and
# everything stopped at the end, also when ended from outside.

pid="" launcher_pid="" bus_pid=""
cleanup() {
    local p
    for p in "$pid" "$launcher_pid" "$bus_pid"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
    for p in "$pid" "$launcher_pid" "$bus_pid"; do [ -z "$p" ] || wait "$p" 2>/dev/null || true; done
    [ ! -e "$out/cups/server" ] || "$harness" stop "$out/cups"
}
trap cleanup EXIT
trap 'exit 143' TERM # ended from outside (a timeout): still stop everything
trap 'exit 130' INT
case_name=""
fail() {
    echo "FAIL ($case_name): $*"
    echo "--- program"
    cat "$out/$case_name.log" 2>/dev/null || true
    exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"
# Debian's python, which has the AT-SPI bindings.
drive() { /usr/bin/python3 "$atspi" "$1" "$app" "${@:2}"; }
completed_jobs() { lpstat -W completed -o 2>/dev/null | wc -l; }

# queue_and_bus: the queue report-pdf, CUPS_SERVER pointing at it, and the bus.
queue_and_bus() {
    "$harness" start "$out/cups" report-pdf >/dev/null
    CUPS_SERVER=$(cat "$out/cups/server")
    export CUPS_SERVER
    unset DBUS_SESSION_BUS_ADDRESS
    source "$(dirname "$atspi")/bus.sh"
    start_bus "$out"
}

# start LANGUAGE [PROGRAM]: the program in a session of that language alone.
start() {
    env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$1" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        "${2:-$program}" >"$out/$case_name.log" 2>&1 &
    pid=$!
    drive wait-app 30 || fail "the program did not show a window on the accessibility bus"
}
# stop: SIGTERM ends the program with status 0.
stop() {
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# psinter OK: "Psinter" prints one job and says 인쇄성공 in a box whose button is OK.
psinter() {
    local before message
    before=$(completed_jobs)
    drive press Psinter || fail "could not press Psinter"
    message=$(drive message 30) || fail "no message after Psinter"
    [ "$message" = "인쇄성공" ] || fail "Psinter said '$message'"
    drive answer "$1" || fail "the message box has no button '$1'"
    wait_for "[ \$(completed_jobs) -gt $before ]" 30 || fail "Psinter's job did not complete"
}
