#!/usr/bin/env bash
# One way of consuming the Linux build, from a project outside the tree:
#   consumer_test.sh MODE <build-dir> <work-dir>
# MODE find-package, pkg-config (run with LD_LIBRARY_PATH), pkg-config-rpath
# (linked with an rpath) or add-subdirectory builds the client of consumer/,
# runs it on the default simulated machine and checks what it prints; the
# installing modes install <build-dir> into a prefix of their own first.
# MODE docs installs and checks the documentation under share/doc/OrvoComm64.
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
pkg-config | pkg-config-rpath)
    # As the README's "Installing and using the library" says: the prefix is
    # no place the loader searches, so the client runs with LD_LIBRARY_PATH or
    # is linked with an rpath to the prefix's lib folder.
    install_prefix
    export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
    [ "$(pkg-config --modversion orvocomm64)" = "$version" ] || { echo "pkg-config version"; exit 1; }
    if [ "$mode" = pkg-config ]; then
        # shellcheck disable=SC2046
        cc -o "$work/consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs orvocomm64)
        export LD_LIBRARY_PATH=$work/prefix/lib
    else
        # shellcheck disable=SC2046
        cc -o "$work/consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs orvocomm64) \
            -Wl,-rpath,"$(pkg-config --variable=libdir orvocomm64)"
        unset LD_LIBRARY_PATH
        # The loader finds the prefix's library, not one from elsewhere.
        ldd "$work/consumer" | grep -q "=> $work/prefix/lib/.*libOrvoComm64.so.${version%%.*}" ||
            { ldd "$work/consumer"; echo "the client does not load the prefix's library"; exit 1; }
    fi
    client=$work/consumer
    ;;
docs)
    install_prefix
    doc=$work/prefix/share/doc/OrvoComm64
    missing=0
    # Every page of docs/, the README, the licence and every example, each as in the source tree.
    while IFS= read -r f; do
        cmp -s "$source/$f" "$doc/$f" || { echo "not installed as in the source tree: $f"; missing=1; }
    done < <(cd "$source" && { printf '%s\n' README.md LICENSE; find docs -name '*.md'; find examples -type f; } | sort)
    # The links of the installed pages into docs/ and examples/ (and back to
    # the README) find their files there.
    for page in "$doc/README.md" "$doc"/docs/*.md; do
        for link in $(grep -oE '\]\((\.\./)?(README\.md|docs/|examples/)[^)#]*' "$page" | sed -E 's/^\]\(//'); do
            [ -e "$(dirname "$page")/$link" ] || { echo "${page#"$doc"/}: link to $link, which is not installed"; missing=1; }
        done
    done
    [ "$missing" = 0 ] || exit 1
    echo "documentation under share/doc/OrvoComm64: ok"
    exit 0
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
