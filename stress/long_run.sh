#!/usr/bin/env bash
# The long form of the reliability suite: every fuzz target for the given
# minutes, each on one core of its own, and beside them the stress program for
# the same minutes under AddressSanitizer and under ThreadSanitizer.
#
#   ORVO_LONG_MINUTES=10 stress/long_run.sh        # default 10 minutes
#
#   ORVO_LONG_MINUTES  minutes per fuzz target and for the stress runs
#   ORVO_LONG_JOBS     fuzz targets at once (default: all of them, one core each)
#   ORVO_LONG_PARTS    what to run: "fuzz stress" (default), or either alone
#   ORVO_FUZZ_FIRST_CORE  the first core the fuzz targets are pinned to (default 0)
#   ORVO_BUILD_ROOT    where the builds go (default build/)
#
# Builds what it needs (build/fuzz with clang, the stress program in
# build/asan and build/tsan), writes every log and a summary to
# build/long-run/summary.txt: per fuzz target its executions, rate, coverage,
# corpus and findings (fuzz/run.sh's lines), per stress run its figures, the
# machine's load before and after. Exits non-zero when anything failed.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVO_BUILD_ROOT:-$ROOT/build}
MINUTES=${ORVO_LONG_MINUTES:-10}
PARTS=${ORVO_LONG_PARTS:-fuzz stress}
OUT=$BUILD/long-run
mkdir -p "$OUT"
seconds=$((MINUTES * 60))
has() { case " $PARTS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

echo "building (logs in $OUT)"
if has fuzz; then
    CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD/fuzz" -G Ninja -DORVO_FUZZ=ON >"$OUT/fuzz.configure.log" 2>&1 &&
        cmake --build "$BUILD/fuzz" -j4 >"$OUT/fuzz.build.log" 2>&1 || { echo "fuzz build failed, see $OUT"; exit 1; }
fi
if has stress; then
    cmake -S "$ROOT" -B "$BUILD/asan" -G Ninja -DORVO_SANITIZE=address -DORVO_BUILD_BENCH=OFF >"$OUT/asan.configure.log" 2>&1 &&
        cmake --build "$BUILD/asan" -j4 --target orvo_stress >"$OUT/asan.build.log" 2>&1 || { echo "asan build failed"; exit 1; }
    cmake -S "$ROOT" -B "$BUILD/tsan" -G Ninja -DORVO_SANITIZE=thread -DORVO_BUILD_BENCH=OFF -DORVO_BUILD_TOOLS=OFF \
        >"$OUT/tsan.configure.log" 2>&1 &&
        cmake --build "$BUILD/tsan" -j4 --target orvo_stress >"$OUT/tsan.build.log" 2>&1 || { echo "tsan build failed"; exit 1; }
fi

targets=$(ls "$BUILD"/fuzz/fuzz/fuzz_* 2>/dev/null | wc -l)
JOBS=${ORVO_LONG_JOBS:-$targets}
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
what=()
has fuzz && what+=("fuzz targets $MINUTES min each ($JOBS at once, one core each)")
has stress && what+=("stress $MINUTES min")
echo "started $started: $(IFS=';'; echo "${what[*]}" | sed 's/;/; /g')"
pids=()
if has fuzz; then
    ORVO_FUZZ_PIN=1 bash "$ROOT/fuzz/run.sh" "$BUILD/fuzz" "$seconds" "$JOBS" >"$OUT/fuzz.log" 2>&1 &
    pids+=($!)
fi
if has stress; then
    bash "$ROOT/stress/run.sh" --seconds "$seconds" "$BUILD/asan" >"$OUT/stress-asan.log" 2>&1 &
    pids+=($!)
    bash "$ROOT/stress/run.sh" --seconds "$seconds" "$BUILD/tsan" >"$OUT/stress-tsan.log" 2>&1 &
    pids+=($!)
fi
rc=0
for p in "${pids[@]}"; do wait "$p" || rc=1; done

{
    echo "long run started $started, $MINUTES minutes, on $(nproc) cores; load $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
    if has fuzz; then grep -aE '^fuzz_|^fuzz:|^fuzz suite|FAILED' "$OUT/fuzz.log"; fi
    if has stress; then
        for s in asan tsan; do
            echo "stress under $s:"
            grep -E '^stress|FAILED' "$OUT/stress-$s.log" | sed 's/^/  /'
        done
    fi
} >"$OUT/summary.txt"
cat "$OUT/summary.txt"
exit $rc
