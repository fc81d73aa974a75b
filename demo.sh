#!/usr/bin/env bash
# A short scripted session with OrvoComm64 on a fresh simulated machine:
# builds orvoctl if needed (Linux build), starts `orvoctl watch` in the
# background, drives the library and the machine from other processes, and
# shows what the watching process was told. ORVO_JOBS sets the build's job
# count (default: every core).
#   ./demo.sh --panel   the same kind of session beside `orvoctl panel`, in the browser
set -u
PANEL=0
[ "${1:-}" = "--panel" ] && PANEL=1
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${ORVO_JOBS:-$(nproc 2>/dev/null || echo 2)}

need=(cmake ninja-build g++ nlohmann-json3-dev)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "demo: missing packages (${missing[*]}); install them or run as root" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
        { echo "demo: apt-get install failed" >&2; exit 1; }
fi

if [ "$PANEL" = 1 ]; then
    echo "demo: the panel on a simulated machine of its own, with other processes changing it, once orvoctl is built"
else
    echo "demo: a scripted session of about 1 s on a simulated machine of its own, once orvoctl is built"
fi

# The suite's build when there is one, else a small build of the tool alone.
if [ -f "$ROOT/build/linux/build.ninja" ]; then
    BUILD=$ROOT/build/linux
else
    BUILD=$ROOT/build/demo
    if [ ! -f "$BUILD/build.ninja" ]; then
        mkdir -p "$BUILD"
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF >"$BUILD.configure.log" 2>&1 ||
            { tail -n 30 "$BUILD.configure.log"; echo "demo: configuring failed (see $BUILD.configure.log)" >&2; exit 1; }
    fi
fi
# The panel needs its HTTP library when the build is configured.
if [ "$PANEL" = 1 ] && [ ! -e "$BUILD/httplib-include/httplib.h" ]; then
    bash "$ROOT/tools/orvoctl/panel/get-http-library.sh" || { echo "demo: the panel's HTTP library is missing" >&2; exit 1; }
    cmake -S "$ROOT" -B "$BUILD" >"$BUILD.configure.log" 2>&1 ||
        { tail -n 30 "$BUILD.configure.log"; echo "demo: configuring failed (see $BUILD.configure.log)" >&2; exit 1; }
fi
# How much there is to build, said before it starts, then ninja's progress on
# one line (a line every tenth of the way when the output is no terminal).
started=$(date +%s)
if [ ! -x "$BUILD/tools/orvoctl" ]; then
    # Every command the tool needs: a first build runs them all.
    steps=$(ninja -C "$BUILD" -t commands orvoctl 2>/dev/null | wc -l)
    # Measured on a first build without a compiler cache, on a shared machine: 68 steps
    # take 3.1 to 3.5 s of one core each (210 to 240 s in all), and the longest ones
    # (the tool's sim and command sources, 11 to 16 s each) come last, so the wall
    # time is about the steps' share per core plus 8 s: 58 to 67 s on 4 cores, 114 s
    # on 2 (the formula: 65 and 120 s; on 15 cores 25 s, where 21 s were seen).
    cores=$(nproc 2>/dev/null || echo "$JOBS")
    [ "$JOBS" -lt "$cores" ] && cores=$JOBS
    estimate=$(( steps * 33 / (10 * cores) + 8 ))
    if [ "$estimate" -ge 100 ]; then estimate=$(( (estimate + 5) / 10 * 10 )); else estimate=$(( (estimate + 2) / 5 * 5 )); fi
    cached=
    # With a compiler cache that already holds these objects (a second build folder,
    # a build after rm -rf): 68 steps in about 2 s on 4 cores.
    grep -q 'command = [^ ]*ccache ' "$BUILD/CMakeFiles/rules.ninja" 2>/dev/null &&
        cached=", or a few seconds if ccache already holds them"
    echo "building orvoctl in ${BUILD#$ROOT/} for the first time (the library, the simulated machine and the" \
        "tool): $steps steps on $cores cores, about $estimate s$cached"
