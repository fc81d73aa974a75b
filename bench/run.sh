#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their tables: each figure beside
# its baseline from the same run, with the ratio and the goal.
#
#   bench/run.sh [linux|bindings|wine|panel|all] [rounds]      (default: all, 21 rounds)
#
# linux  the Linux build in build/bench-linux (Release): orvo_bench_exports,
#        orvo_bench_sim, orvo_bench_commit_latency and orvo_bench_scale
# bindings  the Python and C# bindings' getters and callbacks over the same build
#        (bench/bindings/run.sh)
# wine   OrvoComm64.dll in build/bench-win (mingw-w64, Release) under Wine, in a
#        prefix of its own laid out as the Wine tests lay out theirs; the
#        growth figures in a second prefix on the stand-in audio platform
#        (tests/win32/standin/make-prefix.sh), whose machine they change
# panel  orvoctl panel in build/bench-panel (Release): from a library callback
#        to the event in a page of headless Chromium, beside a bare server of
#        the same HTTP library (bench/panel_latency.js; needs chromium and
#        Node.js 20, as the panel's tests do)
#
# ORVO_BENCH_SCALE_ROUNDS (200 Linux, 100 Wine) and ORVO_BENCH_STORMS (5) set
# the rounds of each fan-out size and the storms of each kind.
# Nothing here passes or fails: the figures are for reading.
set -u -o pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WHAT=${1:-all}
ROUNDS=${2:-21}
BUILD=${ORVO_BUILD_ROOT:-$ROOT/build}
JOBS=${JOBS:-4}
# The scale benchmarks: rounds per fan-out size, storms of each kind.
SCALE_ROUNDS=${ORVO_BENCH_SCALE_ROUNDS:-200}
STORMS=${ORVO_BENCH_STORMS:-5}

run_linux() {
    local dir=$BUILD/bench-linux
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_TOOLS=OFF \
        >"$dir.configure.log" 2>&1 && cmake --build "$dir" -j"$JOBS" >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log"; return 1; }
    echo "machine: $(uname -srm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
    "$dir/bench/orvo_bench_exports" "$ROUNDS"
    "$dir/bench/orvo_bench_sim" "$ROUNDS"
    "$dir/bench/orvo_bench_commit_latency" 1000
    "$dir/bench/orvo_bench_scale" all "$SCALE_ROUNDS" "$STORMS"
}

run_wine() {
    local dir=$BUILD/bench-win
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >"$dir.configure.log" 2>&1 &&
        cmake --build "$dir" -j"$JOBS" --target orvo_bench_exports orvo_bench_commit_latency_dll orvo_bench_scale_dll \
            orvo_bench_growth_dll orvo_standin orvo_wine_tests >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log"; return 1; }
    export WINEPREFIX=$dir/wine/prefix HOME=$dir/wine/home WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    unset DISPLAY WAYLAND_DISPLAY
    mkdir -p "$HOME"
    # The ALSA null devices of the Wine tests (tests/win32/run_wine_suite.sh).
    cat >"$HOME/.asoundrc" <<'RC'
pcm.!default { type null }
ctl.!default { type hw card 0 }
pcm.nullA { type null }
pcm.nullB { type null }
pcm.nullC { type null }
RC
    local log=$dir/wine-bench.log
    [ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i </dev/null >"$log" 2>&1
    wine "$dir/orvo_wine_tests.exe" --orvo-prepare-prefix </dev/null >>"$log" 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p >>"$log" 2>&1
    local out=$dir/wine-bench.out
    wine "$dir/orvo_bench_exports.exe" "$ROUNDS" </dev/null >"$out" 2>>"$log"
    local rc=$?
    wine "$dir/orvo_bench_commit_latency_dll.exe" 300 </dev/null >>"$out" 2>>"$log" || rc=1
    wine "$dir/orvo_bench_scale_dll.exe" all "${ORVO_BENCH_SCALE_ROUNDS:-100}" "$STORMS" </dev/null >>"$out" 2>>"$log" ||
        rc=1
    grep -av '^ALSA lib' "$out"
    wineserver -k >/dev/null 2>&1

    # Start-up and rebuild by number of endpoints, on the stand-in.
    local standin=$dir/wine/standin-prefix growth=$dir/wine-growth.out
    ORVO_STANDIN_DLL=$dir/orvo_standin.dll bash "$ROOT/tests/win32/standin/make-prefix.sh" "$standin" \
        "$ROOT/tests/win32/standin/example-machine.json" >>"$log" 2>&1 || { echo "make-prefix failed, see $log"; return 1; }
    WINEPREFIX=$standin wine "$dir/orvo_bench_growth_dll.exe" 21 </dev/null >"$growth" 2>>"$log" || rc=1
    grep -av '^ALSA lib' "$growth"
    WINEPREFIX=$standin wineserver -k >/dev/null 2>&1
    return $rc
}

run_bindings() { bash "$ROOT/bench/bindings/run.sh" "$BUILD/bench-linux" "$ROUNDS"; }

run_panel() {
    local dir=$BUILD/bench-panel
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF >"$dir.configure.log" 2>&1 &&
        cmake --build "$dir" -j"$JOBS" --target orvoctl orvo_bench_panel_bare >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log"; return 1; }
    bash "$ROOT/tests/panel/node-modules.sh" "$dir/node" || return 1
    local machine
    machine=$(mktemp -d "${TMPDIR:-/tmp}/orvo-bench-panel-XXXXXX")
    ORVO_SIM_DIR=$machine ORVO_SIM_MACHINE=default ORVOCTL=$dir/tools/orvoctl ORVO_PANEL_OUT=$dir/logs \
        ORVO_NODE_MODULES=$dir/node node "$ROOT/bench/panel_latency.js" "$dir/bench/orvo_bench_panel_bare" "$ROUNDS"
    local rc=$?
    rm -rf "$machine"
    return $rc
}

case $WHAT in
linux) run_linux ;;
bindings) run_bindings ;;
wine) run_wine ;;
panel) run_panel ;;
all) run_linux && run_bindings && run_wine && run_panel ;;
*) echo "usage: $0 [linux|bindings|wine|panel|all] [rounds]" >&2; exit 2 ;;
esac
