#!/usr/bin/env bash
# The private scheduler where users' checkouts are: a 200-character path, a
# folder closed to others (root's home), a normal user whose PATH lacks
# /usr/sbin; and a start that fails says why and leaves nothing running.
#   harness_test.sh HARNESS OUTPUT_DIR
set -euo pipefail
harness=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
echo "a page" >"$out/page.txt"
chmod 755 "$out"
chmod 644 "$out/page.txt"

fail() { echo "FAIL: $*"; exit 1; }
started=()
trap 'for d in "${started[@]}"; do "$harness" stop "$d" 2>/dev/null || true; done' EXIT

# Runs COMMAND... as USER (or as ourselves when USER is empty) with a bare PATH.
as() {
    local user=$1
    shift
    if [ -n "$user" ]; then
        # The run's mark stays, so that ./test can end what is left of it.
        runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME=/nonexistent \
            ${REPORTPRINT_RUNS:+REPORTPRINT_RUNS="$REPORTPRINT_RUNS"} "$@"
    else
        env PATH=/usr/bin:/bin "$@"
    fi
}

# case NAME DIR [USER]: starts a scheduler in DIR, prints a page, stops it.
check() {
    local name=$1 dir=$2 user=${3:-} server short pid
    started+=("$dir")
    as "$user" "$harness" start "$dir" tryq >"$out/$name.log" 2>&1 || { cat "$out/$name.log"; fail "$name: did not start"; }
    server=$(cat "$dir/server")
    short=$(cat "$dir/short")
    pid=$(cat "$dir/cupsd.pid")
    [ ${#server} -lt 108 ] || fail "$name: socket path of ${#server} bytes"
    [ -s "$dir/printcap" ] || fail "$name: the printcap is not in the scheduler's folder"
    as "$user" env CUPS_SERVER="$server" lp -d tryq "$out/page.txt" >/dev/null
    for _ in $(seq 100); do
        [ -n "$(as "$user" env CUPS_SERVER="$server" lpstat -W completed -o tryq)" ] && break
        sleep 0.2
    done
    [ -s "$dir/out/tryq.pdf" ] || { tail "$dir/log/error_log"; fail "$name: the job printed nothing"; }
    as "$user" "$harness" stop "$dir"
    ! kill -0 "$pid" 2>/dev/null || fail "$name: the scheduler still runs after stop"
    [ ! -e "$short" ] || fail "$name: $short left behind"
    echo "$name: printed, stopped, nothing left"
}

deep=$out/$(printf 'deep-checkout-folder-%.0s' $(seq 9))
deep=${deep:0:200}
check deep-path "$deep/build/printer"

if [ "$(id -u)" -eq 0 ]; then
    mkdir -p -m 700 "$out/closed-home"
    check closed-home "$out/closed-home/checkout/build/printer"

    mkdir -p "$out/user"
    chown nobody "$out/user"
    # Only where this checkout is open to other users.
    if runuser -u nobody -- test -x "$harness" -a -w "$out/user"; then
        check normal-user "$out/user/checkout/printer" nobody
    else
        echo "normal-user: skipped, the checkout is closed to other users"
    fi
fi

# lpadmin refuses a queue name with a space: the start fails on its own.
status=0
"$harness" start "$out/failing" "bad name" >"$out/failing.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a failed start reported success"
grep -q "could not add bad name" "$out/failing.log" || { cat "$out/failing.log"; fail "the failure is not said"; }
grep -q "last lines of .*error_log" "$out/failing.log" || { cat "$out/failing.log"; fail "the scheduler's log is not shown"; }
[ ! -f "$out/failing/cupsd.pid" ] || fail "the pid file is left"
status=0
pgrep -f "cupsd -f -c $out/failing/" >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "the scheduler of a failed start still runs (pgrep: $status)"
echo "failed start: said with the scheduler's log, nothing left running"
