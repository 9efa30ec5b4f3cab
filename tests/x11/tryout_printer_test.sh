#!/usr/bin/env bash
# The try-out printer of ./run with the real program on an X server of its
# own: two clicks on "Psinter" leave two PDFs of one page each, on the
# system's paper (A4 from a papersize file), named so that they sort by time.
# Then the printer is stopped and started again, as a second ./run does, on
# Letter (PAPERSIZE): the two pages are still there and a third print adds a
# third on Letter. Every process the printer started is gone after each stop.
#   tryout_printer_test.sh PROGRAM MAP_WATCHER TRYOUT_PRINTER OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 tryout=$3 out=$(realpath -m "$4")
rm -rf "$out"
mkdir -p "$out"
state=$out/state
printed=$out/printed

"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
pid=""
cleanup() {
    kill "$watcher_pid" 2>/dev/null || true
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    "$tryout" stop "$state"
}
trap cleanup EXIT
source "$(dirname "$0")/windows.sh"
fail() {
    echo "FAIL: $*"
    shot failed
    ls -l "$printed" 2>/dev/null || true
    for page in "$printed"/*.pdf; do pdfinfo "$page" | grep 'Page size' || true; done
    echo "--- the queue"
    CUPS_SERVER=$(cat "$state/cups/server" 2>/dev/null) lpoptions -p tryout 2>&1 || true
    grep -H '^\*DefaultPageSize' "$state"/cups/etc/ppd/*.ppd || true
    for control in "$state"/cups/spool/c*; do
        [ -f "$control" ] && { echo "$control:"; strings -n 4 "$control" | grep -iE -A1 'media|PageSize' | tr '\n' ' '; echo; }
    done
    for log in "$state"/*.log "$state/cups/log/error_log"; do
        [ -s "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
    done
    exit 1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
maps() { grep -c '^mapped ' "$out/maps.log" || true; }
pages() { find "$printed" -maxdepth 1 -name '*.pdf' | wc -l; }
# The pages in name order, one per line.
names() { find "$printed" -maxdepth 1 -name '*.pdf' -printf '%f\n' | LC_ALL=C sort; }
answer() {
    local window
    window=$(xdotool search --name "$1" | tail -n 1)
    xdotool windowfocus --sync "$window" key --clearmodifiers Return
}

# start: the printer as ./run starts it; it names the folder, and nothing else.
pids=""
start() {
    local t0 said
    t0=$(now)
    said=$("$tryout" start "$state" "$printed") || fail "the try-out printer did not start"
    echo "try-out printer started in $(since "$t0") s"
    [ "$said" = "$printed" ] || fail "start said '$said', not the folder $printed"
    pids=$(for file in "$state"/*.pid "$state/cups/cupsd.pid"; do cut -d' ' -f1 "$file"; done)
    [ "$(echo "$pids" | wc -w)" -eq 4 ] || fail "not four processes: $pids"
}
stop() {
    "$tryout" stop "$state"
    local p stat
    for p in $pids; do
        # A zombie has ended; it waits only for its parent to collect it.
        stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
        [ "$(cut -c1 <<<"${stat##*) }")" = Z ] || fail "process $p ($(ps -o comm= -p "$p")) still runs after stop"
    done
}
# run_program: starts the program on the try-out queue and waits for its window.
run_program() {
    CUPS_SERVER=$(cat "$state/cups/server") "$program" >>"$out/program.log" 2>&1 &
    pid=$!
    wait_for "[ \$(grep -c '^mapped Form2 ' '$out/maps.log') -ge $1 ]" || fail "the control window did not appear"
    sleep 0.5
}
end_program() {
    "$watcher" close Form2 || fail "no window Form2 to close"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
# print_page: clicks "Psinter", answers its message and waits for one more
# page; new_page is then its file name.
new_page=""
print_page() {
    local before maps_before t0
    before=$(pages)
    names >"$out/before"
    maps_before=$(maps)
    t0=$(now)
    # "Psinter", at its place in the control window (as Unit2.ui has it).
    click_in Form2 317 108 || fail "no control window to click"
    wait_for "[ \$(maps) -gt $maps_before ]" || fail "no message after Psinter"
    answer '^reportprint$'
    wait_for "[ \$(pages) -gt $before ]" 30 || fail "no page arrived in $printed"
    echo "page $((before + 1)) arrived $(since "$t0") s after the click"
    sleep 0.5 # anything more than one page per print shows up here
    [ "$(pages)" -eq $((before + 1)) ] || fail "one print left $(($(pages) - before)) pages"
    new_page=$(names | comm -13 "$out/before" -)
}
# check_page FILE WIDTH HEIGHT: a whole PDF of one page of that size in points,
# holding the program's 832 x 1000 page image.
check_page() {
    local file=$printed/$1 info width height
    info=$(pdfinfo "$file" 2>&1) || fail "$1 is not a whole PDF: $info"
    grep -qx 'Pages: *1' <<<"$info" || fail "$1 has not one page: $info"
    read -r width height < <(sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p' <<<"$info")
    [ "$(printf '%.0f x %.0f' "$width" "$height")" = "$2 x $3" ] || fail "$1 is $width x $height pt, not $2 x $3"
    pdfimages -list "$file" | grep -Eq '^ +1 +[0-9]+ +image +832 +1000 ' || fail "$1 does not hold the 832 x 1000 page"
    [[ $1 =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.[0-9]{3}Z\.pdf$ ]] || fail "$1 is not named by its time"
}
# in_order FIRST SECOND: the first arrived before the second, and sorts before it.
in_order() {
    [[ $1 < $2 ]] || fail "$1 does not sort before $2"
    [ "$printed/$1" -ot "$printed/$2" ] || fail "$1 did not arrive before $2"
}

wait_for "grep -q ready '$out/maps.log'"

# A4 from a papersize file, as /etc/papersize says it on an A4 machine.
echo a4 >"$out/papersize"
export PAPERCONF=$out/papersize
unset PAPERSIZE
start
run_program 1
print_page
first=$new_page
sleep 0.01 # the names have milliseconds
print_page
second=$new_page
shot two-pages
end_program
check_page "$first" 595 842
check_page "$second" 595 842
in_order "$first" "$second"
sums=$(cd "$printed" && md5sum "$first" "$second")

# Again, as the next ./run, on Letter.
stop
export PAPERSIZE=letter
start
[ "$(pages)" -eq 2 ] || fail "starting again left $(pages) pages, not the two"
(cd "$printed" && md5sum -c --quiet <<<"$sums") || fail "starting again changed the pages"
run_program 2
print_page
third=$new_page
end_program
check_page "$third" 612 792
in_order "$second" "$third"
[ "$(names)" = "$(printf '%s\n' "$first" "$second" "$third")" ] || fail "the pages are not these three: $(names)"
(cd "$printed" && md5sum -c --quiet <<<"$sums") || fail "the third print changed the first two"
stop
echo "try-out printer: three prints, three PDFs in time order, kept across a restart; A4, then Letter"
