#!/usr/bin/env bash
# Installs the npm packages of the panel's tests (and of its benchmark) into
# DIR/node_modules with npm ci, as the committed lockfile has them; again only
# when package.json or the lockfile changed. No browser is downloaded: the
# tests drive Debian's Chromium.
#
#   tests/panel/node-modules.sh DIR
set -u -o pipefail
SOURCE=$(cd "$(dirname "$0")" && pwd)
DIR=$1
mkdir -p "$DIR" || exit 1
for tool in node npm; do
    command -v $tool >/dev/null || { echo "node-modules: $tool is needed (Debian packages nodejs and npm)" >&2; exit 1; }
done
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
    echo "node-modules: playwright-core needs Node.js 20 or later (this is $(node --version))" >&2
    exit 1
fi
stamp=$(cat "$SOURCE/package.json" "$SOURCE/package-lock.json" | sha256sum | cut -c1-16)
if [ "$(cat "$DIR/.stamp" 2>/dev/null)" = "$stamp" ] && [ -d "$DIR/node_modules/playwright-core" ]; then
    exit 0
fi
cp "$SOURCE/package.json" "$SOURCE/package-lock.json" "$DIR/" || exit 1
if ! (cd "$DIR" && npm ci --no-audit --no-fund) >"$DIR/npm-ci.log" 2>&1; then
    tail -n 20 "$DIR/npm-ci.log" >&2
    echo "node-modules: npm ci failed (see $DIR/npm-ci.log)" >&2
    exit 1
fi
echo "$stamp" >"$DIR/.stamp"
