#!/usr/bin/env bash
# A private CUPS scheduler for the tests and the try-out printer: configuration,
# spool, logs and output in one folder, its socket in a short one under /tmp;
# nothing of the system's own CUPS is touched.
#   cups-harness.sh start DIR [--login] [--failing-backend] [QUEUE...]
#                                          start it with PDF queues (the first is the default);
#                                          --login: also on a loopback TCP port where jobs
#                                          need a login (see login_*); --failing-backend:
#                                          see own_backends
#   cups-harness.sh stop DIR [keep-address] stop it by its process id; with
#                                          keep-address the next start listens
#                                          on the same socket path
# Clients reach it with CUPS_SERVER set to the socket path that DIR/server holds.
# Whatever fails is said on stderr with the scheduler's log, and what was
# started is stopped.
# Each queue NAME writes its last job to DIR/out/NAME.pdf.
set -Eeuo pipefail
# cupsd and lpadmin are not on a normal user's PATH on Debian.
export PATH=$PATH:/usr/sbin:/sbin
action=$1
# Absolute, but not resolved: DIR itself may be a link (see below).
dir=$(realpath -m "$(dirname "$2")")/$(basename "$2")
shift 2
say() { echo "cups-harness: $*" >&2; }

# The folder for the socket (a Unix socket's path holds at most 107 bytes, too
# few inside a deep checkout) is a fresh one under /tmp, named in DIR/short.
short=""

stop() { # [keep-address]
    local pid
    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        # Only our scheduler: a stale file may name a process id used again since
        # (the system's own cupsd, after a restart).
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-c $dir/etc/cupsd.conf"; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$dir/cupsd.pid"
    fi
    [ "${1:-}" != keep-address ] || return 0
    [ -n "$short" ] || [ ! -f "$dir/short" ] || short=$(cat "$dir/short")
    if [ -n "$short" ]; then
        rm -f "$dir/short"
        case $short in /tmp/reportprint.*) rm -rf "$short" ;; esac
    fi
    [ ! -L "$dir" ] || rm -f "$dir"
}

# fail MESSAGE: says what went wrong with the scheduler's own last words, and
# stops whatever was started.
fail() {
    trap - ERR EXIT INT TERM HUP
    say "$1"
    local log
    for log in "$dir/log/cupsd.out" "$dir/log/error_log"; do
        [ -s "$log" ] || continue
        say "last lines of $log:"
        tail -n 20 "$log" >&2
    done
    stop
    exit 1
}

