#!/usr/bin/env bash
# Measures start-up, the print steps and a whole direct print. Run after ./test
# (which builds build/ with the benchmarks):
#   bench/run.sh              everything below (whole with ROUNDS rounds, 7 unless told)
#   bench/run.sh print [REV]  only a direct print beside minimal_print, beside
#                             minimal_print --kept (its page compressed once)
#                             and, with REV, beside the program as of that
#                             commit (built from its sources with this bench/):
#                             interleaved timings quiet, again with the heap
#                             kept, and under a load the script makes (LOAD
#                             busy processes on the processors it runs on, one
#                             per processor unless told, ended with the round),
#                             the lookup in libcups alone, page faults and the
#                             requests each makes to the scheduler
#   bench/run.sh startup [REV] only start-up to the control window's first paint
#                             beside minimal_window with one button, the same
#                             linked with the program's libraries (and, with
#                             REV, the program as of that commit), in turn, on Xvfb
#   bench/run.sh memory [REV] only the process's memory print by print over
#                             450 direct prints in one process: minimal_print,
#                             the program and, with REV, the program as of then
#   bench/run.sh whole        only whole processes beside minimal_button_print (one
#                             button that prints the same page through Qt's
#                             print support), in turn, on Xvfb: start to ready
#                             to print (settled after the start: for the
#                             program its print module loaded and the page
#                             made ready), and start, one click on the print
#                             button, the message answered, the window closed,
#                             to the end; CPU time, wall time, peak memory;
#                             then where each one's resident memory lies at
#                             the message, by mapping
# ROUNDS (7; 20 for startup and whole) and PRINTS (20) set how many interleaved runs of how many prints.
# Everything runs against a private CUPS queue and on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
mode=${1:-all}
rev=${2:-}
rounds=${ROUNDS:-7}
[ "$mode" != startup ] && [ "$mode" != whole ] || rounds=${ROUNDS:-20}
old_bench=""
prints=${PRINTS:-20}
cups=$PWD/$build/bench-cups
tests/cups/cups-harness.sh start "$cups" report-pdf >/dev/null
load_pids=()
# The load's processes go before the scheduler, whatever ends the script.
trap 'stop_load; tests/cups/cups-harness.sh stop "$cups"' EXIT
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

# A load of the script's own: LOAD processes (one per processor this run may
# use unless told) that only spin, on the same processors (they inherit the
# script's affinity), each ended by stop_load and in any case by timeout after
# LOAD_SECONDS (900).
start_load() {
    local i
    for i in $(seq "${LOAD:-$(nproc)}"); do
        timeout "${LOAD_SECONDS:-900}" bash -c 'while :; do :; done' &
        load_pids+=($!)
    done
    sleep 2 # the load average takes a moment to see them
}
stop_load() {
    local pid
    for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    load_pids=()
}
# Runs the rest of its words under that load.
under_load() {
    start_load
    "$@"
    stop_load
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
run_minimal() { # N [ARG]
    "$build/bench/minimal_print" --prints "$1" ${2:+"$2"} | awk '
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
    kept) run_minimal "$2" --kept ;;
    program) run_program "$build/bench/bench_print" "$2" ;;
    *) run_program "$old_bench" "$2" ;;
    esac
}
# A fresh job history for every run: the scheduler is in the same state for each.
purge_jobs() { cancel -a -x report-pdf 2>/dev/null || true; }

side_by_side() {
    local names=(minimal kept program) results=() r i k name line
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
    printf '%s\n' "${results[@]}" | awk -v names="${names[*]}" -v rev="${rev:+$(git rev-parse --short "$rev")}" '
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
            split("minimal kept", anchor, " ")
            for (k = 1; k <= 2; k++) {
                for (r = 1; r <= rounds; r++) q[r] = med["program", r] / med[anchor[k], r]
                lo = hi = q[1]; for (r = 2; r <= rounds; r++) { if (q[r] < lo) lo = q[r]; if (q[r] > hi) hi = q[r] }
                printf "program / %s: %.2f (median of the rounds'"'"' ratios; %.2f to %.2f)\n", anchor[k], median(q, rounds), lo, hi
            }
            if (rev != "") {
                for (r = 1; r <= rounds; r++) d[r] = 100 * (med["program", r] / med[rev, r] - 1)
                lo = hi = d[1]; for (r = 2; r <= rounds; r++) { if (d[r] < lo) lo = d[r]; if (d[r] > hi) hi = d[r] }
                printf "program now against %s: %+.1f %% (median of the rounds'"'"' differences; %+.1f to %+.1f %%)\n",
                    rev, median(d, rounds), lo, hi
            }
        }'
}

