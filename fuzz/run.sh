#!/usr/bin/env bash
# Runs the fuzz targets of a build made with -DORVO_FUZZ=ON (clang).
#
#   fuzz/run.sh <build-dir> [seconds-per-target] [targets-at-once] [target...]
#
# For every target two cases: "replay" runs the seeds of fuzz/corpus/<target>/
# and every input of fuzz/regressions/<target>/ once; "fuzz" then runs
# libFuzzer for the given seconds (default 10) from those seeds (with the
# dictionary fuzz/<target>.dict and the libFuzzer flags of fuzz/<target>.options,
# one a line, where there are such files), new inputs going to
# <build-dir>/work/<target>/. Targets run side by side, at most
# targets-at-once of them (default: the number of cores). An input that breaks
# a target is saved in <build-dir>/artifacts/; copy it into
# fuzz/regressions/<target>/ to keep it as a regression case. Prints one line
# per target with its figures, then "fuzz suite: N passed, M failed".
#
# Each target's simulated machine keeps its state in a folder of its own on a
# memory file system (/dev/shm) where there is one (ORVO_FUZZ_TMP names
# another place), removed afterwards. ORVO_FUZZ_PIN=1 runs each target on one
# core of its own (taskset), as the rates in docs/reliability.md are measured,
# from core ORVO_FUZZ_FIRST_CORE (default 0) on.
set -u
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [seconds-per-target] [targets-at-once] [target...]" >&2
    exit 2
