#!/usr/bin/env bash
# The real program as a native Wayland client of a desktop's own compositor,
# headless, with a seat: GNOME's mutter or the wlroots compositor sway. Driven
# through the accessibility bus, checks that
# - the message box, the print dialog and its Properties window are each
#   given their owner (xdg_toplevel.set_parent: the control window, and the
#   print dialog for Properties), so the compositor places them over it;
# - "Button2" before the person has pressed any key says that the clipboard
#   cannot be used: the compositor refuses a copy from a program it has given
#   no input (sway: nothing else can paste it either);
# - after a key typed through the compositor (sway: a virtual keyboard with
#   wtype; mutter: its remote-desktop keyboard), "Button2" copies the 832x1000
#   page for other programs (wl-paste) and shows no message;
# and that SIGTERM ends it with status 0. Logs stay in OUTPUT_DIR.
#   compositor_test.sh mutter|sway PROGRAM CUPS_HARNESS ATSPI_DRIVER OUTPUT_DIR
set -euo pipefail
compositor=$1 program=$2 harness=$3 atspi=$4 out=$(realpath -m "$5")
app=$(basename "$program")
here=$(dirname "$atspi")
# Where the compositor or its tools are not installed the test is skipped, saying so.
case $compositor in
mutter) tools="mutter wl-paste" ;;
sway) tools="sway wtype wl-paste" ;;
*) tools="" ;;
esac
for tool in $tools; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out"

pid="" launcher_pid="" bus_pid="" compositor_pid="" keys_pid=""
runtime=$(mktemp -d /tmp/reportprint-compositor.XXXXXX)
chmod 0700 "$runtime"
source "$here/bus.sh"
cleanup() {
    stop_processes "$pid" "$keys_pid" "$compositor_pid" "$launcher_pid" "$bus_pid"
    "$harness" stop "$out/cups"
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
fail() {
    echo "FAIL ($compositor): $*"
    echo "--- compositor"
    tail -n 30 "$out/compositor.log" 2>/dev/null || true
    echo "--- program (its Wayland requests are in $out/program.log)"
    grep -v '^\[' "$out/program.log" 2>/dev/null | tail -n 30 || true
    exit 1
}
drive() { /usr/bin/python3 "$atspi" "$1" "$app" "${@:2}"; }
# The clipboard as another Wayland program sees it.
paste() { WAYLAND_DISPLAY=$socket timeout 10 wl-paste "$@" 2>>"$out/wl-paste.log"; }

"$harness" start "$out/cups" report-pdf >/dev/null
CUPS_SERVER=$(cat "$out/cups/server")
export CUPS_SERVER
# The X server the test runs on (on_xvfb.sh) stands for the session's
# XWayland: the program is given it only where a session would have it.
x_display=${DISPLAY:-} x_authority=${XAUTHORITY:-}
[ -n "$x_display" ] || fail "no X server to stand for XWayland (run under on_xvfb.sh)"
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$runtime

start_bus "$out"

case $compositor in
mutter)
    socket=wayland-mutter
    # On the session bus: its remote-desktop keyboard is reached there.
    mutter --wayland --headless --no-x11 --virtual-monitor 1920x1080 --wayland-display="$socket" \
        >"$out/compositor.log" 2>&1 &
    compositor_pid=$!
    ;;
sway)
    # sway names its socket itself: the first free wayland-N of the folder.
    socket=wayland-1
    printf 'output HEADLESS-1 resolution 1920x1080\n' >"$runtime/sway.config"
    # sway refuses to run as root; it then runs as nobody, in a runtime
    # folder of nobody's (root's clients reach it all the same).
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$runtime"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as_user[@]}" sway --debug --config "$runtime/sway.config" >"$out/compositor.log" 2>&1 &
    compositor_pid=$!
    ;;
*)
    fail "no such compositor: $compositor"
    ;;
esac
wait_for "[ -S '$runtime/$socket' ]" 30 || fail "$compositor did not open its socket"

