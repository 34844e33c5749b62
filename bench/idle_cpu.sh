#!/bin/sh
# CPU used by the host program while a caller waits at the square's menu, beside the
# same program with its idle calls made no-ops, and the delay from a key to the first
# byte of the answer. Usage: bench/idle_cpu.sh [BUILD_DIR] [WAIT_SECONDS]
cd "$(dirname "$0")/.." || exit 1
BUILD_DIR=$(cd "${1:-build}" && pwd) || exit 1
export BUILD_DIR
exec /usr/bin/python3 bench/idle_cpu.py "${2:-10}"
