#!/usr/bin/env bash
# One way of consuming the Linux build, from a project outside the tree:
#   consumer_test.sh find-package|pkg-config|add-subdirectory <build-dir> <work-dir>
# find-package and pkg-config install <build-dir> into a prefix of their own
# first. Each builds the client of consumer/, runs it on the default simulated
# machine and checks what it prints.
set -eu -o pipefail
mode=$1 build=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
export ORVO_SIM_DIR=$work/sim ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
version=$(sed -nE 's/^#define ORVOCOMM_VERSION_(MAJOR|MINOR|PATCH) +([0-9]+).*/\2/p' "$source/include/orvocomm.h" | paste -sd.)

install_prefix() {
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    # The shared object is versioned and named by its major version.
    soname=$(readelf -d "$work/prefix/lib/libOrvoComm64.so" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
    [ "$soname" = "libOrvoComm64.so.${version%%.*}" ] || { echo "SONAME is '$soname'"; exit 1; }
    [ -f "$work/prefix/lib/libOrvoComm64.so.$version" ] || { echo "no libOrvoComm64.so.$version"; exit 1; }
}

case $mode in
find-package)
    install_prefix
    cmake -S "$here/consumer" -B "$work/b" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log"
    cmake --build "$work/b" >"$work/build.log"
    client=$work/b/consumer
    ;;
pkg-config)
    install_prefix
    export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
    [ "$(pkg-config --modversion orvocomm64)" = "$version" ] || { echo "pkg-config version"; exit 1; }
    # shellcheck disable=SC2046
    cc -o "$work/consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs orvocomm64)
    export LD_LIBRARY_PATH=$work/prefix/lib
    client=$work/consumer
    ;;
add-subdirectory)
    cmake -S "$here/consumer" -B "$work/b" -G Ninja -DORVO_SOURCE="$source" >"$work/configure.log"
    cmake --build "$work/b" -j"${JOBS:-2}" >"$work/build.log"
    client=$work/b/consumer
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

out=$("$client" --init)
echo "$out"
grep -qx "compiled against OrvoComm64 $version" <<<"$out"
grep -qx "2 playback and 1 record endpoints" <<<"$out"
echo "consumer ($mode): ok"
