#!/usr/bin/env bash
# The long form of the reliability suite: every fuzz target for the given
# minutes (side by side, one core each) and, beside them, the stress program
# for the same minutes under AddressSanitizer and under ThreadSanitizer.
#
#   ORVO_LONG_MINUTES=10 stress/long_run.sh        # default 10 minutes
#
# Builds what it needs (build/fuzz with clang, the stress program in
# build/asan and build/tsan; ORVO_BUILD_ROOT moves them), writes every log and
# a summary with the figures to build/long-run/, and exits non-zero when
# anything failed.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVO_BUILD_ROOT:-$ROOT/build}
MINUTES=${ORVO_LONG_MINUTES:-10}
JOBS=${ORVO_LONG_JOBS:-5}
OUT=$BUILD/long-run
mkdir -p "$OUT"
seconds=$((MINUTES * 60))

echo "building (logs in $OUT)"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD/fuzz" -G Ninja -DORVO_FUZZ=ON >"$OUT/fuzz.configure.log" 2>&1 &&
    cmake --build "$BUILD/fuzz" -j4 >"$OUT/fuzz.build.log" 2>&1 || { echo "fuzz build failed, see $OUT"; exit 1; }
cmake -S "$ROOT" -B "$BUILD/asan" -G Ninja -DORVO_SANITIZE=address -DORVO_BUILD_BENCH=OFF >"$OUT/asan.configure.log" 2>&1 &&
    cmake --build "$BUILD/asan" -j4 --target orvo_stress >"$OUT/asan.build.log" 2>&1 || { echo "asan build failed"; exit 1; }
cmake -S "$ROOT" -B "$BUILD/tsan" -G Ninja -DORVO_SANITIZE=thread -DORVO_BUILD_BENCH=OFF -DORVO_BUILD_TOOLS=OFF \
    >"$OUT/tsan.configure.log" 2>&1 &&
    cmake --build "$BUILD/tsan" -j4 --target orvo_stress >"$OUT/tsan.build.log" 2>&1 || { echo "tsan build failed"; exit 1; }

started=$(date -u '+%Y-%m-%d %H:%M UTC')
echo "started $started: fuzz targets $MINUTES min each ($JOBS at once), stress $MINUTES min under ASan and under TSan"
bash "$ROOT/fuzz/run.sh" "$BUILD/fuzz" "$seconds" "$JOBS" >"$OUT/fuzz.log" 2>&1 &
fuzz_pid=$!
bash "$ROOT/stress/run.sh" --seconds "$seconds" "$BUILD/asan" >"$OUT/stress-asan.log" 2>&1 &
asan_pid=$!
bash "$ROOT/stress/run.sh" --seconds "$seconds" "$BUILD/tsan" >"$OUT/stress-tsan.log" 2>&1 &
tsan_pid=$!
rc=0
wait "$fuzz_pid" || rc=1
wait "$asan_pid" || rc=1
wait "$tsan_pid" || rc=1

{
    echo "long run started $started, $MINUTES minutes, on $(nproc) cores"
    grep -E '^fuzz_|^fuzz:|^fuzz suite|FAILED' "$OUT/fuzz.log"
    for s in asan tsan; do
        echo "stress under $s:"
        grep -E '^stress|FAILED' "$OUT/stress-$s.log" | sed 's/^/  /'
    done
} >"$OUT/summary.txt"
cat "$OUT/summary.txt"
exit $rc
