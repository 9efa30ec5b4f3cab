#!/usr/bin/env bash
# Started where no display can be reached, the program says so in one line of
# its own and ends with a non-zero status.
#   no_display_test.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1 out=$2
mkdir -p "$out"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

fail() { echo "FAIL: $*"; cat "$out/output.txt"; exit 1; }

# case NAME EXPECTED ENV...: the one line must contain EXPECTED.
check() {
    local name=$1 expected=$2 status=0
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" "$@" \
        timeout 20 "$program" >"$out/output.txt" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "$name: exit status 0"
    [ "$status" -ne 124 ] || fail "$name: still running after 20 s"
    [ "$status" -lt 128 ] || fail "$name: ended by signal $((status - 128))"
    [ "$(wc -l <"$out/output.txt")" -eq 1 ] || fail "$name: more than one line"
    grep -q "^reportprint: no display to show the window on ($expected" "$out/output.txt" || fail "$name: not the program's line"
    echo "$name: $(cat "$out/output.txt") (status $status)"
}

check unset "neither DISPLAY nor WAYLAND_DISPLAY is set"
check unreachable-x11 "could not connect to display :4711" DISPLAY=:4711
check unreachable-wayland "" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-none
