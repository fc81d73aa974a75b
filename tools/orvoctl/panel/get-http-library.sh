#!/usr/bin/env bash
# Puts the HTTP library of `orvoctl panel`, cpp-httplib in its single-header
# form, where the build looks for it:
#
#   tools/orvoctl/panel/get-http-library.sh [DEST]     (default /usr/local/src/cpp-httplib)
#
# The header comes from Debian's source package of the version Debian ships,
# unpacked by apt-get source, so Debian's patches (its security fixes) are in
# it. Debian's binary package, libcpp-httplib-dev, holds a split header and a
# shared object instead, which the mingw-w64 build cannot use.
#
# apt-get source needs deb-src entries: when apt finds no source package, the
# script (as root) adds one deb-src entry beside each of the machine's deb
# entries for Debian's archive, in a file of its own
# (/etc/apt/sources.list.d/orvocomm-deb-src.*), and installs dpkg-dev when
# dpkg-source is missing. It does nothing when DEST already holds the header.
set -u -o pipefail

DEST=${1:-/usr/local/src/cpp-httplib}
PACKAGE=cpp-httplib
LIST_BASE=/etc/apt/sources.list.d/orvocomm-deb-src

say() { echo "get-http-library: $*"; }
fail() {
    echo "get-http-library: $*" >&2
    exit 1
}

# The single header carries the implementation; the split one only declarations.
single_header() { [ -f "$1" ] && grep -q '^inline Server::Server()' "$1"; }

if single_header "$DEST/httplib.h"; then
    say "$DEST/httplib.h is there ($(sed -nE 's/^#define CPPHTTPLIB_VERSION "(.*)"/\1/p' "$DEST/httplib.h"))"
    exit 0
fi

root() { [ "$(id -u)" -eq 0 ]; }
export DEBIAN_FRONTEND=noninteractive

have_source() { apt-cache showsrc "$PACKAGE" 2>/dev/null | grep -q '^Package:'; }

if ! have_source; then
    root || fail "apt finds no source package $PACKAGE: add deb-src entries (or run this as root), or put httplib.h in $DEST yourself"
    if ! grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # deb822 stanzas: a copy of each stanza of Debian's archive, as deb-src.
        sources=
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            sources+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
                /(^|\n)Types:([^\n]* )?deb( [^\n]*)?(\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
                    sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f")$'\n\n'
        done
        lines=
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            lines+=$(sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian.*)$/deb-src \1/p' "$f")$'\n'
        done
        [ -n "${sources//[[:space:]]/}" ] && printf '%s' "$sources" >"$LIST_BASE.sources"
        [ -n "${lines//[[:space:]]/}" ] && printf '%s' "$lines" >"$LIST_BASE.list"
        [ -f "$LIST_BASE.sources" ] || [ -f "$LIST_BASE.list" ] || fail "no deb entry of Debian's archive to derive a deb-src entry from"
        say "added deb-src entries: $(ls "$LIST_BASE".* | tr '\n' ' ')"
    fi
    apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed"
    have_source || fail "apt still finds no source package $PACKAGE"
fi

if ! command -v dpkg-source >/dev/null; then
    root || fail "dpkg-source is missing (Debian package dpkg-dev)"
    apt-get install -y -q --no-install-recommends dpkg-dev >/dev/null 2>&1 || fail "cannot install dpkg-dev"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvo-httplib-XXXXXX") || fail "cannot make a temporary folder"
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write there.
chmod 755 "$work"
(cd "$work" && apt-get source -q "$PACKAGE") >"$work/apt-source.log" 2>&1 ||
    { tail -n 20 "$work/apt-source.log" >&2; fail "apt-get source $PACKAGE failed"; }
header=$(find "$work" -mindepth 2 -maxdepth 2 -name httplib.h | head -n 1)
single_header "$header" || fail "the source package holds no single-header httplib.h"
version=$(sed -nE 's/^Version: (.*)/\1/p' "$work"/*.dsc | head -n 1)
mkdir -p "$DEST" || fail "cannot make $DEST"
cp "$header" "$DEST/httplib.h.new" && mv -f "$DEST/httplib.h.new" "$DEST/httplib.h" || fail "cannot write $DEST"
cp "$(dirname "$header")/LICENSE" "$DEST/LICENSE" 2>/dev/null
echo "$PACKAGE $version (Debian source package, patches applied)" >"$DEST/SOURCE"
say "$DEST/httplib.h from $PACKAGE $version"
