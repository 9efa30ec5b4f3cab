#!/usr/bin/env bash
# The program on a user's desktop, each case on an X server of its own:
#   scaled   1920x1080 at QT_SCALE_FACTOR=2: the control window, the print
#            dialog and its Properties dialog lie inside the screen
#   stored   1280x1024 unscaled: the window keeps its stored place and size
#   keyboard Return on the focused "Psinter" prints once and the message box
#            shows; both windows carry the program's icon
# desktop_test.sh PROGRAM HARNESS OUTPUT_DIR
set -euo pipefail
program=$1 harness=$2 out=$3
fail() { echo "FAIL: $*"; exit 1; }

if [ -z "${DESKTOP_CASE:-}" ]; then
    rm -rf "$out"
    mkdir -p "$out"
    DESKTOP_CASE=scaled QT_SCALE_FACTOR=2 "$(dirname "$0")/on_xvfb.sh" -s "-screen 0 1920x1080x24" "$0" "$program" "$harness" "$out"
    DESKTOP_CASE=stored "$(dirname "$0")/on_xvfb.sh" -s "-screen 0 1280x1024x24" "$0" "$program" "$harness" "$out"
    DESKTOP_CASE=keyboard "$(dirname "$0")/on_xvfb.sh" -s "-screen 0 1280x1024x24" "$0" "$program" "$harness" "$out"
    exit 0
fi

# One case, on the X server started for it.
case=$DESKTOP_CASE
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    "$harness" stop "$out/cups-$case" 2>/dev/null || true
}
trap cleanup EXIT
"$harness" start "$out/cups-$case" report-pdf
export CUPS_SERVER
CUPS_SERVER=$(cat "$out/cups-$case/server")

source "$(dirname "$0")/windows.sh"
# shown NAME: the id of window NAME once it is visible.
shown() { wait_for "window_of '$1' >/dev/null" 10 && window_of "$1"; }
geometry() { # WINDOW: "X Y WIDTH HEIGHT"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /^ *Width/ {w=$2} /^ *Height/ {h=$2} END {print x, y, w, h}'
}
icon() { # WINDOW: the size of the first icon it carries, "WIDTH,HEIGHT"
    xprop -id "$1" -notype -f _NET_WM_ICON 32c '=$0,$1\n' _NET_WM_ICON | sed -n 's/^_NET_WM_ICON=//p'
}
on_screen() { # WINDOW WHAT
    local x y w h sw sh
    read -r x y w h < <(geometry "$1")
    read -r sw sh < <(xdpyinfo | awk '/dimensions/ {split($2, d, "x"); print d[1], d[2]}')
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ] ||
        fail "$2 at $x,$y size ${w}x$h runs off the ${sw}x$sh screen"
}
"$program" >"$out/$case.log" 2>&1 &
pid=$!
window=$(shown Form2) || fail "$case: no control window"
case $case in
scaled)
    on_screen "$window" "the control window"
    xdotool windowfocus --sync "$window"
    xdotool key Tab Tab Return # to "Button3"
    dialog=$(shown Print) || fail "no print dialog"
    import -window root "$out/scaled.png" 2>/dev/null || true
    on_screen "$dialog" "the print dialog"
    xdotool key alt+r # "Properties"
    properties=$(shown "Printer Properties") || fail "no Properties dialog"
    import -window root "$out/scaled-properties.png" 2>/dev/null || true
    on_screen "$properties" "the Properties dialog"
    xdotool key Escape
    wait_for "! window_of 'Printer Properties' >/dev/null" 5 || fail "the Properties dialog did not close"
    xdotool key Escape
    ;;
stored)
    [ "$(geometry "$window")" = "190 107 862 613" ] || fail "the window is at $(geometry "$window"), not where stored"
    ;;
keyboard)
    [ "$(icon "$window")" = 256,256 ] || fail "the control window does not carry the icon"
    before=$(lpstat -W completed -o | wc -l)
    xdotool windowfocus --sync "$window"
    xdotool key Return # "Psinter" has the focus at start
    box=$(shown reportprint) || fail "no message after Return"
    [ "$(icon "$box")" = 256,256 ] || fail "the message box does not carry the icon"
    import -window root "$out/keyboard.png" 2>/dev/null || true
    xdotool key Return # dismisses the box
    wait_for "! window_of reportprint >/dev/null" 5 || fail "the message box did not close"
    wait_for "[ \$(lpstat -W completed -o | wc -l) -gt $before ]" 10 || fail "no job completed"
    sleep 1 # a second job would be queued by now
    jobs=$(($(lpstat -W completed -o | wc -l) + $(lpstat -o | wc -l) - before))
    [ "$jobs" -eq 1 ] || fail "Return printed $jobs jobs"
    ;;
esac
kill "$pid"
wait "$pid" || fail "$case: exit status $?"
echo "$case: passed"

