#!/usr/bin/env bash
# The manual page made from orvoctl's help: it formats without a warning, has
# the sections of a manual page, and holds the usage of every command the
# tool's help lists; and an install puts it and the bash completion where man
# and bash-completion find them.
#
#   tests/tools/man_page_test.sh ORVOCTL MAN-PAGE COMPLETION-FILE BUILD-DIR
set -u

ORVOCTL=$1
PAGE=$2
COMPLETION=$3
BUILD=$4

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

warnings=$(groff -man -Tutf8 -ww -z "$PAGE" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
# The page as a reader sees it, one space between words.
text=$(groff -man -Tutf8 -P-cbou "$PAGE" 2>/dev/null | sed -e 's/‐/-/g' | tr -s ' \n' ' ')
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" ENVIRONMENT; do
    grep -q "$section" <<<"$text" || fail "no section $section"
done
commands=$("$ORVOCTL" --help | awk '/^  [a-z]/ { line = $0; sub(/^  /, "", line); split(line, p, "   ");
    gsub(/,/, "", p[1]); print p[1] }')
[ -n "$commands" ] || fail "the help lists no commands"
for c in $commands; do
    usage=$("$ORVOCTL" "$c" --help | head -n 1 | tr -s ' ')
    grep -qF -- "$usage" <<<"$text" || fail "the page lacks \"$usage\""
done
grep -qF -- "$("$ORVOCTL" --help | sed -n 's/^Exit status: //p' | tr -s ' ')" <<<"$text" ||
    fail "the page lacks the exit statuses"

# Installed where man and bash-completion look.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if cmake --install "$BUILD" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cmp -s "$PAGE" "$prefix/share/man/man1/orvoctl.1" || fail "share/man/man1/orvoctl.1 is not the page"
    cmp -s "$COMPLETION" "$prefix/share/bash-completion/completions/orvoctl" ||
        fail "share/bash-completion/completions/orvoctl is not the completion"
    MANPATH=$prefix/share/man man -w orvoctl >/dev/null 2>&1 || fail "man does not find the installed page"
else
    fail "cmake --install failed: $(tail -n 5 "$prefix.log")"
fi
rm -f "$prefix.log"

if [ "$failures" -gt 0 ]; then
    echo "$failures man page check(s) failed"
    exit 1
fi
echo "man page: every check passed"
