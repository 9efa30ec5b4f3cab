#!/usr/bin/env bash
# A try-out printer for a machine with no printer: CUPS's IPP Everywhere
# printer simulator (ippeveprinter) on the loopback, added as the default
# driverless queue "tryout" of a private scheduler (cups-harness.sh). Every
# job it receives is kept in PRINTED_DIR as a PDF of its own, named by the
# UTC time it arrived (2026-12-18_16-40-05.123Z.pdf), so the names sort by
# time; PRINTED_DIR is never emptied.
#   tryout-printer.sh start STATE_DIR PRINTED_DIR   prints the folder's path
#   tryout-printer.sh stop STATE_DIR                stops what start started
#   tryout-printer.sh start STATE_DIR PRINTED_DIR --announced NAME [--announced NAME2 ...]
#       a printer named NAME that announces itself as a network printer does
#       (DNS-SD, on the private bus only: clients and the scheduler find it with
#       DBUS_SYSTEM_BUS_ADDRESS set to the first line of STATE_DIR/dbus.address),
#       and a scheduler with no queue at all. Each further NAME is a printer
#       of its own: the Nth keeps its pages in PRINTED_DIR-N and its process id
#       in STATE_DIR/printerN.pid (the first's in PRINTED_DIR, printer.pid).
# Clients reach the queue with CUPS_SERVER set to what STATE_DIR/cups/server
# holds. The printer's default paper is the system's: PAPERSIZE, else the file
# PAPERCONF or /etc/papersize names, else A4.
set -euo pipefail
# ippeveprinter, cupsd and lpadmin are not on a normal user's PATH on Debian.
export PATH=$PATH:/usr/sbin:/sbin
here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: $0 start STATE_DIR PRINTED_DIR | stop STATE_DIR" >&2
    exit 2
}
[ $# -ge 2 ] || usage
action=$1
state=$(realpath -m "$2")

# running PID: the process is there and not only waiting to be reaped (an
# ended process can stay a zombie for seconds when its parent is gone).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [ "$(cut -c1 <<<"${stat##*) }")" != Z ]
}
# started_at PID: when the process started (clock ticks since boot).
started_at() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) && cut -d' ' -f20 <<<"${stat##*) }"; }
# remember NAME PID: STATE_DIR/NAME.pid holds the id and the start time.
remember() { echo "$2 $(started_at "$2")" >"$state/$1.pid"; }
# stop_pid NAME COMMAND: ends the process STATE_DIR/NAME.pid names, if it is
# still that one: same start time, running COMMAND (after a restart the id may
# be another's, the desktop's own dbus-daemon say).
stop_pid() {
    local file=$state/$1.pid pid since
    [ -f "$file" ] || return 0
    read -r pid since <"$file" || true
    if [ -n "$pid" ] && [ "$(started_at "$pid")" = "$since" ] &&
        tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -- "$2" && kill "$pid" 2>/dev/null; then
        for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$file"
}
stop() {
    if [ -s "$state/cups/server" ]; then
        # Pages still on their way get to the printer before it goes; for at
        # most 10 seconds, as a job held for ever never leaves.
        for _ in $(seq 100); do
            [ -n "$(CUPS_SERVER=$(cat "$state/cups/server") LC_ALL=C lpstat -o 2>/dev/null)" ] || break
            sleep 0.1
        done
        "$here/cups-harness.sh" stop "$state/cups"
    fi
    for file in "$state"/printer*.pid; do
        [ -e "$file" ] || continue
        file=${file##*/}
        stop_pid "${file%.pid}" ippeveprinter
    done
    stop_pid dns-sd dns-sd-standin
    stop_pid dbus dbus-daemon
}

case "$action" in
stop)
    stop
    exit 0
    ;;
start) [ $# -ge 3 ] || usage ;;
*) usage ;;
esac
printed=$(realpath -m "$3")
shift 3
names=()
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] && [ "$1" = --announced ] && [ -n "$2" ] || usage
    names+=("$2")
    shift 2
done
announced=${names[0]:-}

# Whatever fails or is interrupted from here on leaves nothing running.
started=""
trap '[ -n "$started" ] || stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
    echo "tryout-printer: $*" >&2
    for log in "$state"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

stop
rm -rf "$state"
mkdir -p "$state" "$printed"

# The system's paper, as libpaper finds it; the printer knows these three.
paper=${PAPERSIZE:-}
if [ -z "$paper" ]; then
    conf=${PAPERCONF:-/etc/papersize}
    [ ! -r "$conf" ] || paper=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$conf" | grep -m1 . || true)
fi
case "${paper,,}" in
letter) media=na_letter_8.5x11in size="x-dimension=21590 y-dimension=27940" ;;
legal) media=na_legal_8.5x14in size="x-dimension=21590 y-dimension=35560" ;;
*) media=iso_a4_210x297mm size="x-dimension=21000 y-dimension=29700" ;;
esac

