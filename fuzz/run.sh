#!/bin/sh
# Runs every fuzz target (the readers of outside files, the ANSI interpreter, the
# colour-code writers, the typed-number rule and the telnet line's input) for SECONDS seconds, all at the same
# time, one process each. The seed corpus is tests/fixtures/dropfiles/<kind>/ plus
# fuzz/corpus/<kind>/; new inputs go to a working corpus under OUT_DIR, findings
# (crash-*, leak-*, timeout-*) to OUT_DIR/findings/<kind>/.
#   fuzz/run.sh SECONDS [OUT_DIR]      (OUT_DIR defaults to build-fuzz in the repo)
# Exit status 0 when no target found anything.
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS [OUT_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/build-fuzz}
"$root/fuzz/build.sh" "$out"
# The kit's readers (the BBS types as bbsstub lists them), then the module's own.
kinds="config hostinfo $("$out/bbsstub" --list | cut -d' ' -f1 | tr '\n' ' ')
       info player square day list ansi colored number telnet"
for kind in $kinds; do
    mkdir -p "$out/corpus/$kind" "$out/findings/$kind"
    for seed in "$root/tests/fixtures/dropfiles/$kind" "$root/fuzz/corpus/$kind"; do
        [ -d "$seed" ] && cp "$seed"/* "$out/corpus/$kind/" 2>/dev/null || true
    done
    rm -f "$out/fuzz_$kind.rc" "$out/fuzz_$kind.time"
    (
        # A target that finds something exits non-zero: that must not end this
        # subshell before its result is written down.
        set +e
        cd "$out/findings/$kind" || exit 1
        start=$(date +%s)
        "$out/fuzz_$kind" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            -artifact_prefix="$out/findings/$kind/" \
            -print_final_stats=1 "$out/corpus/$kind" >"$out/fuzz_$kind.log" 2>&1
        echo $? >"$out/fuzz_$kind.rc"
        echo $(($(date +%s) - start)) >"$out/fuzz_$kind.time"
    ) &
done
wait
# Every target gets its line, whatever became of it.
set +e
status=0
for kind in $kinds; do
    rc=$(cat "$out/fuzz_$kind.rc" 2>/dev/null)
    [ -n "$rc" ] || rc="unknown (no result written)"
    took=$(cat "$out/fuzz_$kind.time" 2>/dev/null)
    [ -n "$took" ] || took="?"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz_$kind.log" 2>/dev/null | grep -o '[0-9]*$')
    [ -n "$runs" ] || runs="?"
    found=$(ls "$out/findings/$kind" 2>/dev/null | wc -l)
    why=$(grep -m1 -o 'ERROR: libFuzzer: [a-z-]*\|ERROR: [A-Za-z]*Sanitizer: [a-z-]*\|runtime error: .*' \
        "$out/fuzz_$kind.log" 2>/dev/null)
    echo "fuzz_$kind: exit $rc, ${took}s, $runs runs, $found findings${why:+ ($why)}"
    [ "$rc" = 0 ] && [ "$found" = 0 ] || status=1
done
exit $status
