#!/usr/bin/env bash
# Measures start-up, the print steps and a whole direct print. Run after ./test
# (which builds build/ with the benchmarks):
#   bench/run.sh              everything below
#   bench/run.sh print [REV]  only a direct print beside minimal_print and, with
#                             REV, beside the program as of that commit (built
#                             from its sources with this bench/): interleaved
#                             timings, again with the heap kept, the lookup in
#                             libcups alone, page faults and the requests each
#                             makes to the scheduler
#   bench/run.sh startup [REV] only start-up to the control window's first paint
#                             beside minimal_window with one button, the same
#                             linked with the program's libraries (and, with
#                             REV, the program as of that commit), in turn, on Xvfb
#   bench/run.sh memory [REV] only the process's memory print by print over
#                             450 direct prints in one process: minimal_print,
#                             the program and, with REV, the program as of then
# ROUNDS (7; 20 for startup) and PRINTS (20) set how many interleaved runs of how many prints.
# Everything runs against a private CUPS queue and on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
mode=${1:-all}
rev=${2:-}
rounds=${ROUNDS:-7}
[ "$mode" != startup ] || rounds=${ROUNDS:-20}
old_bench=""
prints=${PRINTS:-20}
cups=$PWD/$build/bench-cups
tests/cups/cups-harness.sh start "$cups" report-pdf >/dev/null
trap 'tests/cups/cups-harness.sh stop "$cups"' EXIT
CUPS_SERVER=$(cat "$cups/server")
export CUPS_SERVER
# Qt wants a runtime folder of the user's; a private one keeps its warning out of the figures.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$cups/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# What else the machine is doing, said beside every set of figures: the load
# averages, and the processors this run may use of those the machine has.
machine_load() {
    local load
    read -r -a load </proc/loadavg
    echo "-- machine: load average ${load[0]} (1 min), ${load[1]} (5 min), ${load[2]} (15 min);" \
        "this run on $(nproc) of $(nproc --all) processors ($(taskset -cp $$ | sed 's/.*: //'))"
}

