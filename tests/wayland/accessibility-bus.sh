# Sourced by the tests that drive the program through the accessibility bus.
# start_accessibility_bus DIR: a session bus of the test's own with the
# accessibility bus on it, logs in DIR; exports DBUS_SESSION_BUS_ADDRESS and
# sets bus_pid and launcher_pid for the caller to stop. Uses the caller's
# wait_for and fail.
start_accessibility_bus() {
    dbus-daemon --session --nofork --print-address=3 3>"$1/bus.address" >"$1/bus.log" 2>&1 &
    bus_pid=$!
    wait_for "[ -s '$1/bus.address' ]" || fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1/at-spi.log" 2>&1 &
    launcher_pid=$!
}
