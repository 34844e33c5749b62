#!/bin/sh
# Every benchmark in bench/, one after the other so that none of them disturbs
# another's figures, gathered into one Markdown table printed here and written to
# bench/results.md. Each figure stands beside its floor or peer from this same run.
# The raw output of each benchmark is kept in BUILD_DIR/bench-logs/.
# usage: bench/run-all.sh [BUILD_DIR] [DOS_OUT_DIR]      (defaults: build, out/dos)
ROOT=$(cd "$(dirname "$0")/.." && pwd) || exit 1
# Paths given are taken from where the script is called; the defaults from the repo.
BUILD_DIR=$(cd "${1:-$ROOT/build}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 1; }
DOS_DIR=$(cd "${2:-$ROOT/out/dos}" 2>/dev/null && pwd) || DOS_DIR=
cd "$ROOT" || exit 1
export BUILD_DIR DOS_DIR
LOGS=$BUILD_DIR/bench-logs
rm -rf "$LOGS" && mkdir -p "$LOGS" || exit 1
PY=/usr/bin/python3

# run NAME LIMIT_SECONDS COMMAND...: output to LOGS/NAME.txt, exit code to LOGS/NAME.status.
run() {
    name=$1 limit=$2
    shift 2
    printf '%-20s' "$name" >&2
    start=$(date +%s)
    timeout --kill-after=10 "$limit" "$@" >"$LOGS/$name.txt" 2>&1
    echo $? >"$LOGS/$name.status"
    echo "exit $(cat "$LOGS/$name.status"), $(( $(date +%s) - start )) s" >&2
}

if [ -x "$BUILD_DIR/serial_throughput" ]; then
    run serial 120 "$BUILD_DIR/serial_throughput" --benchmark_color=false \
        --benchmark_out="$LOGS/serial.json" --benchmark_out_format=json
else
    echo "skipped: serial_throughput not built (is libbenchmark-dev installed?)" >"$LOGS/serial.status"
fi
if [ -x "$BUILD_DIR/data_files" ]; then
    run datafiles 60 "$BUILD_DIR/data_files" --benchmark_color=false \
        --benchmark_out="$LOGS/datafiles.json" --benchmark_out_format=json
else
    echo "skipped: data_files not built (is libbenchmark-dev installed?)" >"$LOGS/datafiles.status"
fi
# The same output benchmark built against the tree before the output work.
run beforeafter 400 $PY bench/before_after.py "$BUILD_DIR" --json "$LOGS/beforeafter.json"
# What committing the data files costs, against the tree before the commits.
run lockwait 600 $PY bench/lock_wait.py "$BUILD_DIR" --json "$LOGS/lockwait.json"
# The longest lock wait against the tree before the locks were aged by the holder seen
# (its holder's mark, the release that leaves another's lock).
run lockwait26 600 $PY bench/lock_wait.py "$BUILD_DIR" --ref d0222f8 --json "$LOGS/lockwait26.json"
# The host figures against the tree before the work on them, built in the same run.
run hostbeforeafter 900 $PY bench/host_before_after.py "$BUILD_DIR" --rounds 1 --json "$LOGS/hostbeforeafter.json"
run idle 120 ./bench/idle_cpu.sh "$BUILD_DIR" 10
# The full long call is 600 s at the menu; LONG_CALL_IDLE sets a shorter one.
LONG_CALL_IDLE=${LONG_CALL_IDLE:-60}
run longcall $((LONG_CALL_IDLE + 240)) $PY bench/long_call.py "$BUILD_DIR" --idle "$LONG_CALL_IDLE" --keys 20000 \
    --json "$LOGS/longcall.json"
run visit 180 $PY bench/visit_cpu.py "$BUILD_DIR" --runs 5 --json "$LOGS/visit.json"
run visitday 180 $PY bench/visit_cpu.py "$BUILD_DIR" --runs 5 --day-under-way --json "$LOGS/visitday.json"
run startup 60 $PY bench/startup.py "$BUILD_DIR" --runs 30 --json "$LOGS/startup.json"
if [ -n "$DOS_DIR" ] && { [ -e "$DOS_DIR/KORVELSQ.EXE" ] || [ -e "$DOS_DIR/KORVELSQ.COM" ]; }; then
    # The budget's own build of the program reports its stack and memory blocks;
    # make keeps it as current as the program itself.
    make -s -f pc/dos/dos.mk OUT="$DOS_DIR" "$DOS_DIR/bench/KORVELSQ.EXE" >"$LOGS/dos-build.txt" 2>&1
    run dos 180 $PY bench/dos_budget.py "$BUILD_DIR" "$DOS_DIR"
    # The kit's output to a 115200 bit/s caller at fixed DOSBox speeds, beside the
    # tree before the work on it, built from git in this run.
    run dosline 480 $PY bench/dos_line.py "$DOS_DIR" --json "$LOGS/dosline.json"
else
    echo "skipped: no DOS program built (make dos)" >"$LOGS/dos.status"
    echo "skipped: no DOS program built (make dos)" >"$LOGS/dosline.status"
fi

printf 'Measured %s on %s processors, load average %s at the end. Ratios are Korvel Square / the floor or limit beside it.\n' \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)" >"$LOGS/note.txt"
# A benchmark added to bench/ after this script shows up here until it has its rows.
for f in bench/*.c bench/*.cpp bench/*.py bench/*.sh; do
    case $f in
        bench/serial_throughput.cpp|bench/data_files.cpp|bench/idle_cpu.sh|bench/idle_cpu.py|\
        bench/startup.py|bench/dos_budget.py|bench/table.py|bench/run-all.sh|bench/floor.c|\
        bench/floorlib.py|bench/long_call.py|bench/visit_cpu.py|bench/before_after.py|bench/host_before_after.py|\
        bench/lock_wait.py|bench/dos_line.py|bench/gitref.py) ;;
        *) echo "Not yet in this table: $f." >>"$LOGS/note.txt" ;;
    esac
done
$PY bench/table.py "$LOGS" bench/results.md
