#!/usr/bin/env bash
# tools/lordstub on its own: the files it makes, set/show round trips, range checks,
# and diff/pattern catching a change outside the named fields.
set -u
S="$BUILD_DIR/lordstub"
[ -x "$S" ] || { echo "skipped: $S is not built"; exit 77; }
dir=$(mktemp -d /tmp/korvel-stub-XXXXXX)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The layouts every script takes its record sizes and offsets from.
layout=$("$S" layout) || fail "layout"
RECORD=$(echo "$layout" | awk '$1 == "player.dat" && $2 == "record" { print $3 }')
SQUARE=$(echo "$layout" | awk '$1 == "korvelsq.dat" && $2 == "record" { print $3 }')
GOLD_AT=$(echo "$layout" | awk '$1 == "player.dat" && $3 == "Gold" { print $4 " " $5 " " $6 }')
[ -n "$RECORD" ] && [ -n "$SQUARE" ] && [ "${GOLD_AT#* }" = "4 i32" ] || fail "layout: $layout"
GOLD_AT=${GOLD_AT%% *}

"$S" make "$dir/lord" --players 4 --node 2 --record 2 --name '`%Ann' --gold 77 --hp 5/60 --sex 5 \
    --minutes 30 --comport 1 --baud 19200 --igms 2 || fail "make"
for f in player.dat info.2 node2.dat 3RDPARTY.DAT lognow.txt; do
  [ -f "$dir/lord/$f" ] || fail "make did not write $f"
done
[ "$(stat -c %s "$dir/lord/player.dat")" = $((4 * RECORD)) ] || fail "player.dat is not 4 records"
# info.2: record, graphics, -, -, minutes, name, -, -, port, speed, port speed; CR LF lines.
[ "$(sed -n '1p;5p;6p;9p;10p;11p' "$dir/lord/info.2" | tr -d '\r' | tr '\n' ' ')" = '2 30 `%Ann 1 19200 19200 ' ] \
  || fail "info.2: $(cat -A "$dir/lord/info.2")"
grep -q $'^COMPORT 1\r$' "$dir/lord/node2.dat" || fail "node2.dat has no COMPORT line"
[ "$(grep -vc '^;' "$dir/lord/3RDPARTY.DAT")" = 4 ] || fail "3RDPARTY.DAT should hold two entries"

want=$'HitPoints=5\nMaxHitPoints=60\nGold=77\nDefense=7\nCharm=5\nExperience=300\nSex=5\nDeathKnightSkill=0\nMysticalSkill=0\nThievingSkill=0'
[ "$("$S" show "$dir/lord" 2)" = "$want" ] || fail "show 2: $("$S" show "$dir/lord" 2)"
[ "$("$S" show "$dir/lord/player.dat" 0 gold)" = 1000 ] || fail "record 0's gold"

cp "$dir/lord/player.dat" "$dir/before"
"$S" set "$dir/lord" 2 Gold=-5 Experience=2147483647 ThievingSkill=255 || fail "set"
# Gold -5 sits where the layout says: 4 bytes little-endian at its offset in record 2.
[ "$(od -An -tx1 -j $((2 * RECORD + GOLD_AT)) -N4 "$dir/lord/player.dat" | tr -d ' ')" = fbffffff ] \
  || fail "Gold is not at the offset the layout prints"
[ "$("$S" show "$dir/lord" 2 Experience)" = 2147483647 ] || fail "set/show Experience"
out=$("$S" diff "$dir/before" "$dir/lord" --only 2) || fail "diff --only 2 saw other records: $out"
[ "$(echo "$out" | wc -l)" = 3 ] || fail "diff should list three fields: $out"
"$S" pattern "$dir/lord" || fail "set touched bytes outside the fields"

# Out-of-range values and records are refused and change nothing.
cp "$dir/lord/player.dat" "$dir/mid"
"$S" set "$dir/lord" 2 Sex=256 2>/dev/null && fail "Sex=256 accepted"
"$S" set "$dir/lord" 2 HitPoints=32768 2>/dev/null && fail "HitPoints=32768 accepted"
"$S" set "$dir/lord" 4 Gold=1 2>/dev/null && fail "record 4 of 4 accepted"
"$S" set "$dir/lord" 2 Nope=1 2>/dev/null; [ $? = 2 ] || fail "an unknown field is a usage error"
cmp -s "$dir/mid" "$dir/lord/player.dat" || fail "a refused set changed player.dat"

# A byte outside the named fields, in another record: diff and pattern both see it.
printf '\x00' | dd of="$dir/lord/player.dat" bs=1 seek=$((RECORD + 5)) conv=notrunc status=none
out=$("$S" diff "$dir/mid" "$dir/lord" --only 2) && fail "diff --only 2 missed record 1"
echo "$out" | grep -q '^record 1: byte 5 ' || fail "diff: $out"
"$S" pattern "$dir/lord" >/dev/null && fail "pattern missed the changed byte"

"$S" square "$dir/sq" --make --dir 'C:\LORD\' --visited 0,7,149 || fail "square --make"
[ "$(stat -c %s "$dir/sq")" = "$SQUARE" ] || fail "korvelsq.dat is not $SQUARE bytes"
[ "$("$S" square "$dir/sq")" = $'LordDirectory=C:\\LORD\\\nVisited=0,7,149' ] || fail "square: $("$S" square "$dir/sq")"
echo ok