fi
BUILD=$(cd "$1" && pwd)
SECONDS_EACH=${2:-10}
AT_ONCE=${3:-$(nproc 2>/dev/null || echo 2)}
shift $(($# < 3 ? $# : 3))
if [ $# -gt 0 ]; then
    TARGETS=("$@")
else
    TARGETS=()
    for f in "$BUILD"/fuzz/fuzz_*; do [ -x "$f" ] && TARGETS+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi
if [ ${#TARGETS[@]} -eq 0 ]; then
    echo "no fuzz targets in $BUILD/fuzz (configure it with -DORVO_FUZZ=ON)"
    echo "fuzz suite: 0 passed, 1 failed"
    exit 1
fi
LOGS=$BUILD/logs
ARTIFACTS=$BUILD/artifacts
mkdir -p "$LOGS" "$ARTIFACTS"

if [ -n "${ORVO_FUZZ_TMP:-}" ]; then
    TMP_ROOT=$ORVO_FUZZ_TMP
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMP_ROOT=/dev/shm
else
    TMP_ROOT=${TMPDIR:-/tmp}
fi
RUN_TMP=$(mktemp -d "$TMP_ROOT/orvo-fuzz-run-XXXXXX") || { echo "cannot create a folder in $TMP_ROOT"; exit 1; }
trap 'rm -rf "$RUN_TMP"' EXIT
CORES=$(nproc 2>/dev/null || echo 1)

# Reports as crashes, with stacks. Leaks: the replay checks each input (libFuzzer's
# per-input check), the fuzzing only at the end of the process, since the
# per-input check costs more than the input itself here (the library's threads
# allocate beside the input).
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
# The fuzzing runs as a batch process: a thread the input's thread wakes (the
# machine's notification thread, the monitor thread) takes its turn when that
# thread waits, instead of taking the core at every report, which on one core
# costs more than the report.
BATCH=()
command -v chrt >/dev/null && chrt -b 0 true 2>/dev/null && BATCH=(chrt -b 0)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fuzzing records no stacks of where a heap block was allocated or freed:
# taking them is a quarter of an input's time here. A report still shows where
# the fault happened, and the saved input, replayed (as every case in
# fuzz/regressions/ is), shows the allocation and free as well.
FUZZ_ASAN=malloc_context_size=0
export ORVO_SIM_TRACE=

# Runs one target's two cases; writes "<case> <rc>" lines and the seconds of
# the fuzzing ("cpu <user> <system> <elapsed>") to <log>.result.
run_target() {
    local t=$1 slot=$2 bin=$BUILD/fuzz/fuzz_$1 work=$BUILD/work/$1 result=$LOGS/$1.result
    local seeds=$SOURCE/fuzz/corpus/$t regressions=$SOURCE/fuzz/regressions/$t
    : >"$result"
    touch "$LOGS/$t.started"
    local inputs=()
    [ -d "$seeds" ] && inputs+=("$seeds")
    [ -d "$regressions" ] && [ -n "$(ls -A "$regressions" 2>/dev/null)" ] && inputs+=("$regressions")
    local pin=()
    [ "${ORVO_FUZZ_PIN:-0}" = 1 ] && command -v taskset >/dev/null &&
        pin=(taskset -c $(((${ORVO_FUZZ_FIRST_CORE:-0} + slot) % CORES)))
    local tmp=$RUN_TMP/$t
    mkdir -p "$tmp/replay" "$tmp/fuzz"
    if [ ${#inputs[@]} -gt 0 ]; then
        TMPDIR=$tmp/replay "${pin[@]}" "$bin" -runs=0 -timeout=60 -rss_limit_mb=4096 \
            -artifact_prefix="$ARTIFACTS/$t-replay-" "${inputs[@]}" >"$LOGS/$t.replay.log" 2>&1
        echo "replay $?" >>"$result"
    else
        echo "no seeds or regression cases in fuzz/corpus/$t or fuzz/regressions/$t" >"$LOGS/$t.replay.log"
        echo "replay 1" >>"$result"
    fi
    rm -rf "$work"
    mkdir -p "$work"
    local dict=()
    [ -f "$SOURCE/fuzz/$t.dict" ] && dict=(-dict="$SOURCE/fuzz/$t.dict")
    local options=()
    [ -f "$SOURCE/fuzz/$t.options" ] && mapfile -t options < <(grep -v -e '^#' -e '^ *$' "$SOURCE/fuzz/$t.options")
    local TIMEFORMAT='cpu %U %S %R'
    { time TMPDIR=$tmp/fuzz ASAN_OPTIONS=$ASAN_OPTIONS:$FUZZ_ASAN "${BATCH[@]}" "${pin[@]}" "$bin" \
        -max_total_time="$SECONDS_EACH" -detect_leaks=0 -timeout=60 \
        "${dict[@]}" "${options[@]}" -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$t-" "$work" \
        "${inputs[@]}" >"$LOGS/$t.fuzz.log" 2>&1; } 2>"$LOGS/$t.time"
    local rc=$?
    # An input that hangs is killed by the time-out above (rc 70, a "timeout" artifact).
    echo "fuzz $rc" >>"$result"
    cat "$LOGS/$t.time" >>"$result"
    rm -rf "$tmp"
}

start=$(date +%s)
slot=0
for t in "${TARGETS[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$AT_ONCE" ]; do wait -n; done
    run_target "$t" "$slot" &
    slot=$((slot + 1))
done
wait

pass=0
fail=0
total_execs=0
for t in "${TARGETS[@]}"; do
    result=$LOGS/$t.result
    log=$LOGS/$t.fuzz.log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -n 1)
    execs=${execs:-0}
    # The last status line: "#N ... cov: C ft: F corp: ..."
    cov=$(grep -aoE 'cov: [0-9]+ ft: [0-9]+' "$log" 2>/dev/null | tail -n 1 | awk '{print $2 " edges, " $4 " features"}')
    # Rates over the whole fuzzing process (start-up and the seeds included).
    cpu=$(sed -n 's/^cpu //p' "$result" 2>/dev/null | awk '{printf "%.2f", $1 + $2}')
    elapsed=$(sed -n 's/^cpu //p' "$result" 2>/dev/null | awk '{print $3}')
    rate=$(awk -v e="$execs" -v s="${elapsed:-0}" 'BEGIN { printf "%.0f", (s > 0 ? e / s : 0) }')
    cpurate=$(awk -v e="$execs" -v c="${cpu:-0}" 'BEGIN { printf "%.0f", (c > 0 ? e / c : 0) }')
    corpus=$(find "$BUILD/work/$t" -type f 2>/dev/null | wc -l)
    seeds=$(find "$SOURCE/fuzz/corpus/$t" -type f 2>/dev/null | wc -l)
    regressions=$(find "$SOURCE/fuzz/regressions/$t" -type f 2>/dev/null | wc -l)
    findings=$(find "$ARTIFACTS" -maxdepth 1 -name "$t-*" -newer "$LOGS/$t.started" 2>/dev/null | wc -l)
    line="fuzz_$t: $execs executions in ${elapsed:-?} s, $rate/s ($cpurate per processor second), coverage ${cov:-none},"
    line="$line $seeds seeds + $corpus new inputs, $regressions regression cases, $findings findings"
    for c in replay fuzz; do
        rc=$(sed -n "s/^$c //p" "$result" 2>/dev/null)
        if [ "${rc:-1}" = 0 ]; then
            pass=$((pass + 1))
        else
            fail=$((fail + 1))
            line="$line; $c FAILED (rc ${rc:-none}, log $LOGS/$t.$c.log)"
            grep -aE 'fuzz check failed|ERROR: |runtime error|SUMMARY|Test unit written|ALARM|deadly signal|no seeds' \
                "$LOGS/$t.$c.log" 2>/dev/null | head -n 8 | sed 's/^/    /'
        fi
    done
    total_execs=$((total_execs + execs))
    echo "$line"
done
echo "fuzz: $total_execs executions in $(($(date +%s) - start)) s, ${#TARGETS[@]} targets, $SECONDS_EACH s each"
if [ "$fail" -gt 0 ]; then
    echo "inputs that broke a target are in $ARTIFACTS; keep each in fuzz/regressions/<target>/"
fi
echo "fuzz suite: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
