#!/usr/bin/env bash
# Runs every end-to-end test (tests/e2e/test_*.sh and test_*.py). Exit 77 = skipped.
set -u
cd "$(dirname "$0")/../.."
: "${BUILD_DIR:?BUILD_DIR must name the host build directory}"
export BUILD_DIR DOS_DIR="${DOS_DIR:-$PWD/out/dos}"
pass=0; fail=0; skip=0; failed=()
for t in tests/e2e/test_*.sh tests/e2e/test_*.py; do
  [ -e "$t" ] || continue
  start=$(date +%s)
  case "$t" in
    *.py) /usr/bin/python3 "$t" > "/tmp/e2e-$$.log" 2>&1 ;;
    *) bash "$t" > "/tmp/e2e-$$.log" 2>&1 ;;
  esac
  rc=$?
  took=$(( $(date +%s) - start ))
  if [ $rc -eq 0 ]; then pass=$((pass+1)); echo "PASS  $t (${took}s)"
  elif [ $rc -eq 77 ]; then skip=$((skip+1)); echo "SKIP  $t: $(tail -n 1 "/tmp/e2e-$$.log")"
  else fail=$((fail+1)); failed+=("$t"); echo "FAIL  $t (rc=$rc, ${took}s)"; sed 's/^/    /' "/tmp/e2e-$$.log" | tail -n 40
  fi
done
rm -f "/tmp/e2e-$$.log"
echo "e2e: $pass passed, $fail failed, $skip skipped"
[ $fail -eq 0 ]
