#!/usr/bin/env bash
# The program as the package installs it, on the X server of xvfb-run and a
# private print queue: "Psinter" prints the 832 x 1000 page, and SIGTERM ends
# the program with status 0.
#   print_test.sh PROGRAM CUPS_HARNESS OUTPUT_DIR
set -euo pipefail
program=$1 harness=$2 out=$(realpath -m "$3")
rm -rf "$out"
mkdir -p "$out"
"$harness" start "$out/cups" report-pdf >/dev/null
CUPS_SERVER=$(cat "$out/cups/server")
export CUPS_SERVER
runtime=$(mktemp -d)
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    "$harness" stop "$out/cups"
    rm -rf "$runtime"
}
trap cleanup EXIT
source "$(dirname "$0")/../x11/windows.sh"
fail() {
    echo "FAIL: $*"
    shot failed
    cat "$out/program.log"
    exit 1
}

XDG_RUNTIME_DIR=$runtime "$program" >"$out/program.log" 2>&1 &
pid=$!
wait_for "painted Form2" || fail "the control window did not appear"
xdotool windowfocus --sync "$(window_of Form2)" key Return # "Psinter" has the focus
wait_for "painted reportprint" || fail "no message after Psinter"
shot message
xdotool windowfocus --sync "$(window_of reportprint)" key Return
wait_for "[ \"\$(LC_ALL=C lpstat -W completed -o 2>/dev/null | wc -l)\" -eq 1 ]" 30 || fail "Psinter's job did not complete"
LC_ALL=C pdfimages -list "$out/cups/out/report-pdf.pdf" >"$out/images.txt"
[ "$(awk 'NR > 2 { print $4 "x" $5 }' "$out/images.txt")" = 832x1000 ] || fail "the page is not the 832 x 1000 image: $(cat "$out/images.txt")"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with status $status"
[ ! -s "$out/program.log" ] || fail "the program said something on its way"
echo "packaged program: Psinter printed the 832 x 1000 page; SIGTERM ended it with status 0"
