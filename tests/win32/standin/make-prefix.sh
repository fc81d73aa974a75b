#!/usr/bin/env bash
# Prepares a Wine prefix in which every process sees a machine file through
# the unchanged OrvoComm64.dll:
#
#   tests/win32/standin/make-prefix.sh PREFIX MACHINE.json
#
# - creates the prefix (win64) when it has none yet, with the null graphics
#   driver so COM needs no display;
# - copies orvo_standin.dll (the stand-in audio platform) into the prefix and
#   registers it under its own class id, with the platform's device enumerator
#   pointed at it by TreatAs;
# - makes MACHINE.json the prefix's machine (C:\ProgramData\OrvoStandin\machine.json),
#   replacing the one there, changes and all.
#
# The stand-in DLL is taken from $ORVO_STANDIN_DLL, else from the mingw-w64
# build folder ${ORVO_BUILD_ROOT:-<repo>/build}/win. WINEPREFIX is set to
# PREFIX for the wine calls; HOME, WINEDEBUG and the rest are taken from the
# caller's environment. WinMM keeps Wine's own devices (for wave numbers and
# waveOutOpen it needs ALSA devices that open, e.g. a null default device in
# $HOME/.asoundrc: "pcm.!default { type null }").
set -u -o pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX MACHINE.json" >&2
    exit 2
fi
SOURCE=$(cd "$(dirname "$0")/../../.." && pwd)
PREFIX=$1
MACHINE=$2
DLL=${ORVO_STANDIN_DLL:-${ORVO_BUILD_ROOT:-$SOURCE/build}/win/orvo_standin.dll}
STANDIN_CLSID='{6F1C2A9E-4B7D-4E35-9A61-2C8E5D1370B4}'
ENUMERATOR_CLSID='{BCDE0395-E52F-467C-8E3D-C4579291692E}'

fail() {
    echo "make-prefix: $*" >&2
    exit 1
}
[ -f "$MACHINE" ] || fail "no machine file $MACHINE"
[ -f "$DLL" ] || fail "no stand-in DLL at $DLL (build the mingw-w64 build, or set ORVO_STANDIN_DLL)"
mkdir -p "$PREFIX" || fail "cannot make $PREFIX"
export WINEPREFIX
WINEPREFIX=$(cd "$PREFIX" && pwd)
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml,winemenubuilder.exe="}
unset DISPLAY WAYLAND_DISPLAY
LOG=$WINEPREFIX/make-prefix.log
: >"$LOG"

# Wine output goes to a file, never a pipe (services it starts would keep the pipe open).
run() {
    "$@" </dev/null >>"$LOG" 2>&1 || { grep -av '^ALSA lib' "$LOG" | tail -n 20 >&2; fail "failed: $*"; }
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    run wine wineboot -i
fi

folder=$WINEPREFIX/drive_c/ProgramData/OrvoStandin
mkdir -p "$folder/machine.d" || fail "cannot make $folder"
cp "$DLL" "$folder/orvo_standin.dll.new" && mv -f "$folder/orvo_standin.dll.new" "$folder/orvo_standin.dll" ||
    fail "cannot copy $DLL"
cp "$MACHINE" "$folder/machine.json.new" && mv -f "$folder/machine.json.new" "$folder/machine.json" ||
    fail "cannot copy $MACHINE"
rm -f "$folder"/machine.d/*

reg=$folder/standin.reg
cat >"$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="null"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$STANDIN_CLSID]
@="Audio platform stand-in"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$STANDIN_CLSID\\InprocServer32]
@="C:\\\\ProgramData\\\\OrvoStandin\\\\orvo_standin.dll"
"ThreadingModel"="Both"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$ENUMERATOR_CLSID\\TreatAs]
@="$STANDIN_CLSID"
REG
run wine regedit /S 'C:\ProgramData\OrvoStandin\standin.reg'
# Every later process of the prefix starts on the registry as written.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
echo "prefix $WINEPREFIX: the audio platform is the stand-in, the machine is $MACHINE"
