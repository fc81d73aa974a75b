#!/usr/bin/env bash
# The .NET binding's suite on the Linux build over the simulated machine:
#
#   bindings/dotnet/run-suite.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a Linux build (its libOrvoComm64.so.1, orvoctl and, when Mono's
# compiler was there at configure time, bindings/dotnet/OrvoComm64.Net.dll).
# Compiles the NUnit tests and the examples against the assembly with Mono's
# mcs, runs them with nunit-console on a fresh shared machine, and prints
# "dotnet suite: N passed, M failed". Needs mono-mcs, mono-runtime and
# libnunit-cil-dev (nunit-console).
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-suite.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$build/dotnet-suite}
fail() { echo "dotnet: $*" >&2; echo "dotnet suite: 0 passed, 1 failed"; exit 1; }

for tool in mcs mono nunit-console; do
    command -v $tool >/dev/null || fail "$tool is missing (Debian: mono-mcs, mono-runtime, nunit-console)"
done
[ -f "$build/libOrvoComm64.so.1" ] || fail "$build has no libOrvoComm64.so.1"
[ -x "$build/tools/orvoctl" ] || fail "$build has no tools/orvoctl"
nunit=$(pkg-config --libs nunit 2>/dev/null | tr " " "\n" | sed -n "s/^-r://p" | grep "nunit.framework.dll" | head -n 1)
[ -n "$nunit" ] || nunit=$(ls /usr/lib/cli/nunit.framework-*/nunit.framework.dll 2>/dev/null | head -n 1)
[ -f "$nunit" ] || fail "nunit.framework.dll not found (Debian: libnunit-cil-dev)"

rm -rf "$work"
mkdir -p "$work/bin" "$work/sim"
assembly=$build/bindings/dotnet/OrvoComm64.Net.dll
if [ -f "$assembly" ]; then
    cp "$assembly" "$build/bindings/dotnet/OrvoComm64.Net.xml" "$work/bin/"
else
    mcs -target:library -out:"$work/bin/OrvoComm64.Net.dll" -doc:"$work/bin/OrvoComm64.Net.xml" -nowarn:1591 \
        -warnaserror+ "$source"/bindings/dotnet/src/*.cs >"$work/compile.log" 2>&1 || { cat "$work/compile.log"; fail "the assembly does not compile"; }
fi
cp "$source/bindings/dotnet/src/OrvoComm64.Net.dll.config" "$work/bin/"
cp "$nunit" "$work/bin/"

mcs -target:library -out:"$work/bin/OrvoComm64.Tests.dll" -r:"$work/bin/OrvoComm64.Net.dll" -r:"$work/bin/nunit.framework.dll" \
    -r:System.Core.dll -warnaserror+ "$here"/tests/*.cs >"$work/compile.log" 2>&1 ||
    { cat "$work/compile.log"; fail "the tests do not compile"; }
for example in "$source"/examples/dotnet/*.cs; do
    name=$(basename "$example" .cs)
    mcs -out:"$work/bin/$name.exe" -r:"$work/bin/OrvoComm64.Net.dll" -r:System.Core.dll -warnaserror+ "$example" \
        >>"$work/compile.log" 2>&1 || { cat "$work/compile.log"; fail "examples/dotnet/$name.cs does not compile"; }
done

export ORVO_SIM_DIR=$work/sim ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
export LD_LIBRARY_PATH=$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ORVOCTL=$build/tools/orvoctl ORVO_SOURCE=$source ORVO_DOTNET_EXAMPLES=$work/bin
# nunit-console keeps its shadow copies and settings under HOME.
export HOME=$work/home MONO_REGISTRY_PATH=$work/home/.mono/registry
mkdir -p "$HOME"
(cd "$work" && timeout -k 10 900 nunit-console -nologo -noshadow -domain=None -labels -xml="$work/TestResult.xml" "$work/bin/OrvoComm64.Tests.dll" \
    >"$work/nunit.log" 2>&1)
rc=$?
grep -E '^(\*\*\*\*\*|Tests run|Errors and Failures|[0-9]+\) )|Test Error|Test Failure|at OrvoComm64' "$work/nunit.log" | tail -n 60
[ -f "$work/TestResult.xml" ] || { tail -n 40 "$work/nunit.log"; fail "nunit-console wrote no results"; }
attr() { sed -nE "s/.*<test-results [^>]*\b$1=\"([0-9]+)\".*/\1/p" "$work/TestResult.xml" | head -n 1; }
total=$(attr total) errors=$(attr errors) failures=$(attr failures) inconclusive=$(attr inconclusive) invalid=$(attr invalid)
bad=$(( ${errors:-0} + ${failures:-0} + ${invalid:-0} ))
passed=$(( ${total:-0} - ${errors:-0} - ${failures:-0} - ${inconclusive:-0} ))
[ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
[ "${total:-0}" -gt 0 ] || bad=1
echo "dotnet suite: $passed passed, $bad failed"
[ "$bad" -eq 0 ]
