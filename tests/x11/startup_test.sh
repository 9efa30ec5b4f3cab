#!/usr/bin/env bash
# Starts the real program on an X server of its own, checks that only the
# control window is ever mapped, then closes it and expects exit status 0.
#   startup_test.sh PROGRAM MAP_WATCHER OUTPUT_DIR
set -euo pipefail
program=$1 watcher=$2 out=$3
mkdir -p "$out"
rm -f "$out"/*

"$watcher" watch >"$out/maps.log" &
watcher_pid=$!
trap 'kill $watcher_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q ready "$out/maps.log" && break; sleep 0.05; done

"$program" >"$out/program.log" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q '^mapped Form2 ' "$out/maps.log" && break; sleep 0.05; done
sleep 1 # anything mapped late at start-up shows up here too
import -window root "$out/started.png" 2>/dev/null || true

fail() { echo "FAIL: $*"; cat "$out/maps.log"; exit 1; }
grep -q '^mapped Form2 ' "$out/maps.log" || fail "the control window was not mapped"
if grep -q '^mapped Form1 ' "$out/maps.log"; then fail "the report window was mapped"; fi

"$watcher" close Form2 || fail "no window Form2 to close"
status=0
timeout 20 tail --pid=$pid -f /dev/null || fail "the program did not end after its window closed"
wait $pid || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
if grep -q '^mapped Form1 ' "$out/maps.log"; then fail "the report window was mapped"; fi
echo "start-up: only Form2 mapped; closing it ended the program with status 0"
