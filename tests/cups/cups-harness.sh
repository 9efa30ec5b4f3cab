#!/usr/bin/env bash
# A private CUPS scheduler for the tests: configuration, spool and socket all in
# one folder; nothing of the system's own CUPS is touched.
#   cups-harness.sh start DIR [QUEUE...]   start it with PDF queues (the first is the default)
#   cups-harness.sh stop DIR               stop it by its process id
# Clients reach it with CUPS_SERVER set to the socket path that DIR/server holds
# (DIR/cups.sock, or one under /tmp when DIR is too deep for a socket's path).
# Each queue NAME writes its last job to DIR/out/NAME.pdf.
set -euo pipefail
# cupsd and lpadmin are not on a normal user's PATH on Debian.
export PATH=$PATH:/usr/sbin:/sbin
action=$1
dir=$(realpath -m "$2")
shift 2
# A Unix socket's path holds at most 107 bytes; a deep checkout gets a short
# folder of its own for the socket.
sockets=$dir
if [ ${#dir} -gt 80 ]; then
    sockets=/tmp/reportprint-$(printf %s "$dir" | sha1sum | cut -c1-12)
fi

stop() {
    if [ -f "$dir/cupsd.pid" ]; then
        kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break; sleep 0.1; done
        rm -f "$dir/cupsd.pid"
    fi
    [ "$sockets" = "$dir" ] || rm -rf "$sockets"
}

case "$action" in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|stop DIR [QUEUE...]" >&2
    exit 2
    ;;
esac

stop
rm -rf "$dir"
mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out}
mkdir -p -m 755 "$sockets"
echo "$sockets/cups.sock" >"$dir/server"
cat >"$dir/etc/cups-files.conf" <<CONF
User lp
Group lp
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice Yes
CONF
cat >"$dir/etc/cupsd.conf" <<CONF
Listen $sockets/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel warn
MaxJobs 0
PreserveJobHistory Yes
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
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
export CUPS_SERVER=$sockets/cups.sock
for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
done
lpstat -r | grep -q "is running" || { echo "private cupsd did not start"; cat "$dir/log/"*; exit 1; }

first=""
for queue in "$@"; do
    lpadmin -p "$queue" -E -v "file://$dir/out/$queue.pdf" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null
    [ -n "$first" ] || first=$queue
done
[ -z "$first" ] || lpadmin -d "$first"
