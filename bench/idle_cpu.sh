#!/bin/sh
# CPU and wake-ups of the host program while a caller waits at the square's menu, and
# the delay from a key to the first and the last byte of the answer, beside the
# blocking C floor (bench/floor.c) and the busy ceiling (idle = off).
# Usage: bench/idle_cpu.sh [BUILD_DIR] [WAIT_SECONDS]
cd "$(dirname "$0")/.." || exit 1
BUILD_DIR=$(cd "${1:-build}" && pwd) || exit 1
export BUILD_DIR
exec /usr/bin/python3 bench/idle_cpu.py "${2:-10}"
