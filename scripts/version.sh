#!/bin/sh
# The one place the version comes from: CMake (reportprint --version, the
# manual page, the AppStream metadata) and ./package (the package) ask here.
#   version.sh [version|release|date|time] [SOURCE_DIR]
# version  a tagged commit (v1.1): its release, 1.1; any other commit: the
#          release tagged last on the first-parent line, the number of
#          first-parent commits since it, the commit's date and its hash:
#          1.1+git12.20270104.cb7e8f1. Without a tag yet the release is 1.0,
#          counted from the first commit. apt orders these as the commits
#          follow each other on main's first-parent line (a commit count on
#          any other line is not ordered against it).
# release  the release alone (1.1), as CMake's project() takes it.
# date     the commit's date, 2027-01-04 (UTC); time: its seconds since 1970.
# A tree with no history of its own (an exported copy, a shallow clone) says
# so: 0+unknown, below every build. ./package's copy of the checkout carries
# its checkout's answer in a file, .version ("VERSION RELEASE TIME").
set -eu
what=${1:-version}
top=${2:-$(cd "$(dirname "$0")/.." && pwd)}
first_release=1.0

answer() { # VERSION RELEASE TIME
    case $what in
    version) echo "$1" ;;
    release) echo "$2" ;;
    date) date -u -d "@$3" +%F ;;
    time) echo "$3" ;;
    *) echo "version.sh: no such question: $what (version, release, date or time)" >&2; exit 2 ;;
    esac
}

# Only the checkout's own history: a copy lying inside another checkout
# (build-package/, a test's copy) must not take that checkout's.
own_history() {
    command -v git >/dev/null 2>&1 || return 1
    toplevel=$(git -C "$top" rev-parse --show-toplevel 2>/dev/null) || return 1
    [ "$(cd "$toplevel" && pwd -P)" = "$(cd "$top" && pwd -P)" ] || return 1
    [ "$(git -C "$top" rev-parse --is-shallow-repository)" = false ] || return 1
    git -C "$top" rev-parse --verify -q HEAD >/dev/null
}

if own_history; then
    time=$(git -C "$top" log -1 --format=%ct HEAD)
    if tag=$(git -C "$top" describe --tags --first-parent --abbrev=0 --match 'v[0-9]*' HEAD 2>/dev/null); then
        release=${tag#v}
        count=$(git -C "$top" rev-list --count --first-parent "$tag..HEAD")
    else
        release=$first_release
        count=$(git -C "$top" rev-list --count --first-parent HEAD)
    fi
    case $release in
    *[!0-9.]* | .* | *. | *..* | "")
        echo "version.sh: tag $tag is no release (v and numbers with dots: v1.1)" >&2
        exit 1
        ;;
    esac
    if [ "$count" -eq 0 ]; then
        answer "$release" "$release" "$time"
    else
        hash=$(git -C "$top" rev-parse --short=7 HEAD)
        answer "$release+git$count.$(date -u -d "@$time" +%Y%m%d).$hash" "$release" "$time"
    fi
elif [ -r "$top/.version" ]; then
    read -r version release time <"$top/.version"
    answer "$version" "$release" "$time"
else
    # The time of the changelog's newest entry, the only one such a tree has.
    time=$(sed -n 's/^ -- .*>  //p' "$top/debian/changelog" 2>/dev/null | head -n 1)
    answer 0+unknown 0 "$(date -u -d "${time:-@0}" +%s)"
fi
