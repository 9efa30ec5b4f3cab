#!/usr/bin/env bash
# By hand or by CI, as root, not part of ./test (it needs root and the
# network): the package installed with apt-get into a bare root of the
# release it was built for (debootstrap minbase, nothing else installed; the
# release named in the package's changelog, bookworm for +deb12, trixie for
# +deb13), its program started there by a normal user on an Xvfb of this
# machine, then purged; no file of the package may be left.
#   bare_install.sh PACKAGE.deb WORK_DIR
# WORK_DIR keeps a tar of the fresh root, so that the next run needs no
# debootstrap, and the screenshot of the window (window.png).
set -euo pipefail
deb=$(realpath "$1") work=$(realpath -m "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/setup.sh"
source "$top/scripts/debian-root.sh"
[ "$(id -u)" -eq 0 ] || { say "bare_install.sh needs root (debootstrap, chroot, mount)" >&2; exit 1; }
ensure command:debootstrap:debootstrap command:Xvfb:xvfb command:xdotool:xdotool command:xdpyinfo:x11-utils \
    command:import:imagemagick
fail() { echo "FAIL: $*"; exit 1; }
codename=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/reportprint/changelog.gz | zcat |
    dpkg-parsechangelog -l - -S Distribution)
release="Debian $(dpkg-deb -f "$deb" Version | sed -n 's/.*+deb\([0-9]*\)[^+]*$/\1/p')"

mkdir -p "$work"
root=$work/root-$codename
xvfb=""
# The root's /tmp is the machine's: the package and the user's runtime folder
# lie in a folder of this run's own there, so that another run beside it
# (another release's) never takes or removes them.
mine=$(mktemp -d /tmp/bare-install.XXXXXX)
chmod 755 "$mine"
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    root_end "$root"
    rm -rf "$mine"
}
trap cleanup EXIT
root_make "$codename" "$root" ""
root_mount "$root"

cp "$deb" "$mine/"
say "apt-get install ./$(basename "$deb") in the bare system"
in_root "$root" apt-get update -q >"$work/install.log"
SECONDS=0
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$mine/$(basename "$deb")" >>"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log"; fail "apt-get install failed"; }
installed_in=$SECONDS
in_root "$root" dpkg-query -W -f '${Package}\n' | wc -l >"$work/package-count.txt"
in_root "$root" dpkg -L reportprint | sort >"$work/files.txt"

# The window, shown to a normal user of the bare system.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$display
source "$top/tests/x11/windows.sh"
out=$work
wait_for "xdpyinfo >/dev/null 2>&1" || fail "no Xvfb"
in_root "$root" useradd --create-home clinic
in_root "$root" install -d -m 700 -o clinic "$mine/clinic-runtime"
in_root "$root" runuser -u clinic -- env DISPLAY=":$display" XDG_RUNTIME_DIR="$mine/clinic-runtime" \
    reportprint >"$work/program.log" 2>&1 &
program=$!
wait_for "painted Form2" 30 || { cat "$work/program.log"; fail "the installed program showed no window"; }
shot window
[ "$(window_of Form2 | wc -l)" -eq 1 ] || fail "not one control window"
# descendant PID NAME: the process NAME started, at some depth, by PID.
descendant() {
    local child
    for child in $(pgrep -P "$1"); do
        [ "$(cat "/proc/$child/comm")" = "$2" ] && echo "$child" && return 0
        descendant "$child" "$2" && return 0
    done
    return 1
}
kill -TERM "$(descendant "$program" reportprint)"
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the installed program with status $status"

say "apt-get purge reportprint"
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q reportprint >"$work/purge.log" 2>&1 ||
    { tail -n 30 "$work/purge.log"; fail "apt-get purge failed"; }
left=()
while IFS= read -r file; do
    [ -d "$root$file" ] && [ ! -L "$root$file" ] && continue
    [ ! -e "$root$file" ] && [ ! -L "$root$file" ] || left+=("$file")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "purge left the package's files: ${left[*]}"
for folder in /usr/share/doc/reportprint; do
    [ ! -e "$root$folder" ] || fail "purge left $folder"
done
! in_root "$root" dpkg -s reportprint >/dev/null 2>&1 || fail "dpkg still knows reportprint"
echo "bare $release: apt-get install took ${installed_in} s and left $(cat "$work/package-count.txt") packages" \
    "installed; the program showed its window to a normal user (window.png) and ended with status 0 on SIGTERM;" \
    "apt-get purge left none of the package's $(grep -c . "$work/files.txt") paths"
