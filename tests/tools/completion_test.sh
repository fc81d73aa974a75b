#!/usr/bin/env bash
# The bash completion of orvoctl, sourced into a shell as bash-completion
# loads it: a table of command lines with the words they complete to, the
# endpoint names it asks the tool for, and its word lists against the tool's
# own help (so that a command or setting added to the tool is completed too).
#
#   tests/tools/completion_test.sh ORVOCTL COMPLETION-FILE
set -u

ORVOCTL=$1
# shellcheck source=/dev/null
source "$2"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The words completed for a command line (the cursor at its end; a trailing
# space starts a new word).
completed() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    COMP_WORDS[0]=$ORVOCTL
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _orvoctl
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# line | the words, in sorted order
while IFS='|' read -r line expected; do
    [ -z "$line" ] && continue
    got=$(completed "$line")
    [ "$got" = "$expected" ] || fail "\"$line\" completes to \"$got\", not \"$expected\""
done <<'EOF'
orvoctl vo|volume
orvoctl d|devices dump-machine
orvoctl set wid|width
orvoctl get deep-bass|deep-bass deep-bass-freq deep-bass-q
orvoctl set power |--endpoint --json off on toggle
orvoctl preset |--endpoint --json apply list reset save
orvoctl mute 0 t|toggle
orvoctl speakers set |--endpoint --json 0 1 2 3 4 5.1 7.1 quad stereo
orvoctl controls set mic agc |--endpoint --json --playback --record off on toggle
orvoctl eq o|off on
orvoctl sim un|unplug
orvoctl sim add |--adapter --channels --default --effect --id --json --playback --record playback record
orvoctl sim mute record:0 |--json --playback --record off on toggle
orvoctl watch --f|--follow-default
orvoctl sim add playback X --effect r|record-1 record-2
orvoctl trace |--json off on status
orvoctl volume --channel |
EOF

# Endpoint names come from the tool, as this machine has them (spaces quoted).
export ORVO_SIM_DIR
ORVO_SIM_DIR=$(mktemp -d)
trap 'rm -rf "$ORVO_SIM_DIR"' EXIT
export ORVO_SIM_MACHINE=default
unset ProgramData
got=$(completed "orvoctl volume --endpoint he")
[ "$got" = "Headphones" ] || fail "--endpoint he completes to \"$got\", not Headphones"
"$ORVOCTL" sim add playback "USB Headset" >/dev/null || fail "cannot add an endpoint"
got=$(completed "orvoctl set width 3 --endpoint US")
[ "$got" = 'USB\ Headset' ] || fail "--endpoint US completes to \"$got\", not USB\\ Headset"

# The lists agree with the tool's help.
help_commands=$("$ORVOCTL" --help | awk '/^  [a-z]/ { line = $0; sub(/^  /, "", line); split(line, p, "   ");
    gsub(/,/, "", p[1]); print p[1] }' | tr ' ' '\n' | sort | tr '\n' ' ')
completion_commands=$(completed "orvoctl " | tr ' ' '\n' | grep -v '^-' | grep -v '^help$' | sort | tr '\n' ' ')
[ "$help_commands" = "$completion_commands" ] ||
    fail "commands: the help lists \"$help_commands\", the completion \"$completion_commands\""
help_settings=$("$ORVOCTL" get --help | tr '\n' ' ' | sed -E 's/.*Settings: ([^.]*)\..*/\1/' | tr ' ' '\n' |
    grep -v '^$' | sort | tr '\n' ' ')
completion_settings=$(completed "orvoctl get " | tr ' ' '\n' | grep -v '^-' | sort | tr '\n' ' ')
[ "$help_settings" = "$completion_settings" ] ||
    fail "settings: the help lists \"$help_settings\", the completion \"$completion_settings\""
complete -p orvoctl >/dev/null 2>&1 || fail "the completion is not registered for orvoctl"

if [ "$failures" -gt 0 ]; then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "completion: every check passed"
