#!/usr/bin/env bash
# Makes the Windows release package OrvoComm64-<version>-win64.zip:
#
#   tools/package-windows.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR is a mingw-w64 build (default build/win; configured and built here
# when needed), OUT_DIR where the package goes (default build/dist). The zip holds
# one folder OrvoComm64-<version>-win64/ with
#   bin/OrvoComm64.dll          stripped, with a debug link to
#   bin/OrvoComm64.dll.debug    its debug information
#   bin/orvoctl.exe             the control tool, stripped
#   lib/OrvoComm64.def          the module definition (the 121 exports)
#   lib/libOrvoComm64.dll.a     the import library for MinGW (GNU ld, lld)
#   lib/OrvoComm64.lib          the import library in the Microsoft linker's format
#   lib/cmake/OrvoComm64/       the CMake package (find_package(OrvoComm64))
#   include/orvocomm.h, README.md, LICENSE
#   share/doc/OrvoComm64/       the README, docs/ and examples/ (as cmake --install puts them)
#   share/doc/OrvoComm64/reference/  the HTML reference of orvocomm.h (index.html; needs doxygen)
#   share/doc/OrvoComm64/examples/   the C examples, with a CMakeLists.txt that builds them
#   wine/                       the kit for trying it under Wine without the sources:
#                               orvo_standin.dll (the stand-in audio platform, stripped),
#                               make-prefix.sh, example-machine.json, README.md (the guide)
#   bin/OrvoComm64.Net.dll      the .NET assembly (and its XML documentation), when mcs is installed
#   share/OrvoComm64/           the orvocomm wheel (python/), the .NET sources (dotnet/), orvocomm-api.json
#   share/doc/OrvoComm64/examples/python, .../dotnet   the examples of the bindings
# Needs the mingw-w64 binutils and llvm-dlltool (Debian: llvm); the stand-in
# is built with the tests (ORVO_BUILD_TESTS, on by default), the reference
# with doxygen.
set -eu -o pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build/win}
OUT=${2:-$ROOT/build/dist}
TRIPLE=x86_64-w64-mingw32
version=$(sed -nE 's/^#define ORVOCOMM_VERSION_(MAJOR|MINOR|PATCH) +([0-9]+).*/\2/p' "$ROOT/include/orvocomm.h" | paste -sd.)
name=OrvoComm64-$version-win64
DLLTOOL=$(command -v llvm-dlltool || command -v llvm-dlltool-14 || true)
[ -n "$DLLTOOL" ] || { echo "package-windows: llvm-dlltool is missing (Debian: llvm)" >&2; exit 1; }

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    echo "configuring $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
echo "building OrvoComm64.dll, orvoctl.exe, the stand-in, the reference and the bindings in $BUILD"
cmake --build "$BUILD" --target OrvoComm64 orvoctl orvo_standin orvo_reference orvo_bindings >/dev/null ||
    { echo "package-windows: the build failed (the stand-in needs a build with ORVO_BUILD_TESTS=ON)" >&2; exit 1; }

stage=$OUT/$name
rm -rf "$stage" "$OUT/$name.zip"
mkdir -p "$OUT"
cmake --install "$BUILD" --prefix "$stage" >/dev/null

# The debug information goes to a file of its own; the DLL keeps a link to it.
(
    cd "$stage/bin"
    $TRIPLE-objcopy --only-keep-debug OrvoComm64.dll OrvoComm64.dll.debug
    $TRIPLE-strip --strip-all OrvoComm64.dll
    $TRIPLE-objcopy --add-gnu-debuglink=OrvoComm64.dll.debug OrvoComm64.dll
    $TRIPLE-strip --strip-all orvoctl.exe
)
# The import library for the Microsoft linker, from the same module definition.
"$DLLTOOL" -m i386:x86-64 -d "$stage/lib/OrvoComm64.def" -D OrvoComm64.dll -l "$stage/lib/OrvoComm64.lib"
cp "$ROOT/README.md" "$ROOT/LICENSE" "$stage/"

# The kit for trying the DLL under Wine: everything make-prefix.sh needs.
mkdir -p "$stage/wine"
standin=$BUILD/orvo_standin.dll
# (beside the DLL; the Wine suite's prefixes in $BUILD/wine hold copies)
[ -f "$standin" ] || standin=$(find "$BUILD" -path "$BUILD/wine" -prune -o -name orvo_standin.dll -print -quit)
[ -n "$standin" ] || { echo "package-windows: no orvo_standin.dll in $BUILD" >&2; exit 1; }
$TRIPLE-strip --strip-all -o "$stage/wine/orvo_standin.dll" "$standin"
cp "$ROOT/tests/win32/standin/make-prefix.sh" "$ROOT/tests/win32/standin/example-machine.json" "$stage/wine/"
chmod +x "$stage/wine/make-prefix.sh"
cp "$ROOT/docs/try-under-wine.md" "$stage/wine/README.md"

(cd "$OUT" && rm -f "$name.zip" && zip -qr -X "$name.zip" "$name")
echo "$OUT/$name.zip"
(cd "$stage" && find . -type f | sort | while read -r f; do printf '  %-40s %8d bytes\n' "${f#./}" "$(stat -c %s "$f")"; done)
