#!/usr/bin/env bash
# A script with stages (scripts/setup.sh) that fails says in one line on
# stderr which stage failed and which did not run, and keeps its exit status;
# one that passes says nothing of stages. Either way, what it asked to run at
# the end runs, after that line.
#   stages_test.sh SETUP_SH OUTPUT_DIR
set -euo pipefail
setup=$(realpath "$1") out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

# check NAME STATUS EXPECTED_STDERR COMMAND_OF_STAGE_TWO COMMAND_OF_STAGE_FOUR
check() {
    local name=$1 expected_status=$2 expected=$3 status=0
    cat >"$out/$name.sh" <<SCRIPT
set -euo pipefail
. "$setup"
stages "one" "stage two" "three" "four"
at_exit 'echo ended >&2'
stage "one"
true
stage "stage two"
$4
stage "three"
true
stage "four"
$5
SCRIPT
    bash "$out/$name.sh" >"$out/$name.out" 2>"$out/$name.err" || status=$?
    [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status, not $expected_status"
    [ "$(cat "$out/$name.err")" = "$expected" ] || fail "$name: said \"$(cat "$out/$name.err")\", not \"$expected\""
    echo "$name: ${expected//$'\n'/ | } (status $status)"
}

check passes 0 "ended" true true
check middle 1 $'reportprint: stage "stage two" failed (status 1); not run: three, four\nended' false true
check inside-a-function 8 $'reportprint: stage "stage two" failed (status 8); not run: three, four\nended' \
    'f() { exit 8; }; f' true
check last 3 $'reportprint: stage "four" failed (status 3)\nended' true 'exit 3'
