# Sourced by the tests that drive the program through the accessibility bus
# (atspi.py): a private session bus with the accessibility bus launched on it,
# and what those tests share.

# wait_for TEST [SECONDS]: polls until the command succeeds.
wait_for() {
    local tries=$((${2:-20} * 20))
    for _ in $(seq "$tries"); do eval "$1" && return 0; sleep 0.05; done
    return 1
}

# stop_processes PID...: ends each one given (empty ones are skipped) and
# waits for it.
stop_processes() {
    local p
    for p in "$@"; do
        [ -z "$p" ] || kill "$p" 2>/dev/null || true
    done
    for p in "$@"; do
        [ -z "$p" ] || wait "$p" 2>/dev/null || true
    done
}

# ends_on_sigterm PID: SIGTERM ends the program (a child of the caller) with
# status 0 within 20 s, or the caller's fail is called.
ends_on_sigterm() {
    local status=0
    kill -TERM "$1"
    timeout 20 tail --pid="$1" -f /dev/null || fail "the program did not end on SIGTERM"
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

# start_bus DIR: starts both, logs and the bus's address in DIR; sets bus_pid
# and launcher_pid (for the caller to stop) and exports DBUS_SESSION_BUS_ADDRESS.
# Uses the caller's fail.
start_bus() {
    dbus-daemon --session --nofork --print-address=3 3>"$1/bus.address" >"$1/bus.log" 2>&1 &
    bus_pid=$!
    wait_for "[ -s '$1/bus.address' ]" || fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1/at-spi.log" 2>&1 &
    launcher_pid=$!
}
