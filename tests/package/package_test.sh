#!/usr/bin/env bash
# The Debian package as built by ./package: its control data and file list,
# lintian, the desktop entry, the AppStream metadata and the manual page, one
# version everywhere, then the program from the package's own files printing
# on a private scheduler (print_test.sh, on an X server of xvfb-run); as
# root, an older build upgraded to it (upgrade_test.sh).
#   package_test.sh PACKAGE.deb OUTPUT_DIR
set -euo pipefail
deb=$(realpath "$1") out=$(realpath -m "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/setup.sh"
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

version=$(project_version)
package=$(package_version)
arch=$(dpkg --print-architecture)
field() { dpkg-deb -f "$deb" "$1"; }

# Control data: the version of this release's package and the architecture,
# the libraries dh_shlibdeps found, a font with Hangul, and what makes the
# program better.
dpkg-deb -I "$deb" >"$out/info.txt"
[ "$(field Package)" = reportprint ] || fail "package name $(field Package)"
[ "$(field Version)" = "$package" ] || fail "package version $(field Version), not $package (project version $version on $(release_name))"
[ "$(basename "$deb")" = "$(package_file reportprint)" ] || fail "package file $(basename "$deb"), not $(package_file reportprint)"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
# Each library the program and its print module link, by the name of the
# package that holds it on this release (libcups2 on Debian 12, libcups2t64 on 13).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=usr/lib/$multiarch/reportprint/reportprint-print.so
# The library the program and its module share: the package's own, in its
# private folder, found by both through their RUNPATH.
shared=usr/lib/$multiarch/reportprint/libreportprint-shared.so
dpkg-deb -x "$deb" "$out/linked"
mapfile -t needed < <(objdump -p "$out/linked/usr/bin/reportprint" "$out/linked/$module" "$out/linked/$shared" |
    awk '$1 == "NEEDED" { print $2 }' | sort -u)
ldd "$out/linked/usr/bin/reportprint" "$out/linked/$module" "$out/linked/$shared" >"$out/ldd.txt"
for file in usr/bin/reportprint "$module"; do
    objdump -p "$out/linked/$file" | awk '$1 == "NEEDED" { print $2 }' | grep -qx "$(basename "$shared")" ||
        fail "$file does not link $(basename "$shared")"
done
for soname in "${needed[@]}"; do
    if [ "$soname" = "$(basename "$shared")" ]; then
        # Found in the package's own tree, not the system's.
        grep -qF "$soname => $out/linked/$shared " "$out/ldd.txt" || fail "the package's $soname is not the one its files find"
        continue
    fi
    # ldd names the dynamic loader by its path alone.
    path=$(awk -v soname="$soname" '$1 == soname && $2 == "=>" { print $3 }
        $1 ~ "/" soname "$" { print $1 }' "$out/ldd.txt")
    path=${path%%$'\n'*}
    [ -n "$path" ] || fail "the program links $soname, which this system does not have"
    # dpkg knows each file by the path its package gives, /lib or /usr/lib.
    library=""
    for candidate in "$path" "/usr${path#/usr}" "${path#/usr}" "$(realpath "$path")"; do
        # Debian 13 diverts the loader's /lib64 path: a diversion is no package.
        library=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion by ' | head -1 | cut -d: -f1) &&
            [ -n "$library" ] && break
    done
    [ -n "$library" ] || fail "no package holds $path"
    echo "$soname $library" >>"$out/libraries.txt"
    [[ ", $depends," == *", $library ("* ]] || fail "Depends lacks $library (for $soname) with its version: $depends"
done
for soname in libQt6Widgets.so.6 libQt6PrintSupport.so.6 libcups.so.2 libgif.so.7 libfontconfig.so.1 libc.so.6; do
    [[ " ${needed[*]} " == *" $soname "* ]] || fail "neither the program nor its module links $soname: ${needed[*]}"
done
[[ "$depends" == *"fonts-nanum | fonts-noto-cjk"* ]] || fail "Depends lacks a Hangul font: $depends"
for recommended in qt6-translations-l10n cups-client; do
    [[ ", $(field Recommends)," == *", $recommended,"* ]] || fail "Recommends lacks $recommended: $(field Recommends)"
done

# The files: exactly these.
dpkg-deb -c "$deb" >"$out/contents.txt"
awk '$1 !~ /^d/ { print $6 }' "$out/contents.txt" | sort >"$out/files.txt"
{
    echo ./usr/bin/reportprint
    echo "./$module"
    echo "./$shared"
    echo ./usr/share/applications/reportprint.desktop
    echo ./usr/share/doc/reportprint/changelog.gz
    echo ./usr/share/doc/reportprint/copyright
    for size in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${size}x$size/apps/reportprint.png"; done
    echo ./usr/share/icons/hicolor/scalable/apps/reportprint.svg
    echo ./usr/share/man/man1/reportprint.1.gz
    echo ./usr/share/metainfo/org.example.reportprint.metainfo.xml
} | sort >"$out/expected-files.txt"
diff "$out/expected-files.txt" "$out/files.txt" || fail "not the files the package should hold (- expected, + found)"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/reportprint$' "$out/contents.txt" || fail "the program is not root's and executable"

# Debian's reviewer: no errors, no warnings.
lintian --fail-on error,warning "$deb" >"$out/lintian.txt" 2>&1 || { cat "$out/lintian.txt"; fail "lintian found errors or warnings"; }
! grep "^[EW]: " "$out/lintian.txt" || fail "lintian found errors or warnings"

root=$out/root
dpkg-deb -x "$deb" "$root"
desktop=$root/usr/share/applications/reportprint.desktop
metainfo=$root/usr/share/metainfo/org.example.reportprint.metainfo.xml
desktop-file-validate "$desktop" >"$out/desktop-file-validate.txt" 2>&1 ||
    { cat "$out/desktop-file-validate.txt"; fail "the desktop entry is not valid"; }
[ ! -s "$out/desktop-file-validate.txt" ] || { cat "$out/desktop-file-validate.txt"; fail "desktop-file-validate has remarks"; }
grep -qx 'Name\[ko\]=.\+' "$desktop" || fail "the desktop entry has no Korean name"
grep -qx 'Comment\[ko\]=.\+' "$desktop" || fail "the desktop entry has no Korean comment"
# The metadata with the desktop entry and the icons it names, as a software centre reads them.
appstreamcli validate --no-net --pedantic "$metainfo" >"$out/appstream.txt" 2>&1 ||
    { cat "$out/appstream.txt"; fail "the AppStream metadata is not valid"; }
appstreamcli validate-tree --no-net "$root" >>"$out/appstream.txt" 2>&1 ||
    { cat "$out/appstream.txt"; fail "the installed tree does not validate"; }
grep -q '<name xml:lang="ko">.\+</name>' "$metainfo" || fail "the metadata has no Korean name"
grep -q '<summary xml:lang="ko">.\+</summary>' "$metainfo" || fail "the metadata has no Korean summary"

# One version, one date: the checkout's (scripts/version.sh), in the package,
# its changelog (the build's entry, then the release's), the metadata, the
# manual page and the program's --version.
release=$(project_version release)
date=$(project_version date)
zcat "$root/usr/share/doc/reportprint/changelog.gz" >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$package" ] || fail "the changelog does not start at $package"
[ "$(date -u -d "$(dpkg-parsechangelog -l "$out/changelog" -S Date)" +%F)" = "$date" ] ||
    fail "the changelog's first entry is not of the commit's day, $date"
[ "$release" = 0 ] || [ "$(dpkg-parsechangelog -l "$out/changelog" -o 1 -c 1 -S Version)" = "$release" ] ||
    fail "the changelog's entry after this build's is not the release's, $release"
grep -q "<release version=\"$version\" date=\"$date\"/>" "$metainfo" || fail "the metadata's release is not $version of $date"
manual=$root/usr/share/man/man1/reportprint.1.gz
zcat "$manual" | head -1 | grep -qF ".TH REPORTPRINT 1 \"$date\" \"reportprint $version\"" ||
    fail "the manual page is not of $version and $date: $(zcat "$manual" | head -1)"
[ "$("$root/usr/bin/reportprint" --version)" = "reportprint $version" ] ||
    fail "the program says it is $("$root/usr/bin/reportprint" --version), not $version"

# The manual page renders without a warning and explains every message the
# README and docs/messages.md list (all of the latter's tables are of messages).
LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>"$out/man-warnings.txt" >/dev/null
[ ! -s "$out/man-warnings.txt" ] || { cat "$out/man-warnings.txt"; fail "the manual page has warnings"; }
LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$manual" 2>/dev/null | sed 's/^ *//; s/  */ /g' >"$out/manual.txt"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "WINDOWS AND BUTTONS" PRINTERS ENVIRONMENT FILES "EXIT STATUS" MESSAGES; do
    grep -qx "$section" "$out/manual.txt" || fail "the manual page has no section $section"
done
for word in --help --version Psinter Button2 Button3 CUPS_SERVER lpoptions; do
    grep -qwe "$word" "$out/manual.txt" || fail "the manual page does not mention $word"
done
messages=0
while IFS= read -r message; do
    messages=$((messages + 1))
    grep -qxF "$message" "$out/manual.txt" || fail "the manual page does not explain \"$message\""
done < <(awk -F ' [|] ' 'FNR == 1 { section = FILENAME ~ /messages[.]md$/ ? "## Messages" : "" }
    /^## / && FILENAME !~ /messages[.]md$/ { section = $0 }
    section == "## Messages" && /^[|] / && $1 != "| message" && $1 !~ /^[|]-/ { sub(/^[|] /, "", $1); print $1 }' \
    "$top/README.md" "$top/docs/messages.md")
[ "$messages" -ge 10 ] || fail "only $messages messages found in the tables of the README and docs/messages.md"

# The program from the package's files, printing.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$top/tests/package/print_test.sh" "$root/usr/bin/reportprint" \
    "$top/tests/cups/cups-harness.sh" "$out/print"
upgraded="not tried (that needs root)"
if [ "$(id -u)" -eq 0 ]; then
    "$top/tests/package/upgrade_test.sh" "$deb" "$out/upgrade"
    upgraded="upgraded to from an older build through a local repository and apt-get install ./..., downgrade refused"
fi
echo "package: $(basename "$deb"): control data, $(wc -l <"$out/files.txt") files, lintian, desktop entry," \
    "metadata, manual page ($messages messages) and version $version as expected; Psinter printed from its files;" \
    "$upgraded"
