#!/usr/bin/env bash
# The try-out printer, and the private scheduler under it, started from a
# German and from a Japanese session as ./run starts them, each printing one
# page: CUPS's tools answer in the session's language there, so whatever the
# scripts read of them must not depend on it. The locales are made for the
# test (localedef, LOCPATH); the system's generated ones are not needed.
#   language_test.sh TRYOUT_SCRIPT OUTPUT_DIR
set -euo pipefail
tryout=$1 out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
command -v localedef >/dev/null || { echo "SKIP: localedef is missing (package libc-bin)"; exit 77; }
[ -e /usr/share/i18n/charmaps/UTF-8.gz ] || { echo "SKIP: no locale sources (package locales)"; exit 77; }

state=""
trap '[ -z "$state" ] || "$tryout" stop "$state" >/dev/null 2>&1 || true' EXIT
mkdir -p "$out/locales"
echo "a page" >"$out/page.txt"
chmod 755 "$out"
chmod 644 "$out/page.txt"

# session LOCALE WEEKDAY: the try-out printer started and printed to in that
# session; WEEKDAY is how the session names 1 January 2026 (proves the locale is in use).
session() {
    local locale=$1 weekday=$2 in printed server page
    localedef -i "$locale" -f UTF-8 "$out/locales/$locale.UTF-8" || fail "$locale: localedef failed"
    in=(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LOCPATH="$out/locales" LANG="$locale.UTF-8")
    [ "$("${in[@]}" date -d 2026-01-01 +%A)" = "$weekday" ] || fail "$locale: the session is not in use"
    # The harness must not read these words as English.
    [ "$("${in[@]}" CUPS_SERVER="$out/none.sock" lpstat -r)" != "scheduler is not running" ] ||
        fail "$locale: CUPS's tools answer in English in this session"

    state=$out/$locale/tryout
    printed=$(timeout 60 "${in[@]}" "$tryout" start "$state" "$out/$locale/printed" 2>"$out/$locale.log") ||
        { cat "$out/$locale.log"; fail "$locale: the try-out printer did not start"; }
    server=$(cat "$state/cups/server")
    "${in[@]}" CUPS_SERVER="$server" lp -d tryout "$out/page.txt" >/dev/null || fail "$locale: lp failed"
    # A minute at most: under load the page passes the filters slowly.
    for _ in $(seq 300); do
        page=$(find "$printed" -name '*.pdf' | head -n 1)
        [ -n "$page" ] && LC_ALL=C pdfinfo "$page" 2>/dev/null | grep -q '^Pages: *1$' && break
        page=""
        sleep 0.2
    done
    [ -n "$page" ] || fail "$locale: no page in $printed"
    "${in[@]}" "$tryout" stop "$state" || fail "$locale: the try-out printer did not stop"
    state=""
    echo "$locale: the try-out printer started and printed $(basename "$page")"
}

session de_DE Donnerstag
session ja_JP 木曜日