fi
{
    set -o pipefail
    cmake --build "$BUILD" --target orvoctl -j"$JOBS" 2>&1 | tee "$BUILD.demo-build.log" | {
        last=-1 shown=0
        while IFS= read -r line; do
            [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
            done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
            [ "$total" -gt 2 ] || continue  # the check of the build files before the build
            shown=1
            if [ -t 1 ]; then
                printf '\r  [%d/%d] %d%%' "$done_" "$total" $((done_ * 100 / total))
            elif [ $((done_ * 10 / total)) -ne "$last" ]; then
                last=$((done_ * 10 / total))
                printf '  [%d/%d] %d%%\n' "$done_" "$total" $((done_ * 100 / total))
            fi
        done
        if [ -t 1 ] && [ "$shown" = 1 ]; then printf '\n'; fi
        true
    } || { tail -n 30 "$BUILD.demo-build.log"; echo "demo: the build failed (see $BUILD.demo-build.log)" >&2; exit 1; }
    set +o pipefail
    elapsed=$(( $(date +%s) - started ))
    [ "$elapsed" -lt 2 ] || echo "built in $elapsed s"
}
ORVOCTL=$BUILD/tools/orvoctl
[ "$PANEL" = 1 ] && exec bash "$ROOT/tools/orvoctl/panel/demo.sh" "$ORVOCTL"

# A fresh machine of our own: the embedded default machine, in a temporary
# state directory that only this session's processes share.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvo-demo-XXXXXX")
export ORVO_SIM_DIR=$WORK/state ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
WATCH_PID=
cleanup() {
    if [ -n "$WATCH_PID" ] && kill -0 "$WATCH_PID" 2>/dev/null; then
        kill -INT "$WATCH_PID" 2>/dev/null
        wait "$WATCH_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -t 1 ]; then BOLD=$'\033[1m' PLAIN=$'\033[0m'; else BOLD= PLAIN=; fi
say() { printf '\n%s# %s%s\n' "$BOLD" "$*" "$PLAIN"; }
run() {
    local shown=() a
    for a in "$@"; do
        case $a in *" "*) shown+=("\"$a\"") ;; *) shown+=("$a") ;; esac
    done
    printf '$ orvoctl %s\n' "${shown[*]}"
    "$ORVOCTL" "$@"
}

# Waits (up to 10 s) until the file has `count` lines (default 1) matching the pattern.
wait_for() {
    local file=$1 pattern=$2 count=${3:-1} i
    for i in $(seq 100); do
        [ "$(grep -c -- "$pattern" "$file" 2>/dev/null)" -ge "$count" ] && return 0
        sleep 0.1
    done
    echo "demo: timed out waiting for \"$pattern\" in $file" >&2
    return 1
}

say "a watching process, in the background"
"$ORVOCTL" watch >"$WORK/watch.log" 2>"$WORK/watch.err" &
WATCH_PID=$!
wait_for "$WORK/watch.err" "watching" || { cat "$WORK/watch.err"; exit 1; }
cat "$WORK/watch.err"

say "the endpoints of the simulated machine"
run devices

say "effect settings, from another process"
run set width 25
run set deep-bass-freq 80
run eq 3 --gain -4
run get width

say "presets"
run preset apply 3
wait_for "$WORK/watch.log" "code 13" || exit 1
run set ambience 55
run preset save
run preset list

say "the system: a new endpoint is plugged in, then the selected one is unplugged"
run sim add playback "USB Headset" --adapter "Orvo USB Audio"
wait_for "$WORK/watch.log" "code  0" || exit 1
run sim unplug playback:0
wait_for "$WORK/watch.log" "code  0" 2 || exit 1

say "volumes: one through the library, one in the system mixer"
run volume 1 40
run sim volume playback:2 65
run sim mute record:0 on
wait_for "$WORK/watch.log" "code 32" || exit 1

say "the machine now"
run devices

# Let the last notifications arrive, then end the watch as Ctrl-C would.
sleep 0.5
kill -INT "$WATCH_PID"
wait "$WATCH_PID"
WATCH_PID=

say "what the watching process was told"
cat "$WORK/watch.log"

say "what next"
tool=${ORVOCTL#$ROOT/}
cat <<NEXT
The session's machine was its own and is gone. Run without ORVO_SIM_DIR, the same tool drives the
shared default machine, one for all your terminals (orvoctl sim reset starts it afresh):
    $tool devices
    $tool watch                     # in a second terminal, then change something here
    $tool set width 25 --endpoint Headphones
README.md goes on from here: "A tour of orvoctl in ten commands", then the C API and its examples.
NEXT
