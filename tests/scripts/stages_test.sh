#!/usr/bin/env bash
# A script with stages (scripts/setup.sh) that fails says in one line on
# stderr, naming the release, which stage failed and which did not run, and
# keeps its exit status; one that passes says nothing of stages. Either way,
# what it asked to run at the end runs, after that line, and nothing it
# started is left running, not even a daemon that left its process group.
# REPORTPRINT_STAGES runs only the stages it names, and the first and last.
#   stages_test.sh SETUP_SH OUTPUT_DIR
set -euo pipefail
setup=$(realpath -s "$1") out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
# The stages this test's scripts run are its own, whatever ./test was told.
unset REPORTPRINT_STAGES
# Testing has no VERSION_ID yet: it is named by its codename.
# shellcheck disable=SC1091
release=$(. /etc/os-release && echo "Debian ${VERSION_ID:-$VERSION_CODENAME}")

# check NAME STATUS EXPECTED_STDERR COMMAND_OF_STAGE_TWO COMMAND_OF_STAGE_FOUR [STAGES]
# Each stage that runs writes its name to NAME.ran.
check() {
    local name=$1 expected_status=$2 expected=$3 status=0
    cat >"$out/$name.sh" <<SCRIPT
set -euo pipefail
. "$setup"
stages "one" "stage two" "three" "four" "five"
at_exit 'echo ended >&2'
stage "one"
echo one >>"$out/$name.ran"
if stage "stage two"; then
    echo stage two >>"$out/$name.ran"
    $4
fi
if stage "three"; then
    echo three >>"$out/$name.ran"
fi
if stage "four"; then
    echo four >>"$out/$name.ran"
    $5
fi
stage "five"
echo five >>"$out/$name.ran"
SCRIPT
    REPORTPRINT_STAGES=${6:-} bash "$out/$name.sh" >"$out/$name.out" 2>"$out/$name.err" || status=$?
    [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status, not $expected_status"
    [ "$(cat "$out/$name.err")" = "$expected" ] || fail "$name: said \"$(cat "$out/$name.err")\", not \"$expected\""
    echo "$name: ${expected//$'\n'/ | } (status $status); ran: $(paste -sd, "$out/$name.ran" 2>/dev/null)"
}
ran() { [ "$(paste -sd, "$out/$1.ran" 2>/dev/null)" = "$2" ] || fail "$1: ran $(paste -sd, "$out/$1.ran"), not $2"; }

check passes 0 "ended" true true
ran passes "one,stage two,three,four,five"
check middle 1 "reportprint: $release: stage \"stage two\" failed (status 1); not run: three, four, five"$'\nended' false true
ran middle "one,stage two"
check inside-a-function 8 "reportprint: $release: stage \"stage two\" failed (status 8); not run: three, four, five"$'\nended' \
    'f() { exit 8; }; f' true
check last 3 "reportprint: $release: stage \"four\" failed (status 3); not run: five"$'\nended' true 'exit 3'

# Only the stages named, with the first and the last.
check chosen 0 "ended" true true "four"
ran chosen "one,four,five"
check chosen-fails 3 "reportprint: $release: stage \"stage two\" failed (status 3); not run: four, five"$'\nended' \
    'exit 3' true "stage two,four"
ran chosen-fails "one,stage two"
check unknown 2 "reportprint: REPORTPRINT_STAGES names no stage \"tree\"; the stages: one,stage two,three,four,five" \
    true true "stage two,tree"
[ ! -e "$out/unknown.ran" ] || fail "unknown: a stage ran though REPORTPRINT_STAGES named one there is not"

# Daemons (each in a session of its own, its parent gone, its output closed;
# one ignores SIGTERM) started in a stage that then fails: ended at the end.
# shellcheck disable=SC2317
end_daemons() {
    local file
    for file in "$out/daemon.pid" "$out/stubborn.pid"; do
        [ ! -s "$file" ] || kill -KILL "$(cat "$file")" 2>/dev/null || true
    done
}
trap end_daemons EXIT
cat >"$out/daemons.sh" <<SCRIPT
set -euo pipefail
. "$setup"
stages "one" "two"
stage "one"
setsid sh -c 'echo \$\$ >"$out/daemon.pid"; exec sleep 600' </dev/null >/dev/null 2>&1 &
setsid sh -c 'trap "" TERM; echo \$\$ >"$out/stubborn.pid"; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &
while [ ! -s "$out/daemon.pid" ] || [ ! -s "$out/stubborn.pid" ]; do sleep 0.1; done
exit 5
SCRIPT
status=0
bash "$out/daemons.sh" >"$out/daemons.out" 2>"$out/daemons.err" || status=$?
[ "$status" -eq 5 ] || fail "daemons: exit status $status, not 5"
for file in daemon stubborn; do
    pid=$(cat "$out/$file.pid")
    # A zombie has ended; only its new parent has not yet collected it.
    if [ -e "/proc/$pid" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then
        fail "daemons: the $file (pid $pid) still runs after the script ended"
    fi
    grep -q "^reportprint: ending what the run left running: .*\[$pid\]" "$out/daemons.err" ||
        fail "daemons: the $file (pid $pid) was not named: $(cat "$out/daemons.err")"
done
echo "daemons: $(grep ending "$out/daemons.err")"

# A run told to end (SIGTERM) while a stage's command runs ends at once, and
# so does what it started.
rm -f "$out/daemon.pid"
cat >"$out/told.sh" <<SCRIPT
set -euo pipefail
. "$setup"
stages "one" "two"
stage "one"
setsid sh -c 'echo \$\$ >"$out/daemon.pid"; exec sleep 600' </dev/null >/dev/null 2>&1 &
sleep 600
SCRIPT
bash "$out/told.sh" >"$out/told.out" 2>"$out/told.err" &
told=$!
while [ ! -s "$out/daemon.pid" ]; do sleep 0.1; done
kill -TERM "$told"
status=0
wait "$told" || status=$?
[ "$status" -eq 143 ] || fail "told: exit status $status, not 143"
pid=$(cat "$out/daemon.pid")
if [ -e "/proc/$pid" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then
    fail "told: the daemon (pid $pid) still runs after the script was told to end"
fi
echo "told: $(grep ending "$out/told.err")"