# The program as of REV with today's benchmarks, so that both are timed alike.
build_at() { # REV [TARGET] -> path of its bench_print (or of TARGET)
    local short dir
    short=$(git rev-parse --short "$1")
    dir=$PWD/$build/bench-at-$short
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git archive "$short" | tar -x -C "$dir/src"
    cp bench/CMakeLists.txt bench/*.cpp bench/*.h "$dir/src/bench/"
    # Before each layer had a target of its own, one library (reportcore) held
    # them all, with the top folder and platform/ as its include roots.
    if [ ! -e "$dir/src/forms/CMakeLists.txt" ]; then
        # shellcheck disable=SC2016
        printf '%s\n' 'add_library(forms ALIAS reportcore)' 'add_library(reportprint_flags INTERFACE)' \
            'include_directories(${PROJECT_SOURCE_DIR}/forms ${PROJECT_SOURCE_DIR}/printing)' |
            cat - bench/CMakeLists.txt >"$dir/src/bench/CMakeLists.txt"
    fi
    # Tests off by the names of then and of now.
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DREPORTPRINT_TESTS=OFF -DREPORTPRINT_BENCH=ON >/dev/null
    if [ -n "${2:-}" ]; then
        cmake --build "$dir/build" -j"$(nproc)" --target "$2" >/dev/null
        echo "$dir/build/$2"
        return
    fi
    cmake --build "$dir/build" -j"$(nproc)" --target bench_print >/dev/null
    echo "$dir/build/bench/bench_print"
}

# One run of N prints -> "median mean first STEP=median,..." in ms.
run_minimal() { # N
    "$build/bench/minimal_print" --prints "$1" | awk '
        /^minimal_print: / { match($0, /mean [0-9.]+/); mean = substr($0, RSTART + 5, RLENGTH - 5)
                             match($0, /median [0-9.]+/); median = substr($0, RSTART + 7, RLENGTH - 7)
                             match($0, /first [0-9.]+/); first = substr($0, RSTART + 6, RLENGTH - 6) }
        /^minimal_print steps/ { for (i = 4; i + 1 <= NF; i += 3) steps = steps (steps ? "," : "") $i "=" $(i + 1) }
        END { print median, mean, first, steps }'
}
run_program() { # BENCH_PRINT N
    "$1" --benchmark_filter='^DirectPrintCaptureToEndDoc' --prints="$2" --benchmark_format=csv 2>/dev/null | awk -F, '
        NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[i] = $i } next }
        /^"DirectPrintCaptureToEndDoc/ {
            for (i = 1; i <= NF; i++) {
                value[column[i]] = $i
                if (column[i] ~ /^s[0-9]+_/) {
                    step = column[i]; sub(/^s[0-9]+_/, "", step); sub(/_ms$/, "", step)
                    steps = steps (steps ? "," : "") step "=" $i
                }
            }
            if (value["error_occurred"] == "true") { print "the print failed: " $0 > "/dev/stderr"; exit 1 }
            print value["median_ms"], value["mean_ms"], value["first_ms"], steps
            found = 1
        }
        END { if (!found) exit 1 }'
}
run_one() { # NAME N
    case "$1" in
    minimal) run_minimal "$2" ;;
    program) run_program "$build/bench/bench_print" "$2" ;;
    *) run_program "$old_bench" "$2" ;;
    esac
}
# A fresh job history for every run: the scheduler is in the same state for each.
purge_jobs() { cancel -a -x report-pdf 2>/dev/null || true; }

side_by_side() {
    local names=(minimal program) results=() r i k name line
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    local n=${#names[@]}
    echo "== a direct print, capture to the service's answer: $rounds interleaved rounds of $prints prints${1:+, $1}"
    machine_load
    for r in $(seq "$rounds"); do
        for k in $(seq 0 $((n - 1))); do
            i=$(((k + r) % n)) # each round starts with the next one, so no one always goes first
            name=${names[$i]}
            purge_jobs
            line=$(run_one "$name" "$prints")
            results+=("$r $name $line")
        done
    done
    machine_load
    printf '%s\n' "${results[@]}" | awk -v names="${names[*]}" '
        function median(list, count,   sorted, j, m, t) {
            for (j = 1; j <= count; j++) sorted[j] = list[j]
            for (j = 2; j <= count; j++)
                for (m = j; m > 1 && sorted[m - 1] > sorted[m]; m--) { t = sorted[m]; sorted[m] = sorted[m - 1]; sorted[m - 1] = t }
            return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        { med[$2, $1] = $3; mean[$2, $1] = $4; first[$2, $1] = $5; if ($1 > rounds) rounds = $1
          count = split($6, pairs, ",")
          for (j = 1; j <= count; j++) {
              split(pairs[j], kv, "=")
              if (!(($2, kv[1]) in known)) { known[$2, kv[1]] = 1; stepnames[$2] = stepnames[$2] (stepnames[$2] ? " " : "") kv[1] }
              step[$2, kv[1], $1] = kv[2]
          } }
        END {
            n = split(names, name, " ")
            printf "median ms per print, by round:\n%-6s", "round"
            for (k = 1; k <= n; k++) printf " %9s", name[k]
            printf "\n"
            for (r = 1; r <= rounds; r++) {
                printf "%-6s", r
                for (k = 1; k <= n; k++) printf " %9.2f", med[name[k], r]
                printf "\n"
            }
            for (k = 1; k <= n; k++) {
                for (r = 1; r <= rounds; r++) { a[r] = med[name[k], r]; b[r] = mean[name[k], r]; c[r] = first[name[k], r] }
                M[k] = median(a, rounds)
                printf "%-8s median of medians %6.2f ms, of means %6.2f ms, first print of the process %6.2f ms\n",
                    name[k], M[k], median(b, rounds), median(c, rounds)
                printf "%-8s steps:", ""
                count = split(stepnames[name[k]], sn, " ")
                for (j = 1; j <= count; j++) {
                    for (r = 1; r <= rounds; r++) a[r] = step[name[k], sn[j], r]
                    printf " %s %.2f ms", sn[j], median(a, rounds)
                }
                printf "\n"
            }
            for (r = 1; r <= rounds; r++) q[r] = med["program", r] / med["minimal", r]
            lo = hi = q[1]; for (r = 2; r <= rounds; r++) { if (q[r] < lo) lo = q[r]; if (q[r] > hi) hi = q[r] }
            printf "program / minimal: %.2f (median of the rounds'"'"' ratios; %.2f to %.2f)\n", median(q, rounds), lo, hi
            if (n > 2) {
                for (r = 1; r <= rounds; r++) d[r] = 100 * (med["program", r] / med[name[3], r] - 1)
                lo = hi = d[1]; for (r = 2; r <= rounds; r++) { if (d[r] < lo) lo = d[r]; if (d[r] > hi) hi = d[r] }
                printf "program now against %s: %+.1f %% (median of the rounds'"'"' differences; %+.1f to %+.1f %%)\n",
                    name[3], median(d, rounds), lo, hi
            }
        }'
}

# Requests per print as the scheduler's access log has them, without the
# Get-Jobs the benchmarks ask between prints and the purges between runs.
count_requests() {
    local names=(minimal program) name before log=$cups/log/access_log
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "AccessLogLevel all" >>"$cups/etc/cupsd.conf"
    kill -HUP "$(cat "$cups/cupsd.pid")"
    sleep 1
    for _ in $(seq 50); do LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" && break; sleep 0.1; done
    echo "== requests per print (scheduler's access log, 5 prints each)"
    for name in "${names[@]}"; do
        before=$(wc -l <"$log")
        run_one "$name" 4 >/dev/null
        tail -n +$((before + 1)) "$log" | awk -v who="$name" '
            $(NF - 1) != "Get-Jobs" && $(NF - 1) != "Purge-Jobs" {
                op = $7 " " $(NF - 1)
                if (!(op in count)) order[++ops] = op
                count[op]++
                total++
            }
            END {
                printf "%s: %g per print\n", who, total / 5
                for (i = 1; i <= ops; i++) printf "    %4g  POST %s\n", count[order[i]] / 5, order[i]
            }'
    done
}

# glibc gives the heap's top back to the kernel once enough of it is free, and
# a print then finds its few megabytes of buffers as fresh pages again; how
# often depends on where small blocks happen to lie. With the heap kept, the
# same run shows the work alone.
keep_heap() {
    MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456 "$@"
}

# One run of N prints under /usr/bin/time, with its figure FORMAT (%R minor
# page faults, %M peak resident kB).
measured_run() { # FORMAT NAME N
    local format=$1 program=$old_bench
    shift
    case "$1" in
    minimal) set -- "$build/bench/minimal_print" --prints "$2" ;;
    *)
        [ "$1" != program ] || program=$build/bench/bench_print
        set -- "$program" --benchmark_filter='^DirectPrintCaptureToEndDoc' --prints="$2"
        ;;
    esac
    purge_jobs
    /usr/bin/time -f "$format" "$@" 2>&1 >/dev/null | tail -1
}

# Minor page faults per print: the difference between a run of 40 prints and
# one of 10, over 30.
faults_per_print() {
    local names=(minimal program) name
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== minor page faults per print${1:+, $1}"
    for name in "${names[@]}"; do
        echo "$name: $((($(measured_run %R "$name" 40) - $(measured_run %R "$name" 10)) / 30))"
    done
}

# Peak resident memory of a run of 50 prints and of 450: what a print keeps
# shows in the first, anything that grows from print to print as the difference.
memory_over_prints() {
    local names=(minimal program) name few many
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== peak resident memory, 50 prints and 450 prints"
    machine_load
    for name in "${names[@]}"; do
        few=$(measured_run %M "$name" 50)
        many=$(measured_run %M "$name" 450)
        echo "$name: $few kB, $many kB; $((many - few)) kB more after 400 more prints"
    done
}

# The process's memory after the prints 1, 10, 50, 100, ... of one run of
# MEMORY_PRINTS (450), the first print of the process counted: resident in all
# and in anonymous pages, glibc's heap in use and taken from the system, and
# the resident peak so far.
memory_print_by_print() { # [LABEL]
    local names=(minimal program) name total=${MEMORY_PRINTS:-450}
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== memory print by print, one process of $total direct prints each (kB)${1:+, $1}"
    machine_load
    for name in "${names[@]}"; do
        purge_jobs
        case "$name" in
        minimal) "$build/bench/minimal_print" --memory --prints $((total - 1)) ;;
        program) "$build/bench/bench_print" --benchmark_filter='^DirectPrintCaptureToEndDoc' --memory --prints=$((total - 1)) ;;
        *) "$old_bench" --benchmark_filter='^DirectPrintCaptureToEndDoc' --memory --prints=$((total - 1)) ;;
        esac 2>/dev/null | awk -v who="$name" '
            /^memory after print / {
                gsub(/[:,]/, ""); n++; print_[n] = $4; rss[n] = $6; anon[n] = $9; used[n] = $14; held[n] = $18; peak[n] = $22
            }
            END {
                if (!n) { print who ": no figures (the run failed)" > "/dev/stderr"; exit 1 }
                printf "%s:\n%6s %9s %9s %12s %10s %14s\n", who, "print", "resident", "anonymous", "heap in use", "heap held",
                    "peak resident"
                for (i = 1; i <= n; i++) printf "%6s %9s %9s %12s %10s %14s\n", print_[i], rss[i], anon[i], used[i], held[i], peak[i]
                for (i = 1; i <= n && print_[i] < 50; i++) {}
                if (i < n)
                    printf "%s from print %s to %s: resident %+d kB, anonymous %+d kB, heap in use %+d kB, heap held %+d kB, peak %+d kB\n",
                        who, print_[i], print_[n], rss[n] - rss[i], anon[n] - anon[i], used[n] - used[i], held[n] - held[i], peak[n] - peak[i]
            }'
    done
    machine_load
}

# What BeginDoc's lookup costs in libcups itself, by the bound on the connection.
lookup() {
    echo "== a destination lookup in libcups alone (bound: 0 none, 1 httpSetTimeout, 2 httpSetTimeout with a callback)"
    "$build/bench/bench_cups" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E "^Benchmark|_median"
}

# Start-up, each program in turn, a different one first in each round: the
# time from the start to the first map and to the first paint of its window.
startup() {
    local old_program="" label=""
    if [ -n "$rev" ]; then
        old_program=$(build_at "$rev" reportprint)
        label=$(git rev-parse --short "$rev")
    fi
    cat >"$build/bench-startup.sh" <<'STARTUP'
#!/usr/bin/env bash
# Inside xvfb-run: ROUNDS rounds of one start of each program.
set -euo pipefail
build=$1 rounds=$2 old=${3:-} label=${4:-}
names=(minimal program linked) windows=(minimal Form2 minimal)
commands=("$build/bench/minimal_window button" "$build/reportprint" "$build/bench/minimal_window_linked button")
if [ -n "$old" ]; then names+=("$label"); windows+=(Form2); commands+=("$old"); fi
n=${#names[@]}
launch() { # INDEX -> "MAP PAINT" in seconds
    # shellcheck disable=SC2086
    "$build/tests/map_watcher" launch "${windows[$1]}" ${commands[$1]} | awk '
        $1 == "first-map" { map = $2 } $1 == "first-paint" { paint = $2 } END { print map, paint }'
}
for i in $(seq 0 $((n - 1))); do launch "$i" >/dev/null; done # caches warm for all alike
for r in $(seq "$rounds"); do
    for k in $(seq 0 $((n - 1))); do
        i=$(((k + r) % n))
        echo "$r ${names[$i]} $(launch "$i")"
    done
done
STARTUP
    chmod +x "$build/bench-startup.sh"
    echo "== start-up to the window's first map and first paint: $rounds rounds, one start of each in turn (Xvfb)"
    machine_load
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench-startup.sh" "$build" "$rounds" "$old_program" "$label" |
        awk -v label="$label" '
        function median(list, count,   sorted, j, m, t) {
            for (j = 1; j <= count; j++) sorted[j] = list[j]
            for (j = 2; j <= count; j++)
                for (m = j; m > 1 && sorted[m - 1] > sorted[m]; m--) { t = sorted[m]; sorted[m] = sorted[m - 1]; sorted[m - 1] = t }
            return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        { map[$2, $1] = 1000 * $3; paint[$2, $1] = 1000 * $4; if ($1 > rounds) rounds = $1; if (!($2 in seen)) { seen[$2] = 1; n++ } }
        END {
            name[1] = "minimal"; name[2] = "program"; name[3] = "linked"; name[4] = label
            printf "%-6s", "round"
            for (k = 1; k <= n; k++) printf " %19s", name[k] " map/paint"
            printf "\n"
            for (r = 1; r <= rounds; r++) {
                printf "%-6s", r
                for (k = 1; k <= n; k++) printf " %9.1f %9.1f", map[name[k], r], paint[name[k], r]
                printf "\n"
            }
            for (k = 1; k <= n; k++) {
                for (r = 1; r <= rounds; r++) { a[r] = map[name[k], r]; b[r] = paint[name[k], r] }
                M[k] = median(a, rounds); P[k] = median(b, rounds)
                printf "%-8s median first map %6.1f ms, first paint %6.1f ms\n", name[k], M[k], P[k]
            }
            for (k = 2; k <= n; k++) {
                for (r = 1; r <= rounds; r++) q[r] = paint[name[k], r] / paint["minimal", r]
                lo = hi = q[1]; for (r = 2; r <= rounds; r++) { if (q[r] < lo) lo = q[r]; if (q[r] > hi) hi = q[r] }
                printf "%s / minimal, first paint: %.2f (median of the rounds'"'"' ratios; %.2f to %.2f); ratio of the medians %.2f\n",
                    name[k], median(q, rounds), lo, hi, P[k] / P[1]
            }
            for (r = 1; r <= rounds; r++) q[r] = paint["program", r] / paint["linked", r]
            printf "program / linked, first paint: %.2f (median of the rounds'"'"' ratios); ratio of the medians %.2f\n",
                median(q, rounds), P[2] / P[3]
        }'
    machine_load
}

if [ "$mode" = startup ]; then
    startup
    exit 0
fi

[ -z "$rev" ] || old_bench=$(build_at "$rev")

if [ "$mode" = memory ]; then
    memory_print_by_print ""
    # glibc's per-thread caches hold up to 7 freed blocks of each small size
    # for their thread, and mallinfo2 counts them as in use: as the program's
    # threads fill theirs, the heap in use creeps up by some kB. Without them,
    # what is left is what the program keeps.
    GLIBC_TUNABLES=glibc.malloc.tcache_count=0 memory_print_by_print "glibc's per-thread caches off"
    exit 0
fi

if [ "$mode" = print ]; then
    side_by_side ""
    keep_heap side_by_side "the heap kept (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_)"
    lookup
    faults_per_print ""
    keep_heap faults_per_print "the heap kept"
    memory_over_prints
    count_requests
    exit 0
fi

echo "== steps (Google Benchmark, offscreen)"
"$build/bench/bench_print" --benchmark_filter=-DirectPrint --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true

side_by_side ""
keep_heap side_by_side "the heap kept (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_)"
lookup
faults_per_print ""
keep_heap faults_per_print "the heap kept"

echo "== job size (the queue's output of the last job)"
purge_jobs
run_minimal 1 >/dev/null
echo "minimal_print: $(stat -c %s "$cups/out/report-pdf.pdf") bytes"
run_program "$build/bench/bench_print" 1 >/dev/null
echo "program: $(stat -c %s "$cups/out/report-pdf.pdf") bytes; resources/template.gif: $(stat -c %s resources/template.gif) bytes"
pdfimages -list "$cups/out/report-pdf.pdf"

count_requests

cat >"$build/bench-x11.sh" <<'X11'
#!/usr/bin/env bash
# Inside xvfb-run: start-up to first map and first paint, and peak memory, over several runs.
set -euo pipefail
build=$1
runs=${RUNS:-10}
measure() { # NAME PROGRAM [ARG]
    local name=$1 program=$2 times=() paints=() rss=()
    shift 2
    median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
    for _ in $(seq "$runs"); do
        out=$(/usr/bin/time -f "maxrss %M" "$build/tests/map_watcher" launch "$name" "$program" "$@" 2>&1)
        times+=("$(grep first-map <<<"$out" | awk '{print $2}')")
        paints+=("$(grep first-paint <<<"$out" | awk '{print $2}')")
        rss+=("$(grep maxrss <<<"$out" | awk '{print $2}')")
    done
    printf '%s %s: first map median %s s, first paint median %s s, peak RSS median %s kB\n' "$program" "$*" \
        "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${paints[@]}" | median)" \
        "$(printf '%s\n' "${rss[@]}" | median)"
}
measure minimal "$build/bench/minimal_window"
measure minimal "$build/bench/minimal_window" button
measure Form2 "$build/reportprint"

# One whole direct print: start, click "Psinter", dismiss the message, close.
LC_ALL=C /usr/bin/time -v "$build/reportprint" 2>"$build/bench-print-time.txt" &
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
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench-x11.sh" "$build"
