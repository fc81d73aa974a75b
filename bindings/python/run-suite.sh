#!/usr/bin/env bash
# The Python binding's suite on the Linux build over the simulated machine:
#
#   bindings/python/run-suite.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a Linux build (its libOrvoComm64.so.1, orvoctl and the wheel
# bindings/python/dist/orvocomm-*.whl; the wheel is built here when the build
# has none). Installs the wheel into a folder of its own, runs the pytest tests
# of bindings/python/tests and the examples against it on a fresh shared
# machine, and prints "python suite: N passed, M failed". Uses Debian's
# /usr/bin/python3 with python3-pytest (and python3-build, python3-setuptools,
# python3-wheel for the wheel).
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-suite.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$build/python-suite}
fail() { echo "python: $*" >&2; echo "python suite: 0 passed, 1 failed"; exit 1; }

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || fail "no python3"
"$python" -c "import pytest" 2>/dev/null || fail "$python has no pytest (Debian: python3-pytest)"
[ -f "$build/libOrvoComm64.so.1" ] || fail "$build has no libOrvoComm64.so.1"
[ -x "$build/tools/orvoctl" ] || fail "$build has no tools/orvoctl"

rm -rf "$work"
mkdir -p "$work/site"
wheel=$(ls "$build"/bindings/python/dist/orvocomm-*-py3-none-any.whl 2>/dev/null | tail -n 1)
if [ -z "$wheel" ]; then
    bash "$here/build-wheel.sh" "$python" "$work/wheel" >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; fail "the wheel does not build"; }
    wheel=$(ls "$work"/wheel/dist/orvocomm-*-py3-none-any.whl | tail -n 1)
fi
"$python" -m zipfile -e "$wheel" "$work/site" || fail "cannot unpack $wheel"
echo "testing $(basename "$wheel")"

export PYTHONPATH=$work/site PYTHONDONTWRITEBYTECODE=1
export ORVOCOMM_LIBRARY=$build/libOrvoComm64.so.1 ORVOCTL=$build/tools/orvoctl ORVO_SOURCE=$source ORVO_BUILD=$build
unset ORVO_SIM_DIR ORVO_SIM_MACHINE ProgramData ORVO_SIM_TRACE
(cd "$work" && timeout -k 10 900 "$python" -m pytest -p no:cacheprovider -q -rfE --junitxml="$work/results.xml" \
    "$here/tests" >"$work/pytest.log" 2>&1)
rc=$?
tail -n 60 "$work/pytest.log"
[ -f "$work/results.xml" ] || fail "pytest wrote no results"
attr() { sed -nE "s/.*<testsuite [^>]*\b$1=\"([0-9]+)\".*/\1/p" "$work/results.xml" | head -n 1; }
tests=$(attr tests) errors=$(attr errors) failures=$(attr failures) skipped=$(attr skipped)
bad=$(( ${errors:-0} + ${failures:-0} ))
passed=$(( ${tests:-0} - bad - ${skipped:-0} ))
[ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
[ "${tests:-0}" -gt 0 ] || bad=1
[ "${skipped:-0}" -eq 0 ] || echo "python: ${skipped} skipped"
echo "python suite: $passed passed, $bad failed"
[ "$bad" -eq 0 ]