# Requests per print as the scheduler's access log has them, without the
# Get-Jobs the benchmarks ask between prints and the purges between runs.
count_requests() {
    local names=(minimal kept program) name before log=$cups/log/access_log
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
    kept) set -- "$build/bench/minimal_print" --kept --prints "$2" ;;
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
    local names=(minimal kept program) name
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== minor page faults per print${1:+, $1}"
    machine_load
    for name in "${names[@]}"; do
        echo "$name: $((($(measured_run %R "$name" 40) - $(measured_run %R "$name" 10)) / 30))"
    done
}

# Context switches per print, voluntary (a thread of the process waited: on
# the service, or on another of its threads) and involuntary (it was made to
# give up its processor), the difference between a run of 40 prints and one
# of 10, over 30, of all the process's threads. On a machine whose processors
# are all busy, every voluntary switch is one more wait for a turn.
switches_per_print() {
    local names=(minimal kept program) name voluntary involuntary many few
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== context switches per print (voluntary, involuntary)${1:+, $1}"
    machine_load
    for name in "${names[@]}"; do
        read -r -a many <<<"$(measured_run "%w %c" "$name" 40)"
        read -r -a few <<<"$(measured_run "%w %c" "$name" 10)"
        voluntary=$(((many[0] - few[0]) / 30))
        involuntary=$(((many[1] - few[1]) / 30))
        echo "$name: $voluntary, $involuntary"
    done
}

# Peak resident memory of a run of 50 prints and of 450: what a print keeps
# shows in the first, anything that grows from print to print as the difference.
memory_over_prints() {
    local names=(minimal kept program) name few many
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
    local names=(minimal kept program) name total=${MEMORY_PRINTS:-450}
    [ -z "$rev" ] || names+=("$(git rev-parse --short "$rev")")
    echo "== memory print by print, one process of $total direct prints each (kB)${1:+, $1}"
    machine_load
    for name in "${names[@]}"; do
        purge_jobs
        case "$name" in
        minimal) "$build/bench/minimal_print" --memory --prints $((total - 1)) ;;
        kept) "$build/bench/minimal_print" --kept --memory --prints $((total - 1)) ;;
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

