#!/usr/bin/env bash
# Measures start-up, the print steps and one whole direct print. Run after ./test
# (which builds build/ with the benchmarks):   bench/run.sh
# Everything runs against a private CUPS queue and on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
cups=$PWD/$build/bench-cups
tests/cups/cups-harness.sh start "$cups" report-pdf >/dev/null
trap 'tests/cups/cups-harness.sh stop "$cups"' EXIT
CUPS_SERVER=$(cat "$cups/server")
export CUPS_SERVER

echo "== steps (Google Benchmark, offscreen)"
"$build/bench/bench_print" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

for _ in $(seq 200); do [ -z "$(lpstat -o)" ] && break; sleep 0.1; done
echo "== job size"
ls -l "$cups/out/report-pdf.pdf" resources/template.gif | awk '{print $5, $9}'

cat >"$build/bench-x11.sh" <<'X11'
#!/usr/bin/env bash
# Inside xvfb-run: start-up to first map, and peak memory, over several runs.
set -euo pipefail
build=$1
runs=${RUNS:-10}
measure() { # NAME PROGRAM [ARG]
    local name=$1 program=$2 times=() rss=()
    shift 2
    for _ in $(seq "$runs"); do
        out=$(/usr/bin/time -f "maxrss %M" "$build/tests/map_watcher" launch "$name" "$program" "$@" 2>&1)
        times+=("$(grep first-map <<<"$out" | awk '{print $2}')")
        rss+=("$(grep maxrss <<<"$out" | awk '{print $2}')")
    done
    printf '%s %s: first map median %s s, peak RSS median %s kB\n' "$program" "$*" \
        "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
        "$(printf '%s\n' "${rss[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}
measure minimal "$build/bench/minimal_window"
measure minimal "$build/bench/minimal_window" button
measure Form2 "$build/reportprint"

# One whole direct print: start, click "Psinter", dismiss the message, close.
/usr/bin/time -v "$build/reportprint" 2>"$build/bench-print-time.txt" &
pid=$!
until xdotool search --name '^Form2$' >/dev/null 2>&1; do sleep 0.05; done
sleep 0.3
xdotool mousemove $((190 + 280 + 37)) $((107 + 96 + 12)) click 1
until [ "$(xdotool search --name '^reportprint$' 2>/dev/null | wc -l)" -ge 2 ]; do sleep 0.05; done
sleep 0.3
xdotool key Return
sleep 0.3
"$build/tests/map_watcher" close Form2
wait $pid
grep -E "Elapsed|Maximum resident" "$build/bench-print-time.txt" | sed 's/^\s*/one direct print: /'
X11
chmod +x "$build/bench-x11.sh"
echo "== start-up and a whole print (Xvfb)"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench-x11.sh" "$build"