# The session as the desktop makes it, XWayland and all. On GNOME the user
# asks for Wayland (QT_QPA_PLATFORM), which wins; elsewhere the toolkit's own
# choice stays. WAYLAND_DEBUG: the program's requests to the compositor, on
# its stderr.
session=(XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=$socket DISPLAY=$x_display XAUTHORITY=$x_authority
    QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
case $compositor in
mutter) session+=(XDG_CURRENT_DESKTOP=GNOME) asked=(QT_QPA_PLATFORM=wayland) ;;
sway) session+=(XDG_CURRENT_DESKTOP=sway) asked=() ;;
esac
# The program's Wayland requests and events, as libwayland logs them: an
# object is "name@id" before libwayland 1.23 and "name#id" from it on.
requests() { sed -E 's/([a-z0-9_])#([0-9])/\1@\2/g' "$out/program.log"; }
env "${session[@]}" "${asked[@]}" WAYLAND_DEBUG=1 "$program" >"$out/program.log" 2>&1 &
pid=$!
drive wait-app 30 || fail "the program did not show a window on the accessibility bus"
grep -q 'libQt6WaylandClient' /proc/$pid/maps || fail "the program is not a Wayland client"
if grep -q 'libqxcb' /proc/$pid/maps; then fail "the program loaded the X11 platform"; fi

# Owners: each window is told its parent before it maps.
drive press Psinter || fail "could not press Psinter"
[ "$(drive message 30)" = "인쇄성공" ] || fail "Psinter said no 인쇄성공"
drive answer OK || fail "could not close Psinter's message"
drive press Button3 || fail "could not press Button3"
drive wait-window Print 30 || fail "no print dialog"
drive act Print Properties Press || fail "could not press Properties"
drive wait-window "Printer Properties" 30 || fail "no Properties window"
drive act "Printer Properties" Cancel Press || fail "could not cancel Properties"
drive gone "Printer Properties" || fail "Properties stayed"
drive act Print Cancel Press || fail "could not cancel the print dialog"
drive gone Print || fail "the print dialog stayed"
# "TITLE over PARENT" for each window, from the requests that give them.
awk '
    match($0, /-> xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+\)/) {
        split(substr($0, RSTART), f, "@"); id = f[3] + 0; parent[id] = ""; next }
    match($0, /-> xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)/) {
        split(substr($0, RSTART), f, "@"); parent[f[2] + 0] = title[f[3] + 0]; next }
    match($0, /-> xdg_toplevel@[0-9]+\.set_title\(".*"\)/) {
        line = substr($0, RSTART); split(line, f, "@"); id = f[2] + 0
        sub(/^[^"]*"/, "", line); sub(/"\)$/, "", line); title[id] = line
        print line " over " (parent[id] == "" ? "nothing" : parent[id]) }
' <(requests) >"$out/owners.txt"
for expected in "Form2 over nothing" "$app over Form2" "Print over Form2" "Printer Properties over Print"; do
    grep -qx "$expected" "$out/owners.txt" || fail "not '$expected': $(tr '\n' ',' <"$out/owners.txt")"
done

# No input yet: the compositor does not take the copy, and the program says so.
drive press Button2 || fail "could not press Button2"
said=$(drive message 30) || fail "no message after Button2 before any input"
[ "$said" = "클립보드를 사용할 수 없습니다." ] || fail "Button2 before any input said '$said'"
drive answer OK || fail "could not close Button2's message"
if [ "$compositor" = sway ] && paste --list-types >"$out/types-before.txt"; then
    fail "another program could paste after the refused copy: $(tr '\n' ' ' <"$out/types-before.txt")"
fi

# A key typed through the compositor: Tab, which moves the focus on, so the
# program is seen to have had it before "Button2". The widgets' focus shows
# while the window has the keyboard's.
# The program has had the keyboard's focus more than N times (its log).
keyboard_entered() { [ "$(grep -c ' wl_keyboard@[0-9]*\.enter(' <(requests) || true)" -gt "$1" ]; }
focus_moved() { local now; now=$(drive focused Form2 2>/dev/null) && [ -n "$now" ] && [ "$now" != "$before" ]; }
case $compositor in
mutter)
    entered=$(grep -c ' wl_keyboard@[0-9]*\.enter(' <(requests) || true)
    coproc KEYS { exec /usr/bin/python3 "$here/mutter_keys.py" 15; }
    keys_pid=$KEYS_PID
    read -r started <&"${KEYS[0]}" && [ "$started" = started ] || fail "mutter's remote desktop did not start"
    wait_for "keyboard_entered $entered" 30 || fail "the keyboard's focus did not reach the program"
    drive wait-state Form2 ACTIVE 30 || fail "the control window is not active"
    before=$(drive focused Form2) || fail "no focused widget in the control window"
    echo ready >&"${KEYS[1]}"
    read -r typed <&"${KEYS[0]}" && [ "$typed" = typed ] || fail "mutter's remote desktop did not type"
    ;;
sway)
    # wtype's keyboard joins the seat as it starts, and what it types at once
    # can come before the program has taken the keyboard: it types from
    # standard input, read to its end, once the keyboard's focus is there.
    entered=$(grep -c ' wl_keyboard@[0-9]*\.enter(' <(requests) || true)
    coproc KEYS { WAYLAND_DISPLAY=$socket exec wtype -; }
    keys_pid=$KEYS_PID
    wait_for "keyboard_entered $entered" 30 || fail "the keyboard's focus did not reach the program"
    drive wait-state Form2 ACTIVE 30 || fail "the control window is not active"
    before=$(drive focused Form2) || fail "no focused widget in the control window"
    printf '\t' >&"${KEYS[1]}"
    eval "exec ${KEYS[1]}>&-"
    wait "$keys_pid" || fail "wtype could not type"
    # Its keyboard left with it: one that stays brings the focus back, after
    # the key in the compositor's order.
    entered=$(grep -c ' wl_keyboard@[0-9]*\.enter(' <(requests) || true)
    coproc KEYS { WAYLAND_DISPLAY=$socket exec wtype -; }
    keys_pid=$KEYS_PID
    wait_for "keyboard_entered $entered" 30 || fail "the keyboard's focus did not come back to the program"
    drive wait-state Form2 ACTIVE 30 || fail "the control window is not active again"
    ;;
