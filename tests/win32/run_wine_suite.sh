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

# run_program <program> [filter]: every test of the program (that the filter
# names, else $FILTER) in a process of its own, in the current WINEPREFIX.
run_program() {
    local program=$1 filter=${2:-$FILTER} list suite= line test name log rc ok
    list=$LOGS/${program%.exe}${2:+-$3}.list
    if ! wine "$BIN/$program" --gtest_list_tests "--gtest_filter=$filter" </dev/null >"$list" 2>"$list.err"; then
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
            # Now and then, on a loaded machine, Wine ends a process before its
            # program prints anything (not even gtest's first line). Such a
            # test never ran: it is run once more, and the log says so.
            if [ $rc -ne 0 ] && [ ! -s "$log" ]; then
                local first=$rc
                echo "RAN AGAIN  $name (the first process printed nothing and ended with status $first)"
                timeout -k 10 300 wine "$BIN/$program" "--gtest_filter=$name" </dev/null >"$log" 2>&1
                rc=$?
                echo "(run again: the first process printed nothing and ended with status $first)" >>"$log"
            fi
            ok=0
            if [ $rc -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$log"; then ok=1; fi
            # A process that dies before its output reaches the file leaves only this.
            [ $ok = 1 ] || echo "(the test process ended with status $rc)" >>"$log"
            record_result "$name" $ok "$log"
            ;;
        "") ;;
        *) suite=${line%% *} ;;
        esac
    done <"$list"
}

# The host program's StandinHost tests need the stand-in's prefix; they run there below.
if [[ $FILTER == *-* ]]; then plain_filter="$FILTER:StandinHost*"; else plain_filter="$FILTER-StandinHost*"; fi
for program in "${PROGRAMS[@]}"; do
    if [ "$program" = orvo_wine_host_tests.exe ]; then run_program "$program" "$plain_filter" plain; else run_program "$program"; fi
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
    case $FILTER in '*' | *StandinHost*) run_program orvo_wine_host_tests.exe "StandinHost*" standin ;; esac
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