# ippeveprinter registers with DNS-SD, through D-Bus, before it listens: a
# private bus and a stand-in that announces nothing.
dbus-daemon --session --nofork --print-address=3 3>"$state/dbus.address" >"$state/dbus.log" 2>&1 &
remember dbus $!
for _ in $(seq 100); do [ -s "$state/dbus.address" ] && break; sleep 0.05; done
[ -s "$state/dbus.address" ] || fail "the private D-Bus bus did not start"
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$state/dbus.address")
export DBUS_SYSTEM_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS
"$here/dns-sd-standin.py" ${announced:+--announce} >"$state/dns-sd.log" 2>&1 &
remember dns-sd $!
for _ in $(seq 100); do grep -q '^ready' "$state/dns-sd.log" && break; sleep 0.05; done
grep -q '^ready' "$state/dns-sd.log" || fail "the DNS-SD stand-in did not start"

# A free port on the loopback: ippeveprinter ends at once when its port is
# taken, and the printer that answers must be this one (by its name).
# start_printer N NAME PRINTED: the Nth printer (1: the first); prints its port.
start_printer() {
    local id=printer name=$2 port="" try
    [ "$1" = 1 ] || id=printer$1
    mkdir -p "$state/spool$1" "$state/keys$1" "$3"
    for _ in $(seq 10); do
        try=$((20000 + RANDOM % 10000))
        # Its TLS key and certificate in a folder of its own: by default, as root,
        # CUPS 2.4.10's simulator writes them into the system's /etc/cups/ssl.
        TRYOUT_PRINTED_DIR=$3 ippeveprinter -n localhost -p "$try" -d "$state/spool$1" -K "$state/keys$1" -k \
            -f application/pdf -c "$here/tryout-keep.sh" "$name" >"$state/$id.log" 2>&1 &
        remember "$id" $!
        for _ in $(seq 100); do
            running "$(cut -d' ' -f1 "$state/$id.pid")" || break
            if LC_ALL=C ipptool -tv "ipp://127.0.0.1:$try/ipp/print" get-printer-attributes.test 2>/dev/null |
                grep -qF "printer-name (nameWithoutLanguage) = $name"; then
                port=$try
                break
            fi
            sleep 0.05
        done
        [ -z "$port" ] || break
        stop_pid "$id" ippeveprinter
    done
    [ -n "$port" ] || fail "ippeveprinter did not start"
    echo "$port"
}
port=$(start_printer 1 "${announced:-tryout-$$}" "$printed")
echo "$port" >"$state/port"
for ((n = 2; n <= ${#names[@]}; n++)); do
    start_printer "$n" "${names[n - 1]}" "$printed-$n" >"$state/port$n"
done

"$here/cups-harness.sh" start "$state/cups" >"$state/cups-harness.log" 2>&1 || fail "the private scheduler did not start"
CUPS_SERVER=$(cat "$state/cups/server")
export CUPS_SERVER
if [ -n "$announced" ]; then
    # The printer commits its DNS-SD registration on a thread of its own,
    # possibly after it answers: until the stand-in has it, nothing finds the
    # printer (and a printer stopped before then is never announced).
    announces() { grep '^registered: ' "$state/dns-sd.log" | grep -qF "$1._ipp._tcp"; }
    for name in "${names[@]}"; do
        for _ in $(seq 200); do announces "$name" && break; sleep 0.05; done
        announces "$name" || fail "the printer $name did not announce itself"
    done
    started=yes
    echo "$printed"
    exit 0
fi
lpadmin -p tryout -E -v "ipp://127.0.0.1:$port/ipp/print" -m everywhere >"$state/lpadmin.log" 2>&1 ||
    fail "the queue could not be added"
lpadmin -d tryout >>"$state/lpadmin.log" 2>&1 || fail "the queue could not be made the default"
# The simulator always says Letter is loaded; the queue's default paper,
# which the program lays its page out on, is the system's. lpadmin sets it in
# the queue's description, which the scheduler may save a moment after it
# answered: until the queue says that paper, again.
queue="ipp://${CUPS_SERVER//\//%2F}/printers/tryout"
for _ in $(seq 50); do
    lpadmin -p tryout -o media="$media" >>"$state/lpadmin.log" 2>&1 || fail "the queue's paper could not be set"
    LC_ALL=C ipptool -tv "$queue" get-printer-attributes.test >"$state/queue.txt" 2>&1 || true
    grep -q "media-col-default (collection) = {media-size={$size}" "$state/queue.txt" && break
    sleep 0.1
done
grep -q "media-col-default (collection) = {media-size={$size}" "$state/queue.txt" || fail "the queue's paper is not $media"
started=yes
echo "$printed"
