#!/usr/bin/env bash
# The bindings' figures beside their floors (bench/run.sh bindings):
#
#   bench/bindings/run.sh BENCH_BUILD_DIR [rounds]
#
# BENCH_BUILD_DIR is the Release build of bench/run.sh (build/bench-linux); the
# library and orvo_bench_empty are built there when missing. The native
# callback source is compiled here, the .NET assembly with Mono's mcs, and the
# Python package runs from the source tree. Each runs on a fresh default
# simulated machine. Nothing here passes or fails.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${1:?usage: run.sh BENCH_BUILD_DIR [rounds]}
rounds=${2:-21}
work=$dir/bindings-bench
if [ ! -f "$dir/bench/orvo_bench_empty.so" ] || [ ! -f "$dir/libOrvoComm64.so.1" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_TOOLS=OFF \
        >"$dir.configure.log" 2>&1 && cmake --build "$dir" -j"${JOBS:-4}" --target OrvoComm64 orvo_bench_empty \
        >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
fi
rm -rf "$work"
mkdir -p "$work"
cc -O2 -shared -fPIC -fvisibility=hidden -o "$work/libbench_callback.so" "$here/callback_source.c" -lpthread ||
    { echo "bench/bindings: the callback source does not compile" >&2; exit 1; }
export LD_LIBRARY_PATH=$dir:$dir/bench:$work${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ORVO_SIM_MACHINE=default
unset ProgramData ORVO_SIM_TRACE
rc=0

python=/usr/bin/python3
[ -x "$python" ] || python=python3
ORVO_SIM_DIR=$work/sim-python ORVOCOMM_LIBRARY=$dir/libOrvoComm64.so.1 PYTHONPATH=$root/bindings/python \
    PYTHONDONTWRITEBYTECODE=1 "$python" "$here/python_bench.py" "$dir/bench/orvo_bench_empty.so" \
    "$work/libbench_callback.so" "$rounds" || rc=1

if command -v mcs >/dev/null && command -v mono >/dev/null; then
    mcs -target:library -optimize+ -out:"$work/OrvoComm64.Net.dll" -nowarn:1591 "$root"/bindings/dotnet/src/*.cs &&
        cp "$root/bindings/dotnet/src/OrvoComm64.Net.dll.config" "$work/" &&
        mcs -optimize+ -out:"$work/DotnetBench.exe" -r:"$work/OrvoComm64.Net.dll" -r:System.Core.dll "$here/DotnetBench.cs" ||
        { echo "bench/bindings: the C# benchmark does not compile" >&2; exit 1; }
    ORVO_SIM_DIR=$work/sim-dotnet mono --optimize=all "$work/DotnetBench.exe" "$rounds" || rc=1
else
    echo "bench/bindings: no mcs and mono, no C# figures" >&2
fi
exit $rc
