#!/usr/bin/env bash
# Runs the Windows test programs of a mingw-w64 build under Wine.
#
#   tests/win32/run_wine_suite.sh <build-dir> [gtest-filter]
#
# The build directory is one configured with cmake/mingw-w64-x86_64.cmake; when
# it holds no CMake cache yet, the script configures it so (Ninja). It then
# builds the target orvo_wine_suite, keeps a Wine prefix and home of its
# own in <build-dir>/wine (made on the first run, reused later), runs every test
# in a process of its own against one persistent wineserver, and ends that
# server again. It prints "wine suite: N passed, M failed" and exits non-zero
# when anything failed. Logs: <build-dir>/wine/logs.
#
# Wine processes never write into a pipe here: services they start would
# inherit it and keep it open. Output goes to files, which are printed.
set -u -o pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [gtest-filter]" >&2
    exit 2
fi
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
FILTER=${2:-*}
WINEROOT=$BUILD/wine
LOGS=$WINEROOT/logs

export WINEPREFIX=$WINEROOT/prefix
export HOME=$WINEROOT/home
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

build_log=$BUILD/wine-suite-build.log
if [ ! -f "$BUILD/CMakeCache.txt" ] &&
    ! cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/mingw-w64-x86_64.cmake" \
        >"$build_log" 2>&1; then
    tail -n 60 "$build_log"
    echo "wine suite: 0 passed, 1 failed (configure failed)"
    exit 1
fi
if ! cmake --build "$BUILD" --target orvo_wine_suite >"$build_log" 2>&1; then
    grep -a -E 'error|FAILED' "$build_log" | head -n 60
    echo "wine suite: 0 passed, 1 failed (build failed, see $build_log)"
    exit 1
fi

PROGRAMS=(orvo_wine_tests.exe orvo_wine_backend_tests.exe orvo_wine_host_tests.exe)
BIN=$BUILD
[ -f "$BIN/OrvoComm64.dll" ] || BIN=$(dirname "$(find "$BUILD" -path "$WINEROOT" -prune -o -name OrvoComm64.dll -print -quit)")
for p in "${PROGRAMS[@]}" orvo_debug_harness.exe orvo_standin_tests.exe orvo_standin.dll; do
    if [ ! -f "$BIN/$p" ]; then
        echo "wine suite: 0 passed, 1 failed ($BIN/$p is missing)"
        exit 1
    fi
done

mkdir -p "$HOME" "$LOGS"
rm -rf "${LOGS:?}"/*

# ALSA null devices: Wine lists "default" and the names given in the prefix's
# winealsa.drv lists (see tests/win32/support/wine_fixture.h, which must agree).
cat >"$HOME/.asoundrc" <<'EOF'
pcm.!default { type null }
ctl.!default { type hw card 0 }
pcm.nullA { type null }
pcm.nullB { type null }
pcm.nullC { type null }
EOF

server_started=0
finish() {
    if [ "$server_started" = 1 ]; then
        wineserver -k >/dev/null 2>&1
        wineserver -w >/dev/null 2>&1
    fi
}
trap finish EXIT

setup_failed() {
    [ -f "$2" ] && grep -av '^ALSA lib' "$2" | tail -n 40
    echo "wine suite: 0 passed, 1 failed (set-up failed: $1)"
    exit 1
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i </dev/null >"$LOGS/wineboot.log" 2>&1 || setup_failed "wineboot" "$LOGS/wineboot.log"
fi
server_started=1
# The fixture's device names, GUIDs and the null graphics driver, written every
# run so a reused prefix matches the current tests; the server is then
# restarted so that nothing started before sees old settings.
wine "$BIN/orvo_wine_tests.exe" --orvo-prepare-prefix </dev/null >"$LOGS/prepare.log" 2>&1 ||
    setup_failed "preparing the prefix" "$LOGS/prepare.log"
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
wineserver -p >"$LOGS/wineserver.log" 2>&1 || setup_failed "wineserver -p" "$LOGS/wineserver.log"

passed=0
failed=0
failures=()

# record_result <name> <1 passed, 0 failed> <log>
record_result() {
    local name=$1 ok=$2 log=$3
    if [ "$ok" = 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$name|$log")
        echo "FAILED  $name"
    fi
}

# run_program <program>: every test of the program in a process of its own,
# in the current WINEPREFIX.
run_program() {
    local program=$1 list suite= line test name log rc ok
    list=$LOGS/${program%.exe}.list
    if ! wine "$BIN/$program" --gtest_list_tests "--gtest_filter=$FILTER" </dev/null >"$list" 2>"$list.err"; then
        record_result "$program --gtest_list_tests" 0 "$list.err"
        return
    fi
    mkdir -p "$LOGS/${program%.exe}"
    while IFS= read -r line; do
        line=${line%$'\r'}
        case "$line" in
        "  "*)
            test=${line#  }
            test=${test%%  #*}
            test=${test%% *}
            name=$suite$test
            log=$LOGS/${program%.exe}/${name//\//_}.log
            timeout -k 10 300 wine "$BIN/$program" "--gtest_filter=$name" </dev/null >"$log" 2>&1
            rc=$?
            ok=0
            if [ $rc -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$log"; then ok=1; fi
            record_result "$name" $ok "$log"
            ;;
        "") ;;
        *) suite=${line%% *} ;;
        esac
    done <"$list"
}

for program in "${PROGRAMS[@]}"; do
    run_program "$program"
done

# The same library on the stand-in audio platform: a prefix of its own made by
# make-prefix.sh (created on the first run, brought up to date on every run),
# in which the behaviour tests shared with the Linux build run.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
export WINEPREFIX=$WINEROOT/standin-prefix
# Each test writes the machine it starts from; the example is what a process
# started by hand there sees.
if ORVO_STANDIN_DLL=$BIN/orvo_standin.dll bash "$SOURCE/tests/win32/standin/make-prefix.sh" "$WINEPREFIX" \
        "$SOURCE/tests/win32/standin/example-machine.json" >"$LOGS/make-prefix.log" 2>&1 &&
    wineserver -p >>"$LOGS/wineserver.log" 2>&1; then
    run_program orvo_standin_tests.exe
else
    record_result "stand-in prefix" 0 "$LOGS/make-prefix.log"
fi
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
export WINEPREFIX=$WINEROOT/prefix

# The harness program itself, on a scenario with known debugger output.
if [[ "harness.DebugLine" == $FILTER ]] || [ "$FILTER" = "*" ]; then
    log=$LOGS/harness.log
    timeout -k 10 120 wine "$BIN/orvo_debug_harness.exe" "$BIN/orvo_wine_backend_tests.exe" \
        --orvo-scenario=DebugLine </dev/null >"$log" 2>&1
    ok=0
    if grep -aqx 'orvoSetWidth(25)\\n' "$log" && grep -aqx 'exit 0' "$log"; then ok=1; fi
    record_result "harness.DebugLine" $ok "$log"
fi

for f in "${failures[@]}"; do
    name=${f%%|*}
    log=${f#*|}
    echo "---- $name ($log)"
    grep -av "^ALSA lib" "$log" | tail -n 60
done

total=$((passed + failed))
echo "wine suite: $passed passed, $failed failed"
[ $failed -eq 0 ] && [ $total -gt 0 ]
