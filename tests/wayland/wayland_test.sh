#!/usr/bin/env bash
# The real program on a headless Wayland compositor (weston), driven through
# the accessibility bus, since the compositor has no seat: no pointer, no
# keyboard and no clipboard. Checks that it runs on Wayland and shows only the
# control window, that "Psinter" prints the 832x1000 page on a private queue
# and says so, what "Button2" says without a clipboard, and that SIGTERM ends
# it with status 0. Logs stay in OUTPUT_DIR.
#   wayland_test.sh PROGRAM CUPS_HARNESS ATSPI_DRIVER OUTPUT_DIR
set -euo pipefail
program=$1 harness=$2 atspi=$3 out=$(realpath -m "$4")
app=$(basename "$program")
rm -rf "$out"
mkdir -p "$out"

pid="" watcher_pid="" launcher_pid="" bus_pid="" weston_pid=""
# Short and private: the compositor's socket and the accessibility bus live
# here, and a socket's path has to stay short.
runtime=$(mktemp -d /tmp/reportprint-wayland.XXXXXX)
chmod 0700 "$runtime"
socket=wayland-test
source "$(dirname "$atspi")/bus.sh"
cleanup() {
    stop_processes "$pid" "$watcher_pid" "$launcher_pid" "$bus_pid" "$weston_pid"
    "$harness" stop "$out/cups"
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 143' TERM # ended from outside (a timeout): still stop everything
trap 'exit 130' INT
fail() {
    echo "FAIL: $*"
    echo "--- windows seen showing"
    cat "$out/showing.log" 2>/dev/null || true
    echo "--- program"
    cat "$out/program.log" 2>/dev/null || true
    exit 1
}
# Debian's python, which has the AT-SPI bindings.
drive() { /usr/bin/python3 "$atspi" "$1" "$app" "${@:2}"; }
completed_jobs() { lpstat -W completed -o 2>/dev/null | wc -l; }

"$harness" start "$out/cups" report-pdf >/dev/null
CUPS_SERVER=$(cat "$out/cups/server")
export CUPS_SERVER
# Nothing here may reach an X server or another session's buses.
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$runtime

weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
    --log="$out/weston.log" >/dev/null 2>&1 &
weston_pid=$!
wait_for "[ -S '$runtime/$socket' ]" || fail "weston did not open its socket"

start_bus "$out"

# Every window the program shows, sampled from before it starts to its end.
/usr/bin/python3 "$atspi" watch "$app" >"$out/showing.log" 2>&1 &
watcher_pid=$!

WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$program" >"$out/program.log" 2>&1 &
pid=$!
drive wait-app 30 || fail "the program did not show a window on the accessibility bus"
sleep 1 # anything shown late at start-up is seen too

# On Wayland for real: no X display to fall back on, and Qt's Wayland client loaded.
if tr '\0' '\n' </proc/$pid/environ | grep -q '^DISPLAY='; then fail "the program has a DISPLAY"; fi
grep -q 'libQt6WaylandClient' /proc/$pid/maps || fail "the program did not load Qt's Wayland client"
if grep -q 'libqxcb' /proc/$pid/maps; then fail "the program loaded the X11 platform"; fi
[ "$(drive showing)" = "Form2" ] || fail "showing windows are not just Form2: $(drive showing | tr '\n' ' ')"

# "Psinter": the success message, and one new job holding the one 832x1000 picture.
[ "$(completed_jobs)" -eq 0 ] || fail "the queue had jobs before the print"
drive press Psinter || fail "could not press Psinter"
message=$(drive message 30) || fail "no message after Psinter"
[ "$message" = "인쇄성공" ] || fail "Psinter said '$message'"
drive answer OK || fail "could not close Psinter's message"
wait_for "[ \$(completed_jobs) -ge 1 ]" 30 || fail "Psinter's job did not complete"
[ "$(completed_jobs)" -eq 1 ] || fail "Psinter made more than one job"
pdfimages -list "$out/cups/out/report-pdf.pdf" | tail -n +3 >"$out/psinter-images.txt"
[ "$(wc -l <"$out/psinter-images.txt")" -eq 1 ] || fail "the job's PDF does not hold one image: $(cat "$out/psinter-images.txt")"
read -r _ _ _ width height _ <"$out/psinter-images.txt"
[ "${width}x$height" = 832x1000 ] || fail "the printed image is ${width}x$height"

# "Button2": without a seat there is no clipboard, and the program says that.
drive press Button2 || fail "could not press Button2"
drive message 30 >"$out/button2.txt" || fail "no message after Button2"
[ "$(cat "$out/button2.txt")" = "클립보드를 사용할 수 없습니다." ] || fail "Button2 said '$(cat "$out/button2.txt")'"
drive answer OK || fail "could not close Button2's message"
sleep 1
[ "$(drive showing)" = "Form2" ] || fail "showing windows after the commands are not just Form2: $(drive showing | tr '\n' ' ')"

ends_on_sigterm "$pid"
pid=""
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
watcher_pid=""
grep -q ' Form2$' "$out/showing.log" || fail "the sampler never saw Form2"
if grep -q ' Form1$' "$out/showing.log"; then fail "the report window was showing"; fi
echo "wayland: only Form2 shown; Psinter printed 832x1000 and said 인쇄성공; Button2 said $(cat "$out/button2.txt"); SIGTERM ended with status 0"
