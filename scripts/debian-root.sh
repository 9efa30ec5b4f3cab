#!/usr/bin/env bash
# A bare Debian root of one release (debootstrap --variant=minbase, with git
# and ca-certificates), on this machine's Debian mirror, with /proc, /dev,
# /dev/pts, /dev/shm, /sys and /tmp (the X servers' sockets and lock files,
# so that displays are numbered as on this machine) bind-mounted, and a
# command run in it as root. However it ends, every process left in the root
# is ended and everything unmounted. Needs root (debootstrap, chroot, mount).
#   debian-root.sh RELEASE DIR COMMAND [ARG...]
# DIR is made anew each time; DIR.tar keeps the fresh root, so the next run
# needs no debootstrap: keep DIR in a build folder.
# Sourced, it gives the same steps as functions (root_make, root_mount,
# in_root, root_end) to a script that does more around them.

# debian_mirror: the Debian mirror this machine's apt uses.
debian_mirror() {
    local mirror
    mirror=$(sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p; s/^deb \[*[^]]*\]* *\([^ ]*\/debian\) .*/\1/p' \
        /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -1)
    echo "${mirror:-http://deb.debian.org/debian}"
}

# mounts_under DIR: the mount points at or below DIR, deepest last.
mounts_under() {
    awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo
}

# root_make RELEASE DIR [PACKAGES]: DIR becomes a fresh root of RELEASE, with
# PACKAGES (comma-separated; git and ca-certificates, to clone with, unless
# given) beyond minbase.
root_make() {
    local release=$1 include=${3-git,ca-certificates} root
    root=$(realpath -m "$2")
    [ -z "$(mounts_under "$root")" ] || { echo "debian-root.sh: $root still has mounts; not removing it" >&2; return 1; }
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    if [ -f "$root.tar" ]; then
        tar -C "$root" -xf "$root.tar"
    else
        local mirror script=()
        mirror=$(debian_mirror)
        # A debootstrap older than the release (Debian 12's has no script for
        # testing) makes it with unstable's steps, which testing shares.
        [ -e "/usr/share/debootstrap/scripts/$release" ] || script=(/usr/share/debootstrap/scripts/sid)
        echo "debian-root.sh: debootstrap --variant=minbase $release from $mirror (log: $root.log)"
        debootstrap --variant=minbase ${include:+--include="$include"} "$release" "$root" "$mirror" "${script[@]}" \
            >"$root.log" 2>&1 ||
            { tail -n 20 "$root.log" >&2; echo "debian-root.sh: debootstrap failed" >&2; return 1; }
        printf 'deb %s %s main\ndeb %s %s-updates main\n' "$mirror" "$release" "$mirror" "$release" \
            >"$root/etc/apt/sources.list"
        # A mirror may serve a release's index past its Valid-Until date
        # (testing's, often); a root made for a test takes it as it is.
        echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/50valid-until"
        tar -C "$root" -cf "$root.tar.part" . && mv "$root.tar.part" "$root.tar"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# root_mount DIR: the machine's folders the root's programs and tests need.
root_mount() {
    local root folder
    root=$(realpath "$1")
    for folder in proc sys dev dev/pts dev/shm tmp; do
        mkdir -p "$root/$folder"
        mount --bind "/$folder" "$root/$folder"
    done
}

# in_root DIR COMMAND...: COMMAND as root in DIR, in a clean environment.
in_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${REPORTPRINT_RUNS:+REPORTPRINT_RUNS="$REPORTPRINT_RUNS"} \
        ${CI:+CI="$CI"} "$@"
}

# root_processes DIR: the processes whose root is DIR.
root_processes() {
    local root pid
    root=$(realpath "$1")
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && echo "${pid#/proc/}"
    done
    return 0
}

# root_end DIR: ends what still runs in DIR, then unmounts what root_mount mounted.
root_end() {
    local root pids tries mount
    root=$(realpath -m "$1")
    [ -d "$root" ] || return 0
    for signal in TERM TERM TERM KILL KILL; do
        pids=$(root_processes "$root")
        [ -n "$pids" ] || break
        # shellcheck disable=SC2086
        kill -"$signal" $pids 2>/dev/null || true
        for tries in 1 2 3 4 5 6 7 8 9 10; do
            [ -n "$(root_processes "$root")" ] || break
            sleep 0.2
        done
    done
    mounts_under "$root" | tac | while read -r mount; do
        umount "$mount" 2>/dev/null || umount -l "$mount"
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ $# -ge 3 ] || { echo "usage: debian-root.sh RELEASE DIR COMMAND [ARG...]" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || { echo "debian-root.sh needs root (debootstrap, chroot, mount)" >&2; exit 1; }
    release=$1 dir=$(realpath -m "$2")
    shift 2
    root_make "$release" "$dir"
    trap 'root_end "$dir"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    root_mount "$dir"
    in_root "$dir" "$@"
fi
