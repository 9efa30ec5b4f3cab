#!/usr/bin/env bash
# The program's command line, with no display: --help and --version answered
# on stdout with status 0, anything else refused in one line on stderr with
# status 2, and the toolkit's own options still taken (-platform offscreen
# starts the program where nothing else would).
#   command_line_test.sh PROGRAM VERSION OUTPUT_DIR
set -euo pipefail
program=$1 version=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
bare=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM --default-signal=TERM)

usage="Usage: reportprint [OPTION]...
Prints the one-page patient measurement report from its control window.

  --help       show this help and exit
  --version    show the version and exit

The toolkit's own options work too: -platform NAME, -display DISPLAY,
-style NAME and the others of Qt. See reportprint(1)."
see=" (see reportprint --help)"

# Each case: its arguments (one a line), the status, stdout and stderr expected.
cases=(
    "--help|0|$usage|"
    "--version|0|reportprint $version|"
    "-platform
offscreen
--help|0|$usage|"
    "--style
fusion
--version|0|reportprint $version|"
    "--help
--bogus|0|$usage|"
    "--bogus
--help|2||reportprint: unknown option '--bogus'$see"
    "-h|2||reportprint: unknown option '-h'$see"
    "-platformx|2||reportprint: unknown option '-platformx'$see"
    "report.pdf|2||reportprint: unexpected argument 'report.pdf'$see"
    "--|2||reportprint: unexpected argument '--'$see"
    "-display|2||reportprint: missing value after '-display'$see"
    $'--x\e]0;owned\a|2||reportprint: unknown option \'--x\\x1b]0;owned\\x07\''"$see"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r -d '' arguments status expected_out expected_err <<<"$entry" || true
    expected_err=${expected_err%$'\n'}
    mapfile -t args <<<"$arguments"
    got=0
    timeout 30 "${bare[@]}" "$program" "${args[@]}" >"$out/stdout" 2>"$out/stderr" || got=$?
    name=$(printf '%q ' "${args[@]}")
    [ "$got" = "$status" ] || fail "$name: status $got, not $status; stderr: $(cat -v "$out/stderr")"
    [ "$(cat "$out/stdout")" = "$expected_out" ] || fail "$name: stdout is: $(cat -v "$out/stdout")"
    [ "$(cat "$out/stderr")" = "$expected_err" ] || fail "$name: stderr is: $(cat -v "$out/stderr")"
    [ "$(wc -l <"$out/stderr")" -le 1 ] || fail "$name: more than one line on stderr"
    echo "ok: $name-> $status"
done

# Without a display the program does not start; with the toolkit's offscreen
# platform, in either spelling, it runs until told to end.
status=0
timeout 30 "${bare[@]}" "$program" >"$out/stdout" 2>"$out/stderr" || status=$?
[ "$status" = 1 ] && grep -q 'no display' "$out/stderr" || fail "without a display: status $status, $(cat "$out/stderr")"
# handles_term PID: the program has set its SIGTERM handler (SigCgt).
handles_term() { [ $((0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status") >> 14 & 1)) = 1 ]; }
# cpu PID: the processor time it used so far; unchanged for a second, it waits in its message loop.
cpu() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
for option in -platform --platform; do
    "${bare[@]}" "$program" "$option" offscreen >"$out/stdout" 2>"$out/stderr" &
    pid=$!
    ready=""
    before=-1
    for _ in $(seq 120); do
        kill -0 "$pid" 2>/dev/null || break
        now=$(cpu "$pid")
        if handles_term "$pid" && [ "$now" = "$before" ]; then ready=yes; break; fi
        before=$now
        sleep 1
    done
    [ -n "$ready" ] || { kill -KILL "$pid" 2>/dev/null || true; fail "$option offscreen: the program did not start ($(cat "$out/stderr"))"; }
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "$option offscreen: SIGTERM ended the program with status $status ($(cat "$out/stderr"))"
    ! grep -q 'no display' "$out/stderr" || fail "$option offscreen: $(cat "$out/stderr")"
    echo "ok: $option offscreen started, and ended with status 0 on SIGTERM"
done
