#!/usr/bin/env bash
# Builds the orvocomm wheel without a network, from a copy of the package:
#
#   bindings/python/build-wheel.sh PYTHON OUT_DIR
#
# writes OUT_DIR/dist/orvocomm-<version>-py3-none-any.whl (Debian:
# python3-build, python3-setuptools, python3-wheel). The copy keeps the build's
# leftovers out of the source tree.
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=$1 out=$2
rm -rf "$out/src" "$out/dist"
mkdir -p "$out/src"
cp -r "$here/pyproject.toml" "$here/README.md" "$here/orvocomm" "$out/src/"
cp "$here/../../LICENSE" "$out/src/LICENSE"
find "$out/src" -name __pycache__ -prune -exec rm -rf {} +
(cd "$out/src" && "$python" -m build --no-isolation --wheel --outdir "$out/dist" .)
