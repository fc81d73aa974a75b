#!/usr/bin/env bash
# The panel suite: orvoctl panel's HTTP API, its event stream and its page in
# headless Chromium, against both builds:
#
#   tests/panel/run.sh LINUX_BUILD WIN_BUILD OUT
#
# linux  LINUX_BUILD/tools/orvoctl over a simulated machine of its own (the
#        embedded default machine, in OUT/linux/state)
# wine   WIN_BUILD/orvoctl.exe beside OrvoComm64.dll, in a Wine prefix of its
#        own prepared for the stand-in audio platform (OUT/wine/prefix, with
#        tests/win32/standin/example-machine.json)
# ORVO_PANEL_TARGETS="linux" (or "wine") runs one of them. Needs Node.js 20 or
# later, npm and Chromium (chromium on PATH, or ORVO_CHROMIUM); the npm
# packages are installed with npm ci into OUT/node. Screenshots and logs go to
# OUT/linux and OUT/wine. Prints "panel suite: N passed, M failed".
set -u -o pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 LINUX_BUILD WIN_BUILD OUT" >&2
    exit 2
fi
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$3"
LINUX=$(cd "$1" 2>/dev/null && pwd)
WIN=$(cd "$2" 2>/dev/null && pwd)
OUT=$(cd "$3" && pwd)
TARGETS=${ORVO_PANEL_TARGETS:-linux wine}

passed=0
failed=0
finish() {
    echo "panel suite: $passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}
setup_failed() {
    echo "panel: $*"
    failed=$((failed + 1))
}

# The npm packages, as the lockfile has them.
NODE_DIR=$OUT/node
if ! bash "$SOURCE/tests/panel/node-modules.sh" "$NODE_DIR" >"$OUT/node-modules.log" 2>&1; then
    cat "$OUT/node-modules.log"
    setup_failed "the npm packages could not be installed"
    finish
    exit
fi

# run_target NAME: the tests with the environment already set; counts the results.
run_target() {
    local name=$1 dir=$OUT/$1 log
    log=$dir/tests.tap
    ORVO_PANEL_TARGET=$name ORVO_PANEL_OUT=$dir ORVO_NODE_MODULES=$NODE_DIR \
        timeout -k 10 900 node --test-reporter=tap "$SOURCE/tests/panel/panel.test.js" </dev/null >"$log" 2>&1
    local rc=$? pass fail
    pass=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$log" | tail -n 1)
    fail=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$log" | tail -n 1)
    grep -E '^(not )?ok |^# .* ms after' "$log" | sed "s/^/$name: /"
    if [ -z "$pass" ]; then
        tail -n 40 "$log"
        setup_failed "$name: the tests did not run (exit $rc, see $log)"
        return
    fi
    if [ "${fail:-0}" -gt 0 ] || [ "$rc" -ne 0 ]; then
        # The failures in full.
        awk '/^not ok /{p=1} /^ok /{p=0} p' "$log" | head -n 120
        [ "${fail:-0}" -eq 0 ] && fail=1
    fi
    passed=$((passed + pass))
    failed=$((failed + fail))
}

for target in $TARGETS; do
    case $target in
    linux)
        dir=$OUT/linux
        rm -rf "$dir"
        mkdir -p "$dir"
        if [ ! -x "$LINUX/tools/orvoctl" ]; then
            setup_failed "linux: no $1/tools/orvoctl"
            continue
        fi
        (
            # A machine of this run only: the embedded default machine in a
            # state folder of its own, shared by the panel and every orvoctl.
            export ORVO_SIM_DIR=$dir/state ORVO_SIM_MACHINE=default ORVOCTL=$LINUX/tools/orvoctl
            unset ProgramData ORVO_SIM_TRACE
            run_target linux
            echo "$passed $failed" >"$dir/.counts"
        )
        read -r passed failed <"$dir/.counts" 2>/dev/null || setup_failed "linux: no results"
        ;;
    wine)
        dir=$OUT/wine
        mkdir -p "$dir"
        find "$dir" -maxdepth 1 -type f -delete
        for f in orvoctl.exe OrvoComm64.dll orvo_standin.dll; do
            [ -f "$WIN/$f" ] || { setup_failed "wine: no $2/$f"; continue 2; }
        done
        (
            export WINEPREFIX=$dir/prefix HOME=$dir/home WINEARCH=win64 WINEDEBUG=-all
            export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
            unset DISPLAY WAYLAND_DISPLAY
            mkdir -p "$HOME"
            # Wine's own devices stay for WinMM (the ALSA null devices of the Wine tests).
            printf '%s\n' 'pcm.!default { type null }' 'ctl.!default { type hw card 0 }' >"$HOME/.asoundrc"
            # Wine output goes to files, never a pipe (tests/win32/run_wine_suite.sh says why).
            if ! ORVO_STANDIN_DLL=$WIN/orvo_standin.dll bash "$SOURCE/tests/win32/standin/make-prefix.sh" "$WINEPREFIX" \
                "$SOURCE/tests/win32/standin/example-machine.json" >"$dir/make-prefix.log" 2>&1; then
                tail -n 20 "$dir/make-prefix.log"
                setup_failed "wine: the stand-in prefix could not be made (see $dir/make-prefix.log)"
            elif ! wineserver -p >"$dir/wineserver.log" 2>&1; then
                setup_failed "wine: wineserver -p failed"
            else
                ORVOCTL=$WIN/orvoctl.exe run_target wine
                wineserver -k >/dev/null 2>&1
                wineserver -w >/dev/null 2>&1
            fi
            echo "$passed $failed" >"$dir/.counts"
        )
        read -r passed failed <"$dir/.counts" 2>/dev/null || setup_failed "wine: no results"
        ;;
    *)
        setup_failed "unknown target $target"
        ;;
    esac
done
finish
