#!/usr/bin/env bash
# The sysop's side of a local call in a real terminal: the host program runs under
# tmux in a scratch LORD directory, the sysop's function keys are sent with
# send-keys, and the pane is read back. Checks the status line (name, title, node,
# the time counting down), F1's help line, F7/F8, the F2 chat closed by Escape, and
# F10's eject with exit code 0.
set -u
. "$(dirname "$0")/lib/tmux.sh"
tmux_test keys keys

# ---- A LORD directory for node 1: one local caller with 30 minutes ---------------
LORD="$WORK/lord"
if [ -x "$BUILD_DIR/lordstub" ]; then
  "$BUILD_DIR/lordstub" make "$LORD" --players 3 --record 1 --name "Ortho Tester" \
    --minutes 30 >/dev/null || fail "lordstub could not make the LORD directory"
else
  mkdir -p "$LORD"
  head -c $((3 * 236)) /dev/zero > "$LORD/player.dat"
  printf '%s\r\n' 1 3 0 0 30 "Ortho Tester" 0 0 0 0 0 0 0 0 > "$LORD/info.1"
  printf '%s\r\n' "BBSTYPE LOCAL" "COMPORT 0" "STATUS ON" > "$LORD/node1.dat"
  printf '\r\n' > "$LORD/3RDPARTY.DAT"
  printf '\r\n' > "$LORD/lognow.txt"
fi

# Time left on the status row, in seconds.
time_left() {
  local t
  t=$(row 25 | grep -Eo '[0-9]+:[0-9]{2} *$' | tr -d ' ')
  [ -n "$t" ] || { echo -1; return; }
  echo $(( 10#${t%%:*} * 60 + 10#${t##*:} ))
}

tmux -L "$SOCK" new-session -d -s keys -x 80 -y 25 \
  "cd '$LORD' && TERM=xterm-256color '$PROG' 1; echo \$? > '$WORK/exit.code'; sleep 30"

# ---- Status line ----------------------------------------------------------------------
wait_row 25 '^Ortho Tester +F1=MENU  Korvel Square - Node 1 +[0-9]+:[0-9]{2} *$' 10 \
  || fail "status line with name, title and node"
wait_row 18 'Y\[N\]' 5 || fail "the game's first question"
first=$(time_left)
[ "$first" -gt 1700 ] && [ "$first" -le 1800 ] || fail "time left at the start: $first s"
sleep 2.2
later=$(time_left)
[ "$later" -lt "$first" ] && [ "$later" -ge $((first - 4)) ] \
  || fail "the time should count down: $first s, then $later s"
# The title starts at column 40 - (31 div 2) = 25.
title_col=$(row 25 | awk '{ print index($0, "F1=MENU") }')
[ "$title_col" -eq 25 ] || fail "title at column $title_col"

# ---- F1: the help line, and back -----------------------------------------------------------
HELP='^ F1=Help Toggel │ F2=Chat │ F7=\+5Min │ F8=-5Min │ F10=Eject │ +[0-9]+:[0-9]{2} *$'
keys F1
wait_row 25 "$HELP" 3 || fail "F1 shows the help line"
sleep 0.5
row 25 | grep -Eq "$HELP" || fail "the help line stays while refreshes write the time"
keys F1
wait_row 25 '^Ortho Tester +F1=MENU' 3 || fail "the second F1 brings the name and title back"

# ---- F7 and F8: five minutes more, five minutes less ------------------------------------------
before=$(time_left)
keys F7
wait_row 25 "$(printf '%d:' $(( (before + 300) / 60 )))[0-9]{2} *$" 3 || fail "F7 adds five minutes"
after=$(time_left)
gain=$(( after - before ))
[ "$gain" -ge 296 ] && [ "$gain" -le 300 ] || fail "F7 moved the time by $gain s"
keys F8
keys F8
wait_row 25 "$(printf '%d:' $(( (after - 600) / 60 )))[0-9]{2} *$" 3 || fail "F8 twice takes ten minutes"
now=$(time_left)
[ $(( after - now )) -ge 600 ] && [ $(( after - now )) -le 604 ] || fail "F8 twice moved the time from $after s to $now s"

# ---- F2: the chat in rows 19..24, closed by Escape ------------------------------------------
# At the square's menu: the key the chat hands the game (3) only redraws the menu.
keys y
wait_pane '^\(R\)Return to town' 5 || fail "the square's menu"
above=$(row 18)
keys F2
wait_row 19 '^ The SYSOP wants to chat with you\.       \[ESC\] to exit\.$' 3 || fail "chat header on row 19"
wait_row 20 '^»$' 3 || fail "chat prompt on row 20"
keys -l "hello sysop"
wait_row 20 '^»hello sysop$' 3 || fail "typed text in the chat"
keys Enter
keys -l "second line"
wait_row 21 '^»second line$' 3 || fail "return gives a new prompted line"
[ "$(row 18)" = "$above" ] || fail "row 18 changed during the chat"
keys Escape
# The menu is drawn again over a chat area left empty, without a stray Escape glyph.
chat_shown() { pane | sed -n '19,24p' | grep -Eq 'SYSOP wants|»'; }
for _ in $(seq 1 80); do chat_shown || break; sleep 0.05; done
chat_shown && fail "rows 19..24 still show the chat after Escape"
wait_pane '^\(R\)Return to town' 3 || fail "the menu after the chat"
pane | grep -q '←' && fail "an Escape glyph was left on the screen"
wait_row 25 '^Ortho Tester +F1=MENU' 3 || fail "status line after the chat"

# ---- F10: eject, exit code 0 ---------------------------------------------------------------------
keys F10
deadline=$(( $(date +%s) + 5 ))
seen=0
while [ "$(date +%s)" -le "$deadline" ]; do
  if pane | grep -q "The SYSOP has terminated the game and is returning you to the BBS!"; then seen=1; break; fi
  [ -s "$WORK/exit.code" ] && break
  sleep 0.02
done
[ "$seen" -eq 1 ] || fail "the eject message"
for _ in $(seq 1 100); do [ -s "$WORK/exit.code" ] && break; sleep 0.05; done
[ -s "$WORK/exit.code" ] || fail "the program did not end after F10"
code=$(cat "$WORK/exit.code")
[ "$code" = "0" ] || fail "exit code $code after F10"
echo "sysop keys: status line, F1, F7, F8, F2 chat and F10 eject seen in a real terminal"
exit 0
