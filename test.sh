#!/usr/bin/env bash
# Builds both builds from a fresh clone and runs every suite:
#   linux    the Linux build over the simulated machine
#   python   the Python binding (pytest) on the Linux build's library and orvoctl
#   dotnet   the .NET binding (NUnit under Mono) on the Linux build's library and orvoctl
#   asan     the same suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     the threading tests under ThreadSanitizer
#   windows  OrvoComm64.dll cross-built with mingw-w64, its checks and its tests under Wine
#   panel    orvoctl panel's HTTP API and page in headless Chromium, on both builds
# Installs what is missing first (Debian packages, as root). Prints one summary
# line per suite and exits non-zero when any suite fails.
set -u
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=${ORVO_BUILD_ROOT:-$ROOT/build}
JOBS=${ORVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
SUITES=${ORVO_SUITES:-"linux python dotnet asan tsan fuzz stress windows panel"}

packages=(cmake ninja-build ccache g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev dpkg-dev
          clang-14 libclang-rt-14-dev llvm lld zip unzip doxygen groff-base man-db
          g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64
          python3-pytest python3-build python3-setuptools python3-wheel mono-mcs mono-runtime nunit-console libnunit-cil-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: missing packages (${missing[*]}); run as root or install them" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
        { echo "error: apt-get install failed" >&2; exit 1; }
fi

# The HTTP library of orvoctl panel, before any build is configured: the
# single header from Debian's source package (the script says why).
mkdir -p "$BUILD"
bash "$ROOT/tools/orvoctl/panel/get-http-library.sh" >"$BUILD/http-library.log" 2>&1 ||
    { cat "$BUILD/http-library.log"; echo "warning: no HTTP library: orvoctl is built without the panel" >&2; }

# Every build here carries line tables only: failures and sanitizer reports
# still name function, file and line, the machine code is the same, and the
# compiler spends a good part less (ORVO_DEBUG_INFO in CMakeLists.txt).
common=(-G Ninja -DORVO_DEBUG_INFO=lines)

summary=()
failed=0
total_pass=0
total_fail=0

# Runs ctest in a build folder and records "<suite> suite: N passed, M failed".
run_ctest() {
    local suite=$1 dir=$2
    shift 2
    local log=$dir/ctest.log
    ctest --test-dir "$dir" -j"$JOBS" --timeout 300 --output-on-failure "$@" >"$log" 2>&1
    local rc=$?
    tail -n 40 "$log"
    local line pass=0 fail=0 total=0
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        fail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        pass=$((total - fail))
    fi
    if [ "$rc" -ne 0 ] || [ "$total" -eq 0 ]; then failed=1; [ "$fail" -eq 0 ] && fail=1; fi
    total_pass=$((total_pass + pass))
    total_fail=$((total_fail + fail))
    summary+=("$suite suite: $pass passed, $fail failed")
}

# configure_build DIR [cmake options...] [-- targets...]: configures DIR and
# builds the targets given (everything when none is).
configure_build() {
    local dir=$1
    shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S "$ROOT" -B "$dir" "${common[@]}" "${options[@]}" >"$dir.configure.log" 2>&1 &&
        cmake --build "$dir" -j"$JOBS" ${targets[@]+--target "${targets[@]}"} >"$dir.build.log" 2>&1
}

# Runs a script that prints "<suite> suite: N passed, M failed" and records that line.
run_script_suite() {
    local suite=$1 log=$2
    shift 2
    "$@" >"$log" 2>&1
    local rc=$?
    tail -n 40 "$log"
    local line pass fail
    line=$(grep -E "^$suite suite: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
    pass=$(sed -E 's/.* ([0-9]+) passed.*/\1/' <<<"${line:-x 0 passed}")
    fail=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${line:-x 1 failed}")
    if [ "$rc" -ne 0 ] || [ -z "$line" ]; then failed=1; [ "$fail" -eq 0 ] && fail=1; fi
    total_pass=$((total_pass + pass))
    total_fail=$((total_fail + fail))
    summary+=("$suite suite: $pass passed, $fail failed")
}

build_failed() {
    local suite=$1 log=$2
    tail -n 60 "$log"
    summary+=("$suite suite: 0 passed, 1 failed (build failed, see $log)")
    failed=1
    total_fail=$((total_fail + 1))
}

mkdir -p "$BUILD"
start=$(date +%s)
for suite in $SUITES; do
    t0=$(date +%s)
    echo "== $suite"
    case $suite in
    linux)
        if configure_build "$BUILD/linux"; then run_ctest linux "$BUILD/linux"; else build_failed linux "$BUILD/linux.build.log"; fi
        ;;
    python | dotnet)
        # The bindings over the Linux build's library and orvoctl (built here only when missing).
        if configure_build "$BUILD/linux"; then
            run_script_suite "$suite" "$BUILD/$suite-suite.log" bash "$ROOT/bindings/$suite/run-suite.sh" "$BUILD/linux"
        else build_failed "$suite" "$BUILD/linux.build.log"; fi
        ;;
    asan)
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        if configure_build "$BUILD/asan" -DORVO_SANITIZE=address -DORVO_BUILD_BENCH=OFF; then
            run_ctest asan "$BUILD/asan"
        else build_failed asan "$BUILD/asan.build.log"; fi
        ;;
    tsan)
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
        # Only the test programs of the threading, notification and device
        # groups (and the helper processes they start) are built and run.
        tsan_groups=(threading notify devices)
        if configure_build "$BUILD/tsan" -DORVO_SANITIZE=thread -DORVO_BUILD_BENCH=OFF -DORVO_BUILD_TOOLS=OFF \
            -- "${tsan_groups[@]/#/test_}" orvo_test_helpers; then
            run_ctest tsan "$BUILD/tsan" -L "$(IFS='|'; echo "${tsan_groups[*]}")"
        else build_failed tsan "$BUILD/tsan.build.log"; fi
        ;;
    fuzz)
        # A clang build of the library and the fuzz targets only; a few seconds
        # of new inputs per target beside the seeds and regression cases.
        if CC=clang-14 CXX=clang++-14 configure_build "$BUILD/fuzz" -DORVO_FUZZ=ON; then
            run_script_suite fuzz "$BUILD/fuzz/fuzz-suite.log" \
                bash "$ROOT/fuzz/run.sh" "$BUILD/fuzz" "${ORVO_FUZZ_SECONDS:-10}" "$JOBS"
        else build_failed fuzz "$BUILD/fuzz.build.log"; fi
        ;;
    stress)
        # The stress program of the asan and tsan builds (only it is built there
        # when those suites did not run), a short run under each, and a shorter
        # one of the plain build, where resident memory is measured closest.
        if cmake -S "$ROOT" -B "$BUILD/linux" "${common[@]}" >"$BUILD/linux.configure.log" 2>&1 &&
            cmake --build "$BUILD/linux" -j"$JOBS" --target orvo_stress >"$BUILD/stress-linux.build.log" 2>&1 &&
            cmake -S "$ROOT" -B "$BUILD/asan" "${common[@]}" -DORVO_SANITIZE=address -DORVO_BUILD_BENCH=OFF \
                >"$BUILD/asan.configure.log" 2>&1 &&
            cmake --build "$BUILD/asan" -j"$JOBS" --target orvo_stress >"$BUILD/stress-asan.build.log" 2>&1 &&
            cmake -S "$ROOT" -B "$BUILD/tsan" "${common[@]}" -DORVO_SANITIZE=thread -DORVO_BUILD_BENCH=OFF \
                -DORVO_BUILD_TOOLS=OFF >"$BUILD/tsan.configure.log" 2>&1 &&
            cmake --build "$BUILD/tsan" -j"$JOBS" --target orvo_stress >"$BUILD/stress-tsan.build.log" 2>&1; then
            run_script_suite stress "$BUILD/stress-suite.log" \
                bash "$ROOT/stress/run.sh" --seconds "${ORVO_STRESS_SECONDS:-20}" "$BUILD/linux:5" "$BUILD/asan" "$BUILD/tsan"
        else build_failed stress "$(ls -t "$BUILD"/stress-*.build.log "$BUILD"/*san.configure.log 2>/dev/null | head -n 1)"; fi
        ;;
    windows)
        if configure_build "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"; then
            log=$BUILD/win/wine-suite.log
            bash "$ROOT/tests/win32/run_wine_suite.sh" "$BUILD/win" >"$log" 2>&1
            rc=$?
            tail -n 40 "$log"
            line=$(grep -E '^wine suite: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
            pass=$(sed -E 's/^wine suite: ([0-9]+) passed.*/\1/' <<<"${line:-wine suite: 0 passed}")
            fail=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${line:-x 1 failed}")
            if [ "$rc" -ne 0 ] || [ -z "$line" ]; then failed=1; [ "$fail" -eq 0 ] && fail=1; fi
            total_pass=$((total_pass + pass))
            total_fail=$((total_fail + fail))
            summary+=("windows suite: $pass passed, $fail failed")
        else build_failed windows "$BUILD/win.build.log"; fi
        ;;
    panel)
        # Chromium from Debian and Node.js for the browser tests; the linux and
        # win builds' tools (only orvoctl and the stand-in are built here when
        # the suites before did not build everything).
        need=()
        command -v chromium >/dev/null || need+=(chromium)
        command -v node >/dev/null || need+=(nodejs)
        command -v npm >/dev/null || need+=(npm)
        if [ ${#need[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
            DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >"$BUILD/panel-packages.log" 2>&1 ||
                { apt-get update -q >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
                    "${need[@]}" >"$BUILD/panel-packages.log" 2>&1; }
        fi
        if cmake -S "$ROOT" -B "$BUILD/linux" "${common[@]}" >"$BUILD/linux.configure.log" 2>&1 &&
            cmake --build "$BUILD/linux" -j"$JOBS" --target orvoctl >"$BUILD/panel-linux.build.log" 2>&1 &&
            cmake -S "$ROOT" -B "$BUILD/win" "${common[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
                >"$BUILD/win.configure.log" 2>&1 &&
            cmake --build "$BUILD/win" -j"$JOBS" --target orvoctl orvo_standin >"$BUILD/panel-win.build.log" 2>&1; then
            run_script_suite panel "$BUILD/panel-suite.log" bash "$ROOT/tests/panel/run.sh" "$BUILD/linux" "$BUILD/win" "$BUILD/panel"
        else build_failed panel "$(ls -t "$BUILD"/panel-*.build.log "$BUILD"/*.configure.log 2>/dev/null | head -n 1)"; fi
        ;;
    *)
        echo "unknown suite $suite" >&2
        failed=1
        ;;
    esac
    echo "   ($suite took $(( $(date +%s) - t0 )) s)"
done

echo
echo "== summary ($(( $(date +%s) - start )) s)"
printf '%s\n' "${summary[@]}"
echo "total: $total_pass passed, $total_fail failed"
exit $failed
