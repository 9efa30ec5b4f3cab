#!/usr/bin/env bash
# As root: an older build of the package upgraded to PACKAGE.deb, as a user
# who builds every week upgrades, both ways apt takes it: from a local apt
# repository (apt-ftparchive) and with apt-get install ./PACKAGE.deb. After
# each upgrade dpkg --verify is clean, exactly the new package's files are
# there (none the older one had and the new one lacks) and the program
# starts and prints; going back to the older build apt reports as a
# downgrade and refuses without --allow-downgrades.
#
# The older build is PACKAGE.deb repacked (dpkg-deb -R) with a lower version,
# a file the new one lacks and a changed file: building an older commit would
# cost CI a second package build, and what an upgrade must do (replace,
# remove, order by version) is the same. It all happens in a copy-on-write
# view of this system (an overlay over /, chroot), whose installed libraries
# the package needs: this system's packages are not touched, and apt reads
# only the local repository (nothing is fetched).
#   upgrade_test.sh PACKAGE.deb OUTPUT_DIR
set -euo pipefail
deb=$(realpath "$1") out=$(realpath -m "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/setup.sh"
source "$top/scripts/debian-root.sh"
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "upgrade_test.sh needs root (mount, chroot, dpkg)"
root=$out/root
[ -z "$(mounts_under "$root")" ] || fail "$root still has mounts"
rm -rf "$out"
mkdir -p "$out"

new=$(dpkg-deb -f "$deb" Version)
older=$(project_version release)~older$(release_suffix)
dpkg --compare-versions "$older" lt "$new" || fail "the older build's version $older is not below $new"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
gone=usr/lib/$multiarch/reportprint/reportprint-older.so
changed=usr/share/applications/reportprint.desktop

# The older build: a lower version, a file the new one lacks, a changed file.
dpkg-deb -R "$deb" "$out/older"
sed -i "s/^Version: .*/Version: $older/" "$out/older/DEBIAN/control"
printf 'a file of the older build only\n' >"$out/older/$gone"
printf 'Keywords=older;\n' >>"$out/older/$changed"
(cd "$out/older" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$out/older" "$out/reportprint_${older}_older.deb" >/dev/null

# The local repository: the new build alone.
mkdir -p "$out/repository"
cp "$deb" "$out/repository/"
(cd "$out/repository" && apt-ftparchive packages . >Packages)

# The view of this system: an overlay over /, its changes in OUTPUT_DIR.
mkdir -p "$out/upper" "$out/work" "$root"
cleanup() { root_end "$root"; }
trap cleanup EXIT
mount -t overlay overlay -o "lowerdir=/,upperdir=$out/upper,workdir=$out/work" "$root"
for folder in proc sys dev dev/pts; do mount --bind "/$folder" "$root/$folder"; done
mkdir -p "$root/srv/upgrade"
mount -t tmpfs tmpfs "$root/tmp"
mount --bind "$out" "$root/srv/upgrade"
# apt in the view reads the local repository only.
mkdir -p "$root/srv/upgrade-sources"
echo "deb [trusted=yes] file:/srv/upgrade/repository ./" >"$root/srv/upgrade-sources/local.list"
apt_in() { # ARG...: apt-get in the view, on the local repository
    in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get -q \
        -o Dir::Etc::SourceList=/srv/upgrade-sources/local.list -o Dir::Etc::SourceParts=/srv/upgrade-sources \
        -o Dir::State::Lists=/srv/upgrade/lists -o APT::Get::List-Cleanup=false "$@"
}
mkdir -p "$out/lists/partial"
installed() { in_root "$root" dpkg-query -W -f '${Version}' reportprint 2>/dev/null || true; }

# This system's own build of the program, where it has one, is not the older build.
[ -z "$(installed)" ] || apt_in purge -y reportprint >"$out/purge.log" 2>&1 || fail "purging this system's reportprint in the view"

# checked STEP: the new build as its package says, and it starts and prints.
checked() {
    local step=$1 expected listed
    [ "$(installed)" = "$new" ] || fail "$step: installed is $(installed), not $new"
    in_root "$root" dpkg --verify reportprint >"$out/$step.verify" 2>&1 ||
        { cat "$out/$step.verify"; fail "$step: dpkg --verify failed"; }
    [ ! -s "$out/$step.verify" ] || { cat "$out/$step.verify"; fail "$step: dpkg --verify found changed files"; }
    [ ! -e "$root/$gone" ] || fail "$step: the older build's /$gone is left"
    cmp -s "$root/$changed" "$top/data/reportprint.desktop" || fail "$step: /$changed is not the new build's"
    # Every path on the disk that dpkg lists for the package is the new package's.
    listed=$(in_root "$root" dpkg -L reportprint | sort)
    expected=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\.||; s|/$||' | sed 's|^$|/.|' | sort)
    [ "$listed" = "$expected" ] || { diff <(echo "$expected") <(echo "$listed") || true; fail "$step: dpkg lists other files"; }
    [ "$("$root/usr/bin/reportprint" --version)" = "reportprint $(project_version)" ] ||
        fail "$step: the program says $("$root/usr/bin/reportprint" --version)"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$top/tests/package/print_test.sh" "$root/usr/bin/reportprint" \
        "$top/tests/cups/cups-harness.sh" "$out/$step.print" >"$out/$step.print.log" 2>&1 ||
        { cat "$out/$step.print.log"; fail "$step: the upgraded program did not print"; }
}

# The older build, then the upgrade from the local repository.
apt_in install -y /srv/upgrade/"reportprint_${older}_older.deb" >"$out/older.log" 2>&1 ||
    { tail -n 20 "$out/older.log"; fail "installing the older build"; }
[ "$(installed)" = "$older" ] || fail "the older build is not installed: $(installed)"
[ -e "$root/$gone" ] || fail "the older build's /$gone is not there"
apt_in update >"$out/update.log" 2>&1 || { cat "$out/update.log"; fail "apt-get update of the local repository"; }
apt_in install -y reportprint >"$out/repository.log" 2>&1 ||
    { tail -n 20 "$out/repository.log"; fail "upgrading from the local repository"; }
checked repository

# Back to the older build: a downgrade, refused as one unless allowed.
status=0
apt_in install -y /srv/upgrade/"reportprint_${older}_older.deb" >"$out/downgrade.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || { cat "$out/downgrade.log"; fail "apt-get took the older build without --allow-downgrades"; }
grep -qi downgrad "$out/downgrade.log" || { cat "$out/downgrade.log"; fail "apt-get did not say the older build is a downgrade"; }
[ "$(installed)" = "$new" ] || fail "the refused downgrade left $(installed) installed"
apt_in install -y --allow-downgrades /srv/upgrade/"reportprint_${older}_older.deb" >>"$out/downgrade.log" 2>&1 ||
    { tail -n 20 "$out/downgrade.log"; fail "downgrading with --allow-downgrades"; }
[ "$(installed)" = "$older" ] || fail "after the downgrade $(installed) is installed, not $older"

# The upgrade with the README's command.
apt_in install -y /srv/upgrade/repository/"$(basename "$deb")" >"$out/file.log" 2>&1 ||
    { tail -n 20 "$out/file.log"; fail "upgrading with apt-get install ./$(basename "$deb")"; }
checked file

echo "upgrade: $older to $new through a local repository and through apt-get install ./$(basename "$deb"):" \
    "dpkg --verify clean, none of the older build's files left, printed after each; the downgrade refused as one"
