#!/usr/bin/env bash
# What the library installs for its users beside itself: the HTML reference
# and the C examples, which build against the installed library through
# find_package and run on the default simulated machine.
#   installed_test.sh <build-dir> <work-dir> <reference expected: yes|no>
set -eu -o pipefail
build=$1 work=$2 reference=$3
rm -rf "$work"
mkdir -p "$work"
export ORVO_SIM_DIR=$work/sim ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
doc=$work/prefix/share/doc/OrvoComm64

if [ "$reference" = yes ]; then
    [ -f "$doc/reference/index.html" ] || { echo "no reference/index.html in $doc"; exit 1; }
    # Each family has its page, with its members' reference on it.
    grep -q "orvoGetPlaybackDeviceInfo" "$doc/reference/group__endpoints.html" ||
        { echo "the endpoints page does not describe orvoGetPlaybackDeviceInfo"; exit 1; }
fi
for e in endpoints volume effects presets speakers controls notify notify_window; do
    [ -f "$doc/examples/$e.c" ] || { echo "no examples/$e.c in $doc"; exit 1; }
done

cmake -S "$doc/examples" -B "$work/b" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log"
cmake --build "$work/b" >"$work/build.log"
out=$("$work/b/orvo_example_endpoints")
echo "$out"
grep -qx "  0: Speakers (Orvo HD Audio), playback class 1, active, waveOut device 0" <<<"$out"
echo "installed reference and examples: ok"