# The release package, made by its script and used as a client project uses
# it: unpacked, checked, each import library linked by a C client here (GNU ld
# and the LLVM linker), find_package(OrvoComm64) through its CMake package,
# and every client and orvoctl.exe run under Wine beside the DLL.
if [[ "package.Release" == $FILTER ]] || [ "$FILTER" = "*" ]; then
    pkg=$WINEROOT/package
    rm -rf "$pkg"
    mkdir -p "$pkg"
    version=$(sed -nE 's/^#define ORVOCOMM_VERSION_(MAJOR|MINOR|PATCH) +([0-9]+).*/\2/p' "$SOURCE/include/orvocomm.h" |
        paste -sd.)
    name=OrvoComm64-$version-win64
    log=$LOGS/package-make.log
    ok=0
    if bash "$SOURCE/tools/package-windows.sh" "$BUILD" "$pkg/out" >"$log" 2>&1 && [ -f "$pkg/out/$name.zip" ] &&
        unzip -q "$pkg/out/$name.zip" -d "$pkg/unpacked" >>"$log" 2>&1; then ok=1; fi
    record_result "package.Made" $ok "$log"
    top=$pkg/unpacked/$name
    if [ $ok = 1 ]; then
        log=$LOGS/package-contents.log
        ok=1
        {
            for f in bin/OrvoComm64.dll bin/OrvoComm64.dll.debug bin/orvoctl.exe lib/OrvoComm64.def \
                lib/libOrvoComm64.dll.a lib/OrvoComm64.lib lib/cmake/OrvoComm64/OrvoComm64Config.cmake \
                include/orvocomm.h README.md LICENSE share/doc/OrvoComm64/README.md \
                share/doc/OrvoComm64/reference/index.html share/doc/OrvoComm64/examples/CMakeLists.txt \
                share/doc/OrvoComm64/examples/notify_window.c \
                wine/orvo_standin.dll wine/make-prefix.sh wine/example-machine.json wine/README.md \
                bin/OrvoComm64.Net.dll bin/OrvoComm64.Net.xml share/OrvoComm64/python/orvocomm-$version-py3-none-any.whl \
                share/OrvoComm64/dotnet/Library.cs share/OrvoComm64/dotnet/OrvoComm64.csproj share/OrvoComm64/orvocomm-api.json \
                share/doc/OrvoComm64/examples/python/notify.py share/doc/OrvoComm64/examples/dotnet/Notify.cs; do
                [ -f "$top/$f" ] || { echo "missing $f"; ok=0; }
            done
            sections=$(x86_64-w64-mingw32-objdump -h "$top/bin/OrvoComm64.dll")
            grep -q '\.debug_info' <<<"$sections" && { echo "the DLL still has debug sections"; ok=0; }
            grep -q '\.gnu_debuglink' <<<"$sections" || { echo "the DLL has no debug link"; ok=0; }
            x86_64-w64-mingw32-objdump -h "$top/bin/OrvoComm64.dll.debug" | grep -q '\.debug_info' ||
                { echo "the debug file has no debug information"; ok=0; }
            size=$(stat -c %s "$top/bin/OrvoComm64.dll")
            echo "OrvoComm64.dll: $size bytes"
            [ "$size" -lt 2000000 ] || { echo "the stripped DLL is larger than 2 MB"; ok=0; }
            defs=$(sed -n '/^EXPORTS/,$p' "$top/lib/OrvoComm64.def" | grep -c '^ *orvo')
            imps=$( (llvm-nm "$top/lib/OrvoComm64.lib" 2>/dev/null || llvm-nm-14 "$top/lib/OrvoComm64.lib") |
                grep -c ' __imp_orvo')
            echo "exports in the .def: $defs, in the Microsoft-format import library: $imps"
            [ "$defs" = 121 ] && [ "$imps" = 121 ] || ok=0
        } >"$log" 2>&1
        record_result "package.Contents" $ok "$log"

        consumer=$SOURCE/tests/package/consumer
        gcclib=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name)")
        build_client() {
            case $1 in
            mingw-import-library)
                x86_64-w64-mingw32-gcc-posix -static-libgcc -I"$top/include" "$consumer/consumer.c" \
                    -L"$top/lib" -lOrvoComm64 -o "$top/bin/client-$1.exe" ;;
            msvc-import-library-gnu-ld)
                x86_64-w64-mingw32-gcc-posix -static-libgcc -I"$top/include" "$consumer/consumer.c" \
                    "$top/lib/OrvoComm64.lib" -o "$top/bin/client-$1.exe" ;;
            msvc-import-library-lld)
                clang-14 --target=x86_64-w64-mingw32 -fuse-ld=lld -L"$gcclib" -I"$top/include" \
                    "$consumer/consumer.c" "$top/lib/OrvoComm64.lib" -o "$top/bin/client-$1.exe" ;;
            find-package)
                cmake -S "$consumer" -B "$pkg/cmake-client" -G Ninja \
                    -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$top" &&
                    cmake --build "$pkg/cmake-client" &&
                    cp "$pkg/cmake-client/consumer.exe" "$top/bin/client-$1.exe" ;;
            esac
        }
        for client in mingw-import-library msvc-import-library-gnu-ld msvc-import-library-lld find-package; do
            log=$LOGS/package-client-$client.log
            ok=0
            if build_client $client >"$log" 2>&1; then
                timeout -k 10 120 wine "$top/bin/client-$client.exe" </dev/null >"$log.run" 2>&1
                cat "$log.run" >>"$log"
                if grep -aq "compiled against OrvoComm64 $version" "$log.run" &&
                    grep -aq "before orvoInit: ORVO_ERROR" "$log.run"; then ok=1; fi
            fi
            record_result "package.Client.$client" $ok "$log"
        done
        # The examples as shipped, built against the package alone.
        log=$LOGS/package-examples.log
        ok=0
        cmake -S "$top/share/doc/OrvoComm64/examples" -B "$pkg/examples" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$top" >"$log" 2>&1 &&
            cmake --build "$pkg/examples" >>"$log" 2>&1 && [ -f "$pkg/examples/orvo_example_notify_window.exe" ] && ok=1
        record_result "package.Examples.Build" $ok "$log"
        log=$LOGS/package-orvoctl.log
        timeout -k 10 120 wine "$top/bin/orvoctl.exe" --version </dev/null >"$log" 2>&1
        ok=0
        grep -aq "library: OrvoComm64 $version (version resource of " "$log" && ok=1
        record_result "package.Orvoctl.Version" $ok "$log"

        # The kit for trying the DLL under Wine, used by someone who holds only
        # the zip: unpacked alone into an empty folder, make-prefix.sh run from
        # there with nothing of this tree or of this suite in the environment
        # (a home without an ALSA configuration, no WINEDEBUG), then
        # orvoctl.exe through the prefix's runner. It lists the example
        # machine, and nothing from ALSA or Wine reaches its output.
        log=$LOGS/package-wine-kit.log
        kit=$pkg/kit
        mkdir -p "$kit/home"
        kitenv=(env -i PATH="$PATH" HOME="$kit/home" USER="${USER:-root}" TMPDIR="$kit")
        ok=0
        {
            unzip -q "$pkg/out/$name.zip" -d "$kit" &&
                (cd "$kit" && timeout -k 10 300 "${kitenv[@]}" "$name/wine/make-prefix.sh" "$kit/prefix") &&
                (cd "$kit/$name" && timeout -k 10 120 "${kitenv[@]}" "$kit/prefix/orvo-wine" bin/orvoctl.exe devices \
                    </dev/null >"$kit/devices.out" 2>"$kit/devices.err") && ok=1
            echo "---- orvoctl.exe devices (stdout)"
            cat "$kit/devices.out"
            echo "---- (stderr)"
            cat "$kit/devices.err"
            echo "----"
            if [ $ok = 1 ]; then
                machine=$kit/$name/wine/example-machine.json
                names=$(sed -nE 's/.*"description": *"([^"]*)".*/\1/p' "$machine")
                [ -n "$names" ] || { echo "no endpoint descriptions in $machine"; ok=0; }
                while IFS= read -r n; do
                    [ -z "$n" ] || grep -qF "  $n  " "$kit/devices.out" || { echo "endpoint \"$n\" is not listed"; ok=0; }
                done <<<"$names"
                if grep -aq 'ALSA' "$kit/devices.out" "$kit/devices.err"; then echo "ALSA lines in the output"; ok=0; fi
                [ ! -s "$kit/devices.err" ] || { echo "orvoctl.exe devices wrote to standard error"; ok=0; }
            fi
        } >"$log" 2>&1
        record_result "package.WineKit" $ok "$log"

        # The same through a pipe, standard error included, as the first program
        # of a persistent wine server's session: the services it starts keep
        # its standard error, which orvo-wine therefore keeps off the pipe.
        # Without that, the pipe would stay open until the time-out.
        log=$LOGS/package-wine-kit-pipe.log
        ok=0
        if [ -x "$kit/prefix/orvo-wine" ]; then
            {
                "${kitenv[@]}" WINEPREFIX="$kit/prefix" wineserver -k >/dev/null 2>&1
                "${kitenv[@]}" WINEPREFIX="$kit/prefix" wineserver -p >/dev/null 2>&1
                (cd "$kit/$name" && timeout -k 10 120 bash -c \
                    '"$@" bin/orvoctl.exe devices </dev/null 2>&1 | cat >"$0"; exit "${PIPESTATUS[0]}"' \
                    "$kit/piped.out" "${kitenv[@]}" "$kit/prefix/orvo-wine")
                rc=$?
                echo "exit status $rc (124: the pipe did not end)"
                cat "$kit/piped.out"
                [ $rc = 0 ] && grep -qF "  Speakers  " "$kit/piped.out" && ! grep -aq ALSA "$kit/piped.out" && ok=1
            } >"$log" 2>&1
        fi
        [ -d "$kit/prefix" ] && "${kitenv[@]}" WINEPREFIX="$kit/prefix" wineserver -k >/dev/null 2>&1
        record_result "package.WineKit.Pipe" $ok "$log"
    fi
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
