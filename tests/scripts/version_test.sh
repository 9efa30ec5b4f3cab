#!/usr/bin/env bash
# The version of a build (scripts/version.sh) in a history of its own: each
# commit on main's first-parent line sorts above the one before it as apt
# sorts versions (a merged branch's commits and tags left out, a commit
# dated before its parent still above it), a tag v1.1 gives 1.1 and the
# commits after it 1.1+git..., and a tree without its own history (an
# exported copy, a copy inside another checkout, a shallow clone) says
# 0+unknown, or what its .version file says. Then the release suffix of
# the package (release_suffix) for Debian 12, 13 and testing.
#   version_test.sh SCRIPTS_DIR OUTPUT_DIR
set -euo pipefail
scripts=$(realpath "$1") out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
version() { sh "$scripts/version.sh" "${2:-version}" "$1"; }
above() { # NEWER OLDER WHY
    dpkg --compare-versions "$1" gt "$2" || fail "$3: $1 does not sort above $2"
}

repo=$out/repo
git init -q -b main "$repo"
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
commit() { # MESSAGE DATE
    echo "$1" >"$repo/$1"
    git -C "$repo" add "$1"
    GIT_AUTHOR_DATE=$2 GIT_COMMITTER_DATE=$2 git -C "$repo" commit -q -m "$1"
}
commit first "2027-01-04T10:00:00Z"
v1=$(version "$repo")
[[ $v1 == 1.0+git1.20270104.* ]] || fail "the first commit, before any tag, is $v1"
[ "$(version "$repo" release)" = 1.0 ] || fail "the release before any tag is $(version "$repo" release)"
[ "$(version "$repo" date)" = 2027-01-04 ] || fail "the first commit's date is $(version "$repo" date)"
[ "${v1##*.}" = "$(git -C "$repo" rev-parse --short=7 HEAD)" ] || fail "$v1 does not end in the commit's hash"

# A commit dated before its parent (a rebase, a wrong clock) still sorts above it.
commit second "2027-01-03T10:00:00Z"
v2=$(version "$repo")
above "$v2" "$v1" "the second commit, dated a day earlier"

# A branch of three commits, one of them tagged, merged into main.
git -C "$repo" checkout -q -b side HEAD~1
commit side-1 "2027-01-05T10:00:00Z"
git -C "$repo" tag v9.0
commit side-2 "2027-01-05T11:00:00Z"
commit side-3 "2027-01-05T12:00:00Z"
git -C "$repo" checkout -q main
GIT_COMMITTER_DATE="2027-01-06T10:00:00Z" git -C "$repo" merge -q --no-ff -m merge side
v3=$(version "$repo")
[[ $v3 == 1.0+git3.* ]] || fail "the merge, third on main's first-parent line, is $v3 (the branch's commits or tag counted)"
above "$v3" "$v2" "the merge"

# A release tagged on main, and the commit after it.
git -C "$repo" tag -a v1.1 -m 1.1
[ "$(version "$repo")" = 1.1 ] || fail "the tagged commit is $(version "$repo"), not 1.1"
[ "$(version "$repo" release)" = 1.1 ] || fail "the tagged commit's release is $(version "$repo" release)"
above 1.1 "$v3" "the release"
commit after "2027-01-07T10:00:00Z"
v4=$(version "$repo")
[[ $v4 == 1.1+git1.20270107.* ]] || fail "the commit after the release is $v4"
above "$v4" 1.1 "the commit after the release"

# No history of its own: an exported copy, a copy inside the checkout, a shallow clone.
mkdir -p "$out/exported/debian"
printf 'reportprint (1.0) unstable; urgency=medium\n\n  * x\n\n -- t <t@example.org>  Fri, 18 Dec 2026 21:59:14 +0000\n' \
    >"$out/exported/debian/changelog"
[ "$(version "$out/exported")" = 0+unknown ] || fail "a tree without history is $(version "$out/exported")"
[ "$(version "$out/exported" release)" = 0 ] || fail "a tree without history has release $(version "$out/exported" release)"
[ "$(version "$out/exported" date)" = 2026-12-18 ] || fail "a tree without history has date $(version "$out/exported" date)"
above 1.0 0+unknown "a release above a tree without history"
mkdir -p "$repo/build-package/copy"
[ "$(version "$repo/build-package/copy")" = 0+unknown ] ||
    fail "a copy inside the checkout took the checkout's version, $(version "$repo/build-package/copy")"
git clone -q --depth 1 "file://$repo" "$out/shallow"
[ "$(version "$out/shallow")" = 0+unknown ] || fail "a shallow clone is $(version "$out/shallow")"
echo "$v4 1.1 1799316000" >"$repo/build-package/copy/.version"
[ "$(version "$repo/build-package/copy")" = "$v4" ] || fail "the copy does not take its .version: $(version "$repo/build-package/copy")"
[ "$(version "$repo/build-package/copy" date)" = 2027-01-07 ] || fail "the copy's date is $(version "$repo/build-package/copy" date)"

# The release's suffix: for the same commit, testing's package above 13's above 12's.
source "$scripts/setup.sh"
suffix() { printf '%s\n' "$@" >"$out/os-release"; release_suffix "$out/os-release"; }
s12=$(suffix ID=debian VERSION_ID=12 VERSION_CODENAME=bookworm)
s13=$(suffix ID=debian VERSION_ID=13 VERSION_CODENAME=trixie)
testing=$(suffix ID=debian VERSION_CODENAME=forky)
s14=$(suffix ID=debian VERSION_ID=14 VERSION_CODENAME=forky)
later=$(suffix ID=debian VERSION_CODENAME=somename)
[ "$s12 $s13" = "+deb12 +deb13" ] || fail "the suffixes of Debian 12 and 13 are $s12 and $s13"
[ -z "$(suffix ID=ubuntu VERSION_ID=24.04)" ] || fail "another system's suffix is $(suffix ID=ubuntu VERSION_ID=24.04)"
above "$v4$s13" "$v4$s12" "13's package"
above "$v4$testing" "$v4$s13" "testing's package ($testing)"
above "$v4$s14" "$v4$testing" "14's own package, once out"
above "$v4$later" "$v4$testing" "an unknown later testing's ($later)"
above "1.1+git2.20270101.0000000$s12" "$v4$testing" "the next commit on an older release"
echo "version: $v1 < $v2 < $v3 < 1.1 < $v4 on main; 0+unknown without history; suffixes $s12 < $s13 < $testing < $s14"
