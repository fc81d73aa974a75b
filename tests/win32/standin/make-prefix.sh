#!/usr/bin/env bash
# Prepares a Wine prefix in which every process sees a machine file through
# the unchanged OrvoComm64.dll:
#
#   make-prefix.sh PREFIX [MACHINE.json]
#
# - creates the prefix (win64) when it has none yet, with the null graphics
#   driver so COM needs no display, and Wine's ALSA driver;
# - copies orvo_standin.dll (the stand-in audio platform) into the prefix and
#   registers it under its own class id, with the platform's device enumerator
#   pointed at it by TreatAs;
# - makes MACHINE.json the prefix's machine (C:\ProgramData\OrvoStandin\machine.json),
#   replacing the one there, changes and all; without MACHINE.json, the
#   example-machine.json beside this script;
# - writes PREFIX/orvo-wine, which runs a program in the prefix quietly:
#   PREFIX/orvo-wine bin/orvoctl.exe devices
#
# The stand-in DLL is taken from $ORVO_STANDIN_DLL, else from beside this
# script (the release package's wine/ folder), else from the mingw-w64 build
# folder ${ORVO_BUILD_ROOT:-<repo>/build}/win. WINEPREFIX is set to PREFIX for
# the wine calls, WINEDEBUG to -all unless it is set.
#
# WinMM keeps Wine's own devices, and for wave numbers and waveOutOpen (the
# ping) it needs an ALSA device that opens; without one, ALSA prints errors
# into every program's output. The prefix has its own ALSA configuration,
# PREFIX/orvo-config/alsa/asoundrc, with a null default device; orvo-wine
# points ALSA at it through XDG_CONFIG_HOME, so the user's own files stay as
# they are.
set -u -o pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 PREFIX [MACHINE.json]" >&2
    exit 2
fi
HERE=$(cd "$(dirname "$0")" && pwd)
PREFIX=$1
MACHINE=${2:-$HERE/example-machine.json}
if [ -n "${ORVO_STANDIN_DLL:-}" ]; then
    DLL=$ORVO_STANDIN_DLL
elif [ -f "$HERE/orvo_standin.dll" ]; then
    DLL=$HERE/orvo_standin.dll
else
    DLL=${ORVO_BUILD_ROOT:-$HERE/../../../build}/win/orvo_standin.dll
fi
STANDIN_CLSID='{6F1C2A9E-4B7D-4E35-9A61-2C8E5D1370B4}'
ENUMERATOR_CLSID='{BCDE0395-E52F-467C-8E3D-C4579291692E}'

fail() {
    echo "make-prefix: $*" >&2
    exit 1
}
[ -f "$MACHINE" ] || fail "no machine file $MACHINE"
[ -f "$DLL" ] || fail "no stand-in DLL at $DLL (build the mingw-w64 build, or set ORVO_STANDIN_DLL)"
command -v wine >/dev/null || fail "wine is not installed (Debian: apt-get install wine wine64)"
mkdir -p "$PREFIX" || fail "cannot make $PREFIX"
PREFIX=$(cd "$PREFIX" && pwd)

# The runner first: this script's own wine calls go through it too.
mkdir -p "$PREFIX/orvo-config/alsa" || fail "cannot make $PREFIX/orvo-config"
cat >"$PREFIX/orvo-config/alsa/asoundrc" <<'ALSA'
# The prefix's audio: a null device, so WinMM opens a device and ALSA has
# nothing to complain about (written by make-prefix.sh).
pcm.!default { type null }
ALSA
cat >"$PREFIX/orvo-wine" <<'RUNNER'
#!/usr/bin/env bash
# Runs a program in this Wine prefix, quietly (written by make-prefix.sh):
#   orvo-wine PROGRAM.exe [ARGS...]
export WINEPREFIX
WINEPREFIX=$(cd "$(dirname "$0")" && pwd)
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml,winemenubuilder.exe="}
# ALSA reads $XDG_CONFIG_HOME/alsa/asoundrc after the user's own files.
export XDG_CONFIG_HOME=$WINEPREFIX/orvo-config
unset DISPLAY WAYLAND_DISPLAY
# The first program of a Wine session starts the prefix's services, and they
# keep its standard error for as long as the wine server runs: a pipe there
# would never close. Its messages then go through a file.
if [ -p /dev/stderr ]; then
    err=$(mktemp "${TMPDIR:-/tmp}/orvo-wine-XXXXXX") || exit 1
    wine "$@" 2>"$err"
    rc=$?
    cat "$err" >&2
    rm -f "$err"
    exit $rc
fi
exec wine "$@"
RUNNER
chmod +x "$PREFIX/orvo-wine" || fail "cannot write $PREFIX/orvo-wine"
export WINEPREFIX=$PREFIX
LOG=$PREFIX/make-prefix.log
: >"$LOG"

# Wine output goes to a file, never a pipe (services it starts would keep the pipe open).
run() {
    "$PREFIX/orvo-wine" "$@" </dev/null >>"$LOG" 2>&1 || { tail -n 20 "$LOG" >&2; fail "failed: wine $*"; }
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    run wineboot -i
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
"Audio"="alsa"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$STANDIN_CLSID]
@="Audio platform stand-in"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$STANDIN_CLSID\\InprocServer32]
@="C:\\\\ProgramData\\\\OrvoStandin\\\\orvo_standin.dll"
"ThreadingModel"="Both"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$ENUMERATOR_CLSID\\TreatAs]
@="$STANDIN_CLSID"
REG
run regedit /S 'C:\ProgramData\OrvoStandin\standin.reg'
# Every later process of the prefix starts on the registry as written.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
echo "prefix $WINEPREFIX: the audio platform is the stand-in, the machine is $MACHINE"
echo "run programs there with $WINEPREFIX/orvo-wine, e.g. $WINEPREFIX/orvo-wine bin/orvoctl.exe devices"
