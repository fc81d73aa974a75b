#!/usr/bin/env bash
# Runs the stress program of one or more builds (each <build-dir>/stress/orvo_stress),
# one after the other, and prints "stress suite: N passed, M failed" over all
# of their checks.
#
#   stress/run.sh [--seconds S] [orvo_stress options...] <build-dir>[:seconds]...
#
# Sanitizer reports end the process that has one and are failures.
set -u
SECONDS_EACH=20
extra=()
builds=()
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) SECONDS_EACH=$2; shift 2 ;;
    --*) extra+=("$1" "$2"); shift 2 ;;
    *) builds+=("$1"); shift ;;
    esac
done
if [ ${#builds[@]} -eq 0 ]; then
    echo "usage: $0 [--seconds S] [orvo_stress options...] <build-dir>..." >&2
    exit 2
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
pass=0
fail=0
for entry in "${builds[@]}"; do
    b=${entry%%:*}
    s=$SECONDS_EACH
    [ "$b" != "$entry" ] && s=${entry##*:}
    bin=$b/stress/orvo_stress
    echo "== $bin ($s s)"
    if [ ! -x "$bin" ]; then
        echo "check FAILED $bin is not built"
        fail=$((fail + 1))
        continue
    fi
    out=$("$bin" --seconds "$s" "${extra[@]}" 2>&1)
    rc=$?
    # Failed checks and the figures; passing checks only counted.
    grep -v '^check ok' <<<"$out"
    line=$(grep -E '^stress: [0-9]+ passed, [0-9]+ failed' <<<"$out" | tail -n 1)
    p=$(sed -E 's/^stress: ([0-9]+) passed.*/\1/' <<<"${line:-stress: 0 passed}")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${line:-x 1 failed}")
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
    pass=$((pass + p))
    fail=$((fail + f))
done
echo "stress suite: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