esac
wait_for focus_moved 20 || fail "Tab did not reach the program (the focus stayed on $before)"

# The press reaches the program through the bus, and a reader of the
# clipboard takes the keyboard's focus on mutter (it has no other way to
# read it): it must not come before the compositor has had the copy, which
# mutter takes only from the focused program. The compositor's answer to the
# copy: the new selection announced to the focused program, or the copy
# cancelled; or an answer to a later request (requests are handled in order).
copies() { grep -c -- '-> wl_data_device@[0-9]*\.set_selection(wl_data_source@' <(requests) || true; }
# copy_handled N: the copy after the first N was answered.
copy_handled() {
    awk -v after="$1" '
        match($0, /-> wl_data_device@[0-9]+\.set_selection\(wl_data_source@[0-9]+/) && ++seen > after {
            source = substr($0, RSTART); sub(/.*wl_data_source@/, "", source)
            copied = 1; callback = ""; next }
        !copied { next }
        / wl_data_device@[0-9]+\.selection\(/ || index($0, " wl_data_source@" source ".cancelled(") { done = 1 }
        callback == "" && match($0, /-> .*\(new id wl_callback@[0-9]+\)/) {
            callback = substr($0, RSTART); sub(/.*wl_callback@/, "", callback); sub(/\).*/, "", callback); next }
        callback != "" && index($0, " wl_callback@" callback ".done(") { done = 1 }
        END { exit !done }
    ' <(requests)
}
before_copy=$(copies)
drive press Button2 || fail "could not press Button2"
wait_for "copy_handled $before_copy" 20 || fail "the program made no copy the compositor answered after"
wait_for "paste --type image/png >'$out/pasted.png'" 20 || fail "no other program could paste the copy"
python3 - "$out/pasted.png" <<'EOF' || fail "the pasted picture is not the 832x1000 page"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
assert struct.unpack(">II", data[16:24]) == (832, 1000), struct.unpack(">II", data[16:24])
EOF
[ "$(drive showing)" = "Form2" ] || fail "after the copy the program shows $(drive showing | tr '\n' ' ')"

ends_on_sigterm "$pid"
pid=""

# On GNOME, left to itself, the program is an X11 client of XWayland, whose
# windows GNOME decorates as its own.
if [ "$compositor" = mutter ]; then
    env "${session[@]}" "$program" >"$out/program-x11.log" 2>&1 &
    pid=$!
    drive wait-app 30 || fail "the program left to itself on GNOME did not show a window"
    grep -q 'libqxcb' /proc/$pid/maps || fail "the program left to itself on GNOME is not an X11 client"
    ends_on_sigterm "$pid"
    pid=""
fi
echo "$compositor: a Wayland client as asked; boxes and dialogs over their owners; Button2 before any input said so; after a key it copied the 832x1000 page; SIGTERM ended with status 0$([ "$compositor" = mutter ] && echo "; on GNOME left to itself an X11 client")"
