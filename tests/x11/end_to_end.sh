#!/usr/bin/env bash
# The whole program as a person meets it, on an X server of its own and a
# private print queue: copy to preview, paste from another program, direct
# print, dialog print, close. Screenshots stay in OUTPUT_DIR.
#   end_to_end.sh PROGRAM MAP_WATCHER CUPS_HARNESS TEMPLATE_GIF OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 harness=$3 template=$4 out=$(realpath -m "$5")
source "$(dirname "$0")/watched_run.sh"
fail_details() { cat "$out/maps.log"; }
completed_jobs() { lpstat -W completed -o 2>/dev/null | wc -l; }
# The commands' buttons: their centres in the control window, as Unit2.ui places them.
psinter="317 108" button2="229 108" button3="445 132"
# A place of the control window that only the preview ever covers.
bare="600 400"
# answer NAME: presses Return in the dialog NAME, which takes its default
# button, and waits until the dialog has gone.
answer() {
    local window
    window=$(window_of "$1") || fail "no window $1 to answer"
    xdotool windowfocus --sync "$window" key --clearmodifiers Return
    wait_for "! window_of '$1' >/dev/null" 10 || fail "the window $1 stayed after Return"
}
# click_for_window SHOT NAME BUTTON: clicks the button and waits for the window
# NAME it opens to be drawn.
click_for_window() {
    click_in Form2 $3 || fail "no control window to click"
    wait_for "painted '$2'" || fail "no window $2 after clicking at $3"
    shot "$1"
}
# printed_page NAME: the image of the last job, rows turned the right way up.
printed_page() {
    pdfimages -png "$out/cups/out/report-pdf.pdf" "$out/$1"
    convert "$out/$1-000.png" -flip "$out/$1-page.png"
}

"$program" >"$out/program.log" 2>&1 &
pid=$!
wait_for "grep -q '^mapped Form2 ' '$out/maps.log'" || fail "the control window did not appear"
wait_for "[ \"\$(pixel_in Form2 $bare)\" = 'srgb(240,240,240)' ]" || fail "the control window was not drawn"
shot started

# "Button2": the page on the clipboard, pasted by another program, and in the preview.
click_in Form2 $button2 || fail "no control window to click"
wait_for "xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/png" || fail "no image on the clipboard"
xclip -selection clipboard -t TARGETS -o >"$out/targets.txt"
grep -qx image/png "$out/targets.txt" || fail "clipboard does not offer image/png"
grep -qx image/bmp "$out/targets.txt" || fail "clipboard does not offer image/bmp"
xclip -selection clipboard -t image/png -o >"$out/pasted.png"
[ "$(identify -format '%wx%h' "$out/pasted.png")" = 832x1000 ] || fail "pasted image is not 832x1000"
wait_for "[ \"\$(pixel_in Form2 $bare)\" = '$(pixel_of "$out/pasted.png" $bare)' ]" ||
    fail "the preview does not show the pasted page"
shot preview

# "Psinter": one job, whose image is what was pasted; then the success message.
click_for_window message reportprint "$psinter"
answer reportprint
wait_for "[ \$(completed_jobs) -ge 1 ]" 30 || fail "Psinter's job did not complete"
[ "$(completed_jobs)" -eq 1 ] || fail "Psinter made more than one job"
printed_page psinter
same_pixels "$out/psinter-page.png" "$out/pasted.png" || fail "printed page differs from the pasted one"

# "Button3": the print dialog, accepted with its default button; the bare form prints.
click_for_window dialog Print "$button3"
answer Print
wait_for "[ \$(completed_jobs) -ge 2 ]" 30 || fail "Button3's job did not complete"
printed_page button3
convert "$template" "$out/template.png"
same_pixels "$out/button3-page.png" "$out/template.png" || fail "dialog print is not the bare form picture"
shot after

"$watcher" close Form2 || fail "no window Form2 to close"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
if grep -q '^mapped Form1 ' "$out/maps.log"; then fail "the report window was mapped"; fi
echo "end to end: preview, paste, direct print, dialog print and close all as expected"
