#!/usr/bin/env bash
# Runs every end-to-end test (tests/e2e/test_*.sh and test_*.py) through CTest in
# the host build directory; a test that exits 77 is a skip. Same as `make e2e`
# without building first. Extra arguments go to ctest (e.g. -L dosbox).
set -u
: "${BUILD_DIR:?BUILD_DIR must name the host build directory}"
cd "$BUILD_DIR" && exec ctest --output-on-failure -L e2e "$@"