# As root the scheduler runs its filters as user lp, who must be able to reach
# the spool and output folders; under a folder closed to others (root's home)
# everything goes into the short folder, and DIR becomes a link to it.
reachable_by_others() {
    local path=$1
    while [ "$path" != / ]; do
        path=$(dirname "$path")
        [ $((8#$(stat -c %a "$path") & 1)) -eq 1 ] || return 1
    done
}

# --login: the scheduler also listens on a free loopback TCP port, named as
# HOST:PORT in DIR/login-server, and creating or printing a job there needs a
# login (Basic, checked by PAM against the system's accounts). Over the socket
# libcups logs in as the peer and no password is asked.
login=0
login_port=""
login_auth_type() { if [ $login = 1 ]; then echo Basic; else echo None; fi; }
login_listen() { [ $login = 0 ] || echo "Listen 127.0.0.1:$login_port"; }
login_policy() {
    [ $login = 1 ] || return 0
    cat <<'POLICY'
  <Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>
    AuthType Basic
    Require valid-user
    Order allow,deny
    Allow all
  </Limit>
POLICY
}
login_choose_port() {
    login_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
}

# own_backends STATE [failing]: the scheduler's ServerBin becomes
# STATE/serverbin, links to everything of the system's /usr/lib/cups plus
# backends of its own. Always "pdf-out", which writes each job to the file its
# device URI names (pdf-out:/PATH): a file: device needs the file to exist on
# some releases and is written in place, so that a shorter job would leave
# the end of the last one. With failing, also "jam", which reads its job and
# fails it saying "ERROR: Paper jam" (a queue with -v jam:/x -o
# printer-error-policy=abort-job ends every job aborted with that message),
# and "refuse", which says what CUPS's IPP backend says when a driverless
# printer cannot print a job as asked and has the job cancelled (a queue with
# -v refuse:/x ends every job so). Prints the directive for cups-files.conf.
own_backends() {
    local bin=$1/serverbin entry
    mkdir -p "$bin/backend"
    for entry in /usr/lib/cups/*; do
        [ "$(basename "$entry")" = backend ] || ln -s "$entry" "$bin/"
    done
    ln -s /usr/lib/cups/backend/* "$bin/backend/"
    cat >"$bin/backend/pdf-out" <<'BACKEND'
#!/bin/sh
# Without arguments a backend lists the devices it knows.
[ $# -gt 0 ] || { echo 'direct pdf-out "Unknown" "A file of the harness"'; exit 0; }
target=${DEVICE_URI#pdf-out:}
# Written whole beside the file, then renamed: a reader sees the last job
# complete, never a part of it nor what the one before left.
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$target.part" && mv -f "$target.part" "$target"
BACKEND
    chmod 755 "$bin/backend/pdf-out"
    if [ "${2:-}" = failing ]; then
        cat >"$bin/backend/jam" <<'BACKEND'
#!/bin/sh
[ $# -gt 0 ] || { echo 'direct jam "Unknown" "Paper jam"'; exit 0; }
cat >/dev/null
echo "ERROR: Paper jam" >&2
exit 1
BACKEND
        cat >"$bin/backend/refuse" <<'BACKEND'
#!/bin/sh
[ $# -gt 0 ] || { echo 'direct refuse "Unknown" "Refuses every job"'; exit 0; }
cat >/dev/null
echo "ERROR: Printer cannot print with supplied options." >&2
# CUPS_BACKEND_CANCEL
exit 5
BACKEND
        chmod 755 "$bin/backend/jam" "$bin/backend/refuse"
    fi
    chmod 755 "$bin" "$bin/backend"
    # As root the scheduler runs only programs that root owns.
    [ "$(id -u)" -ne 0 ] || chown -R -h root:root "$bin"
    echo "ServerBin $bin"
}

case "$action" in
stop)
    stop "${1:-}"
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start DIR [--login] [--failing-backend] [QUEUE...] | stop DIR [keep-address]" >&2
    exit 2
    ;;
esac

with_failing_backend=""
while :; do
    case "${1:-}" in
    --login) login=1 && login_choose_port ;;
    --failing-backend) with_failing_backend=yes ;;
    *) break ;;
    esac
    shift
done

stop keep-address
previous=""
[ ! -f "$dir/short" ] || previous=$(cat "$dir/short")
rm -rf "$dir"
trap 'fail "interrupted"' INT TERM HUP
trap 'fail "failed at line $LINENO"' ERR
# A folder of ours from the last start is used again: clients keep their address.
if [[ $previous == /tmp/reportprint.* ]] && [ -d "$previous" ] && [ ! -L "$previous" ] && [ -O "$previous" ]; then
    short=$previous
    find "$short" -mindepth 1 -delete
else
    short=$(mktemp -d /tmp/reportprint.XXXXXX)
fi
chmod 755 "$short"
mkdir -p "$(dirname "$dir")"
# The same where DIR's path holds what the scheduler's configuration takes for
# markup (# begins a comment there) or a character beyond ASCII.
if { [ "$(id -u)" -eq 0 ] && ! reachable_by_others "$dir"; } || ! [[ $dir =~ ^[A-Za-z0-9/._+-]+$ ]]; then
    ln -s "$short" "$dir"
else
    mkdir -p "$dir"
fi
echo "$short" >"$dir/short"
mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out}
echo "$short/cups.sock" >"$dir/server"
[ $login = 0 ] || echo "127.0.0.1:$login_port" >"$dir/login-server"
# What the scheduler and its filters are given: the real folder, not the link.
state=$(realpath "$dir")
cat >"$state/etc/cups-files.conf" <<CONF
User lp
Group lp
ServerRoot $state/etc
RequestRoot $state/spool
CacheDir $state/cache
StateDir $state/state
TempDir $state/spool/tmp
ErrorLog $state/log/error_log
AccessLog $state/log/access_log
PageLog $state/log/page_log
Printcap $state/printcap
FileDevice Yes
CONF
own_backends "$state" ${with_failing_backend:+failing} >>"$state/etc/cups-files.conf"
cat >"$dir/etc/cupsd.conf" <<CONF
Listen $short/cups.sock
$(login_listen)
Browsing No
WebInterface No
DefaultAuthType $(login_auth_type)
LogLevel warn
MaxJobs 0
PreserveJobHistory Yes
PreserveJobFiles Yes
# Job files written as they change, not up to 30 s later: tests read a job's
# attributes from its control file in the spool.
DirtyCleanInterval 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
$(login_policy)
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
if [ "$(id -u)" -eq 0 ]; then
    chown -R lp:lp "$dir"/{spool,cache,state,log,out}
    chmod 755 "$dir"
fi

cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
export CUPS_SERVER=$short/cups.sock
# lpstat -r says its answer in the session's language, and ends with 0
# either way: its words are read in the C locale.
answered=""
for _ in $(seq 100); do
    if LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running"; then answered=yes; break; fi
    kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || fail "cupsd ended at start"
    sleep 0.1
done
[ -n "$answered" ] || fail "cupsd did not answer within 10 s"

first=""
for queue in "$@"; do
    # lpadmin warns that printer drivers are deprecated: said only on failure.
    output=$(lpadmin -p "$queue" -E -v "pdf-out:$state/out/$queue.pdf" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>&1) ||
        fail "lpadmin could not add $queue: $output"
    [ -n "$first" ] || first=$queue
done
[ -z "$first" ] || output=$(lpadmin -d "$first" 2>&1) || fail "lpadmin could not make $first the default: $output"
trap - ERR INT TERM HUP
