#!/usr/bin/env bash
# The panel on a fresh simulated machine, with a scripted session of other
# processes beside it changing the machine and the settings, so that the page
# moves (./demo.sh --panel builds orvoctl and runs this):
#
#   tools/orvoctl/panel/demo.sh ORVOCTL
#
# ORVO_PANEL_PORT chooses the port (default: a free one); ORVO_PANEL_ROUNDS
# ends the session after that many rounds (default: none, Ctrl-C ends it).
# The panel opens the desktop's browser, or prints the address to open.
set -u
ORVOCTL=${1:?usage: $0 ORVOCTL}
ROUNDS=${ORVO_PANEL_ROUNDS:-0}
PAUSE=${ORVO_PANEL_PAUSE:-2}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvo-panel-demo-XXXXXX")
export ORVO_SIM_DIR=$WORK/state ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
PANEL_PID=
cleanup() {
    if [ -n "$PANEL_PID" ] && kill -0 "$PANEL_PID" 2>/dev/null; then
        kill -INT "$PANEL_PID" 2>/dev/null
        wait "$PANEL_PID" 2>/dev/null
        tail -n 1 "$WORK/panel.out"
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -t 1 ]; then BOLD=$'\033[1m' PLAIN=$'\033[0m'; else BOLD= PLAIN=; fi

"$ORVOCTL" panel --port "${ORVO_PANEL_PORT:-0}" --meters >"$WORK/panel.out" 2>"$WORK/panel.err" &
PANEL_PID=$!
for _ in $(seq 100); do
    grep -q 'http://' "$WORK/panel.out" 2>/dev/null && break
    kill -0 "$PANEL_PID" 2>/dev/null || break
    sleep 0.1
done
url=$(grep -o 'http://[^ ]*' "$WORK/panel.out" | head -n 1)
if [ -z "$url" ]; then
    cat "$WORK/panel.err" >&2
    echo "demo: the panel did not start" >&2
    exit 1
fi
grep -v '^orvoctl panel: http' "$WORK/panel.err" >&2
printf '\n%sThe panel: %s%s\n' "$BOLD" "$url" "$PLAIN"
echo "(open it in a browser if none opened; a second tab stays in step.) Other processes now change the machine"
echo "every ${PAUSE} s; Ctrl-C ends the demo."

step() {
    local what=$1 shown=() a
    shift
    for a in "$@"; do
        case $a in *" "*) shown+=("\"$a\"") ;; *) shown+=("$a") ;; esac
    done
    printf '\n%s# %s%s\n$ orvoctl %s\n' "$BOLD" "$what" "$PLAIN" "${shown[*]}"
    "$ORVOCTL" "$@" || echo "demo: orvoctl $* failed" >&2
    kill -0 "$PANEL_PID" 2>/dev/null || { echo "demo: the panel has ended" >&2; cat "$WORK/panel.err" >&2; exit 1; }
    sleep "$PAUSE"
}

HEADSET='{0.0.0.00000000}.{0a1b2c3d-0000-4000-8000-00000000d3e0}'
round=0
while [ "$ROUNDS" -eq 0 ] || [ "$round" -lt "$ROUNDS" ]; do
    round=$((round + 1))
    step "the system mixer moves the speakers' volume" sim volume playback:0 35
    step "another program widens the sound" set width 40
    step "and lifts band 2 of the equaliser" eq 2 --gain 6
    step "the effect processor publishes its levels (meter notifications are on)" \
        sim status playback:0 --levels 40,38,22,20,12,10,30,28 --state 2
    step "another program applies preset 4" preset apply 4
    step "a USB headset is plugged in: the playback list is built again" \
        sim add playback "USB Headset" --adapter "Orvo USB Audio" --id "$HEADSET"
    step "the microphone is muted in the system mixer" sim mute record:0 on
    step "its automatic gain control is switched off" sim control record:0 "Automatic Gain Control" off
    step "the headphones get louder" sim volume playback:1 80
    step "the headset is unplugged" sim remove "$HEADSET"
    step "the microphone comes back" sim mute record:0 off
    step "with its automatic gain control" sim control record:0 "Automatic Gain Control" on
    step "the settings go back to preset 1" preset apply 1
    step "the equaliser's band 2 too" eq 2 --gain 0
    step "and the levels fall" sim status playback:0 --levels 0,0,0,0,0,0,0,0 --state 1
    step "the speakers' volume returns" sim volume playback:0 80
done