# Whole processes, each program in turn, a different one first in each round.
whole() {
    cat >"$build/bench-whole.sh" <<'WHOLE'
#!/usr/bin/env bash
# Inside xvfb-run: ROUNDS rounds of one start to ready and one start to one
# print to the end of each program, then the memory of one more print's run.
set -euo pipefail
build=$1 rounds=$2 out=$3
names=(minimal program) windows=(minimal Form2) modules=(- reportprint-print.so)
commands=("$build/bench/minimal_button_print" "$build/reportprint")
watch=$build/bench/process_watch
ready() { # INDEX -> "WALL CPU PEAK MAPPED"
    local mapped=()
    [ "${modules[$1]}" = - ] || mapped=(--mapped "${modules[$1]}")
    "$watch" --end "${mapped[@]}" "${commands[$1]}" | awk '$1 == "ready" { print $2, $3, $4, $5 }'
}
# Every window of PID that is mapped, one a line.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }
print_once() { # INDEX [SMAPS_FILE] -> "WALL CPU PEAK STATUS"
    local pid line window box
    cancel -a -x 2>/dev/null || true
    coproc WATCH { "$watch" "${commands[$1]}"; }
    read -r -u "${WATCH[0]}" _ pid
    read -r -u "${WATCH[0]}" line # settled: ready to print
    window=$(xdotool search --onlyvisible --pid "$pid" --name "^${windows[$1]}\$" | head -1)
    # The print button of both windows: 75 x 25 at 280, 96.
    xdotool mousemove --window "$window" 317 108 click 1
    until [ "$(windows_of "$pid" | wc -l)" -ge 2 ]; do sleep 0.005; done
    box=$(windows_of "$pid" | grep -vx "$window" | head -1)
    [ -z "${2:-}" ] || cat "/proc/$pid/smaps" >"$2"
    xdotool windowfocus --sync "$box" key Return
    until [ "$(windows_of "$pid" | wc -l)" -le 1 ]; do sleep 0.005; done
    "$build/tests/map_watcher" close "${windows[$1]}"
    read -r -u "${WATCH[0]}" line
    wait "$WATCH_PID" 2>/dev/null || true
    awk '{ print $2, $3, $4, $5 }' <<<"$line"
}
n=${#names[@]}
for i in $(seq 0 $((n - 1))); do ready "$i" >/dev/null; print_once "$i" >/dev/null; done # caches warm for all alike
for r in $(seq "$rounds"); do
    for k in $(seq 0 $((n - 1))); do
        i=$(((k + r) % n))
        echo "$r ${names[$i]} ready $(ready "$i")"
        echo "$r ${names[$i]} print $(print_once "$i")"
    done
done
for i in $(seq 0 $((n - 1))); do print_once "$i" "$out/smaps-${names[$i]}.txt" >/dev/null; done
WHOLE
    chmod +x "$build/bench-whole.sh"
    echo "== whole processes: $rounds rounds, one start to ready and one start to one print to the end of each in turn (Xvfb)"
    echo "   ready: the process settled after the start (its CPU time still for 50 ms, no thread runnable);"
    echo "   the program's module mapped then, in every round, or the line says so"
    machine_load
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench-whole.sh" "$build" "$rounds" "$build" | awk '
        function median(list, count,   sorted, j, m, t) {
            for (j = 1; j <= count; j++) sorted[j] = list[j]
            for (j = 2; j <= count; j++)
                for (m = j; m > 1 && sorted[m - 1] > sorted[m]; m--) { t = sorted[m]; sorted[m] = sorted[m - 1]; sorted[m - 1] = t }
            return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        { wall[$2, $3, $1] = 1000 * $4; cpu[$2, $3, $1] = 1000 * $5; peak[$2, $3, $1] = $6 / 1024; if ($1 > rounds) rounds = $1
          if ($3 == "ready" && $2 == "program" && $7 != "1") unmapped++
          if ($3 == "print" && $7 != "0") failed++ }
        END {
            split("minimal program", name, " "); split("ready print", what, " ")
            label["ready"] = "start to ready to print"; label["print"] = "start, one print, end"
            for (w = 1; w <= 2; w++) {
                printf "%s:\n", label[what[w]]
                for (k = 1; k <= 2; k++) {
                    for (r = 1; r <= rounds; r++) { a[r] = wall[name[k], what[w], r]; b[r] = cpu[name[k], what[w], r]; c[r] = peak[name[k], what[w], r] }
                    printf "  %-8s wall %7.1f ms, CPU %6.1f ms, peak resident %5.1f MiB (medians)\n", name[k],
                        median(a, rounds), median(b, rounds), median(c, rounds)
                }
                for (r = 1; r <= rounds; r++) {
                    a[r] = wall["program", what[w], r] / wall["minimal", what[w], r]
                    b[r] = cpu["program", what[w], r] / cpu["minimal", what[w], r]
                    c[r] = peak["program", what[w], r] / peak["minimal", what[w], r]
                }
                printf "  program / minimal: wall %.2f, CPU %.2f, peak %.2f (medians of the rounds'"'"' ratios)\n",
                    median(a, rounds), median(b, rounds), median(c, rounds)
            }
            if (unmapped) printf "the program was settled without its module in %d rounds\n", unmapped
            if (failed) printf "%d runs ended with a status other than 0\n", failed
        }'
    machine_load
    echo "== resident memory at the print's message, by mapping (kB; the largest differences)"
    smaps_by_mapping "$build/smaps-minimal.txt" "$build/smaps-program.txt"
}

# Two /proc/PID/smaps -> their resident sets summed by what is mapped (a
# library's file, [heap], [stack], anonymous mappings), side by side.
smaps_by_mapping() { # MINIMAL PROGRAM
    awk '
        FNR == 1 { file++ }
        /^[0-9a-f]+-[0-9a-f]+ / { what = NF >= 6 ? $6 : "anonymous"; sub(/.*\//, "", what); next }
        /^Rss:/ { rss[what, file] += $2; total[file] += $2; seen[what] = 1 }
        END {
            for (w in seen) { d = rss[w, 2] - rss[w, 1]; if (d < 0 ? -d >= 256 : d >= 256) order[w] = d }
            printf "%-40s %9s %9s %9s\n", "mapping", "minimal", "program", "difference"
            for (;;) {
                best = ""; for (w in order) if (best == "" || order[w] > order[best]) best = w
                if (best == "") break
                printf "%-40s %9d %9d %+9d\n", best, rss[best, 1], rss[best, 2], order[best]
                delete order[best]
            }
            printf "%-40s %9d %9d %+9d\n", "all (Rss)", total[1], total[2], total[2] - total[1]
        }' "$1" "$2"
}

if [ "$mode" = startup ]; then
    startup
    exit 0
fi

if [ "$mode" = whole ]; then
    whole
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
    under_load side_by_side "under load: ${LOAD:-$(nproc)} busy processes on the same processors"
    lookup
    faults_per_print ""
    keep_heap faults_per_print "the heap kept"
    switches_per_print ""
    under_load switches_per_print "under load"
    memory_over_prints
    count_requests
    exit 0
fi

echo "== steps (Google Benchmark, offscreen)"
"$build/bench/bench_print" --benchmark_filter=-DirectPrint --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true

side_by_side ""
keep_heap side_by_side "the heap kept (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_)"
under_load side_by_side "under load: ${LOAD:-$(nproc)} busy processes on the same processors"
lookup
faults_per_print ""
keep_heap faults_per_print "the heap kept"
switches_per_print ""
under_load switches_per_print "under load"

echo "== job size (the queue's output of the last job)"
purge_jobs
run_minimal 1 >/dev/null
echo "minimal_print: $(stat -c %s "$cups/out/report-pdf.pdf") bytes"
run_minimal 1 --kept >/dev/null
echo "minimal_print --kept: $(stat -c %s "$cups/out/report-pdf.pdf") bytes"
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

whole
