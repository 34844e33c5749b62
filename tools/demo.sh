#!/usr/bin/env bash
# A local visit to Korvel Square: a stand-in LORD directory, then the host program
# started as LORD starts it (node 1) with the local screen on this terminal.
set -euo pipefail
build="${1:-build}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
demo="${DEMO_DIR:-$root/out/demo-lord}"
rm -rf "$demo"
"$build/lordstub" make "$demo" --players 5 --node 1 --record 2 --name '`%Aldric' --gold 5000 --hp 40/100 --minutes 60 >/dev/null
cd "$demo"
echo "LORD directory: $demo (player record 2). Starting Korvel Square..."
sleep 1
"$build/korvelsq" 1 || true
echo
echo "Player record after the visit:"
"$build/lordstub" show "$demo" 2
