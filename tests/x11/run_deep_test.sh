#!/usr/bin/env bash
# ./run from a checkout at a path of 200 characters or more, as a deep folder is,
# or (odd) at a path with every character a folder name may hold that a
# build tool takes for markup (spaces, &, #, brackets, ', $ and letters
# beyond ASCII): it builds, starts the try-out printer and the program; Return
# on "Psinter" leaves a page in printed/; closing the window ends ./run with
# status 0 and stops everything it started. Runs on an X server of its own
# (on_xvfb.sh).
#   run_deep_test.sh SOURCE_DIR MAP_WATCHER OUTPUT_DIR [odd]
set -euo pipefail
source=$1 watcher=$2 out=$(realpath -m "$3") kind=${4:-deep}
rm -rf "$out"
# At least 200 characters, inside OUTPUT_DIR however deep that is already.
deep=$out
if [ "$kind" = odd ]; then
    deep="$deep/Ärzte & Co (2027)/it's \$HOME/report print #1"
else
    while [ ${#deep} -lt 190 ]; do deep=$deep/a-deep-checkout-folder; done
    deep=$deep/reportprint
fi
mkdir -p "$deep"
source "$source/scripts/setup.sh"
copy_checkout "$source" "$deep"
# The plain link such a checkout builds through, in a cache folder of the
# test's own.
cache=$(mktemp -d /tmp/reportprint-cache.XXXXXX)
export XDG_CACHE_HOME=$cache

fail() { echo "FAIL: $*"; tail -n 30 "$out/run.log"; exit 1; }
source "$source/tests/x11/windows.sh"

# A machine with no printer, even where the system has some: a print service
# that is not there. No runtime folder either, as under su or sudo.
env -u XDG_RUNTIME_DIR CUPS_SERVER="$out/no-service.sock" REPORTPRINT_NO_INSTALL=1 \
    setsid "$deep/run" >"$out/run.log" 2>&1 &
run_pid=$!
trap 'kill -- -$run_pid 2>/dev/null || true; rm -rf "$cache"' EXIT
wait_for "window_of Form2 >/dev/null" 540 || fail "no control window from ./run (path of ${#deep} characters)"
wait_for "painted Form2" || fail "the control window was not drawn"
started=$(for file in "$deep"/build-run/tryout/*.pid "$deep"/build-run/tryout/cups/cupsd.pid; do cut -d' ' -f1 "$file"; done)
[ "$(echo "$started" | wc -w)" -eq 4 ] || fail "not the four processes of the try-out printer: $started"
grep -q "each page lands as a PDF of its own in $deep/printed/" "$out/run.log" || fail "./run did not name the folder of the pages"
# The program's runtime folder: one of its own, closed to others.
program=$(pgrep -P "$run_pid" -x reportprint) || fail "no program started by ./run"
runtime=$(tr '\0' '\n' <"/proc/$program/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
[ -n "$runtime" ] || fail "./run gave the program no XDG_RUNTIME_DIR"
[ "$(stat -c '%a %u' "$runtime")" = "700 $(id -u)" ] || fail "runtime folder $runtime: $(stat -c '%a %U' "$runtime")"

xdotool windowfocus --sync "$(window_of Form2)" key Return # "Psinter" has the focus
wait_for "window_of reportprint >/dev/null" || fail "no message after Return"
xdotool windowfocus --sync "$(window_of reportprint)" key Return
page_printed() { compgen -G "$deep/printed/*.pdf" >/dev/null; }
wait_for page_printed || fail "no page in printed/"
pdfinfo "$deep"/printed/*.pdf >/dev/null || fail "the page is not a whole PDF"

"$watcher" close Form2 || fail "no window Form2 to close"
status=0
timeout 60 tail -s 0.2 --pid="$run_pid" -f /dev/null || fail "./run did not end after its window closed"
wait "$run_pid" || status=$?
[ "$status" -eq 0 ] || fail "./run ended with status $status"
# Gone, or only waiting to be reaped.
alive() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) && [ "$(cut -d' ' -f1 <<<"${stat##*) }")" != Z ]; }
for process in $started; do
    ! alive "$process" || fail "process $process ($(cat /proc/"$process"/comm)) that ./run started still runs"
done
[ ! -e "$runtime" ] || fail "./run left the runtime folder $runtime"
! grep -n "XDG_RUNTIME_DIR\|QStandardPaths" "$out/run.log" || fail "the toolkit warned about its runtime folder"
# A copy without the checkout's history says so.
[ "$("$deep/build-run/reportprint" --version)" = "reportprint 0+unknown" ] ||
    fail "the copy's program says it is $("$deep/build-run/reportprint" --version), not 0+unknown"
trap - EXIT
rm -rf "$cache"
echo "./run from a ${#deep}-character path ($deep): built, printed $(ls "$deep"/printed | head -1), ended with status 0"
