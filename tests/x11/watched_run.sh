# Sourced by the X11 tests that run the program on a private queue with
# map_watcher logging what maps: the caller sets program, watcher, harness
# and out, and end_signal (TERM unless set) to end a program still running at
# the end with. $out is made afresh; the queue and the watcher are started
# (queue_and_watcher), the watcher ready; at the end, also when the test is
# ended from outside, the program ($pid, when set) is ended and the queue and
# the watcher stopped. fail MESSAGE says so, takes a screenshot and shows what
# the caller's fail_details prints, then exits with status 1.

rm -rf "$out"
mkdir -p "$out"
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"
queue_and_watcher
pid=""
cleanup() {
    [ -z "$pid" ] || kill -s "${end_signal:-TERM}" "$pid" 2>/dev/null || true
    end_queue_and_watcher
}
trap cleanup EXIT
trap 'exit 143' TERM # ended from outside (a timeout): still stop everything
fail_details() { :; }
fail() {
    echo "FAIL: $*"
    shot failed
    fail_details
    exit 1
}
wait_for "grep -q ready '$out/maps.log'" || fail "map_watcher did not start"
