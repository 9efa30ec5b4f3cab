#!/usr/bin/env bash
# The print libraries come with the print module, after the start:
#   linked     the program itself needs none of them (its ELF's NEEDED list)
#   loaded     started and left alone, the program loads its module (and
#              libcups with it) once its window is up, before any command,
#              and "Psinter" prints
#   missing    a copy of the program without its module starts and paints as
#              ever; "Psinter" says printing cannot be loaded, in a box, and
#              the program goes on ("Button2" still works) and ends with status 0
#   broken     the same with a module file that is no library
#   cut        the same with the module cut short, as a full disk leaves it
#              (the message names it; never a signal)
#   shared     the program and the module link the one library they share,
#              found beside each of them ($ORIGIN); a copy of the program
#              without it does not start: the system loader says which
#              library is missing, and the status is the loader's, no signal
#   print_module_test.sh PROGRAM CUPS_HARNESS ATSPI_DRIVER OUTPUT_DIR   (under an X server)
set -euo pipefail
program=$1 harness=$2 atspi=$3 out=$(realpath -m "$4")
app=$(basename "$program")
module=$(dirname "$program")/reportprint-print.so
shared=$(dirname "$program")/libreportprint-shared.so
rm -rf "$out"
mkdir -p "$out"

source "$(dirname "$0")/bus_cases.sh"
case_name=linked
# needed ELF: the libraries its dynamic section names, one a line.
needed() { LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
print_libraries='^lib(cups|Qt6PrintSupport|deflate|gnutls)\.so'

needed "$program" >"$out/program-needed.txt"
! grep -Eq "$print_libraries" "$out/program-needed.txt" ||
    fail "the program links $(grep -E "$print_libraries" "$out/program-needed.txt" | tr '\n' ' ')"
[ "$(needed "$module" | grep -Ec '^lib(cups|Qt6PrintSupport)\.so')" -eq 2 ] ||
    fail "the module does not link libcups and Qt PrintSupport: $(needed "$module" | tr '\n' ' ')"
echo "linked: the program needs none of the print libraries; its module needs libcups and Qt PrintSupport"

queue_and_bus
mapped() { grep -qF "/$1" "/proc/$pid/maps"; }

case_name=loaded
start C.UTF-8
wait_for "mapped reportprint-print.so" 20 || fail "the module was not loaded after the start"
mapped libcups.so || fail "libcups did not come with the module"
psinter OK
stop
echo "loaded: the module and libcups came after the start, before any command; Psinter printed"

# without MODULE_FILE: a copy of the program beside MODULE_FILE (none when empty).
without() {
    rm -rf "$out/$case_name-copy"
    mkdir -p "$out/$case_name-copy"
    cp "$program" "$shared" "$out/$case_name-copy/"
    [ -z "$1" ] || cp "$1" "$out/$case_name-copy/reportprint-print.so"
    start C.UTF-8 "$out/$case_name-copy/$app"
    drive press Psinter || fail "could not press Psinter"
    message=$(drive message 30) || fail "no message after Psinter"
    [[ "$message" == "인쇄 기능을 불러올 수 없습니다: "?* ]] || fail "Psinter said '$message'"
    drive answer OK || fail "the message box has no button OK"
    kill -0 "$pid" 2>/dev/null || fail "the program ended after the message"
    mapped libcups.so && fail "libcups was loaded without the module"
    drive press Button2 || fail "could not press Button2 after the message"
    wait_for "xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png" ||
        fail "Button2 put no page on the clipboard"
    stop
    echo "$case_name: '$message'; the program went on (Button2 worked) and ended with status 0"
}
case_name=missing
without ""
case_name=broken
printf 'not a library\n' >"$out/not-a-library"
without "$out/not-a-library"
case_name=cut
# Cut inside what the loader maps: the module's code alone is larger than 64 KiB
# (what lies past it, symbols and debugging data, the loader never reads).
head -c $((64 << 10)) "$module" >"$out/cut-short.so"
without "$out/cut-short.so"
[[ "$message" == *"cut short"* ]] || fail "the message for a module cut short does not say so: '$message'"

case_name=shared
# runpath ELF: its RUNPATH, as readelf shows it.
runpath() { LC_ALL=C readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
for file in "$program" "$module"; do
    needed "$file" | grep -qx libreportprint-shared.so || fail "$(basename "$file") does not link libreportprint-shared.so"
    [[ "$(runpath "$file")" == '$ORIGIN'* ]] || fail "$(basename "$file") finds its libraries through '$(runpath "$file")'"
done
rm -rf "$out/shared-copy"
mkdir -p "$out/shared-copy"
cp "$program" "$module" "$out/shared-copy/"
status=0
"$out/shared-copy/$app" --version >"$out/shared.log" 2>&1 || status=$?
[ "$status" -gt 0 ] && [ "$status" -lt 128 ] || fail "without its shared library the program ended with status $status"
grep -q 'libreportprint-shared\.so' "$out/shared.log" || fail "the loader did not name the missing library"
echo "shared: both link libreportprint-shared.so through \$ORIGIN; without it the program does not start (status $status, the loader names it)"
