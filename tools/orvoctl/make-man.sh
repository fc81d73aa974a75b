#!/usr/bin/env bash
# Writes the manual page of orvoctl from its own help, so that the two never
# disagree:
#
#   tools/orvoctl/make-man.sh ORVOCTL OUTPUT VERSION
#
# "orvoctl --help" gives the synopsis, the description and its paragraphs
# ("Word: text" paragraphs become sections; "Exit status" and "Environment"
# their own), and "orvoctl COMMAND --help" for each command of its list gives
# the COMMANDS section. The page carries no date, so the same help always
# gives the same page.
set -eu -o pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 ORVOCTL OUTPUT VERSION" >&2
    exit 2
fi
ORVOCTL=$1
OUTPUT=$2
VERSION=$3

general=$("$ORVOCTL" --help)
# The commands are the first words of the indented list ("  volume, mute   ...").
commands=$(awk '/^  [a-z]/ { line = $0; sub(/^  /, "", line); split(line, p, "   "); gsub(/,/, "", p[1]); print p[1] }' \
    <<<"$general")

# Roff text: backslashes written as \e, hyphens as \-, and a line that would
# start with a control character made safe.
escape() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# One help text: its usage lines as they are, then its paragraphs filled,
# with indented lines (tables) kept as they are.
body() {
    awk '
        BEGIN { state = "usage" }
        state == "usage" && /^$/ { print ".fi"; state = "text"; next }
        state == "usage" { if (!started) { print ".nf"; started = 1 } print; next }
        /^$/ { if (keep) { print ".fi"; keep = 0 } para = 0; next }
        /^ / { if (!keep) { print ".PP"; print ".nf"; keep = 1 } print; next }
        { if (keep) { print ".fi"; keep = 0; para = 0 } if (!para) { print ".PP"; para = 1 } print }
        END { if (keep) print ".fi" }
    '
}

{
    echo ".TH ORVOCTL 1 \"\" \"OrvoComm64 $VERSION\" \"User Commands\""
    echo ".SH NAME"
    echo 'orvoctl \- drive and watch the OrvoComm64 library'
    echo ".SH SYNOPSIS"
    echo ".nf"
    awk '/^$/ { exit } { print }' <<<"$general" | escape
    echo ".fi"
    echo ".SH DESCRIPTION"
    # The paragraphs after the synopsis; "Word: text" starts a section.
    escape <<<"$general" | awk '
        BEGIN { skip = 1 }
        skip && /^$/ { skip = 0; next }
        skip { next }
        /^$/ { if (keep) { print ".fi"; keep = 0 } para = 0; next }
        function first(text) { return toupper(substr(text, 1, 1)) substr(text, 2) }
        /^Exit status: / { sub(/^Exit status: /, ""); print ".SH \"EXIT STATUS\""; print first($0); para = 1; next }
        /^Environment: / { sub(/^Environment: /, ""); print ".SH ENVIRONMENT"; print first($0); para = 1; next }
        /^[A-Z][a-z]+: / { split($0, w, ": "); print ".SS " w[1]; sub(/^[A-Z][a-z]+: /, ""); print first($0); para = 1; next }
        /^ / { if (!keep) { print ".PP"; print ".nf"; keep = 1 } print; next }
        { if (!para) { print ".PP"; para = 1 } print }
        END { if (keep) print ".fi" }
    '
    echo ".SH COMMANDS"
    for c in $commands; do
        echo ".SS $c"
        "$ORVOCTL" "$c" --help | escape | body
    done
} >"$OUTPUT.tmp"
mv "$OUTPUT.tmp" "$OUTPUT"
