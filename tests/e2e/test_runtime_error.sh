#!/usr/bin/env bash
# A run-time error in the middle of a visit, on the host program: a local call runs
# under tmux in a lordstub LORD directory; the player gives the church 10 gold, and
# while the church waits for the next key the program is sent SIGFPE from outside (a
# division fault as far as the program can tell). The program must end with exit
# code 200, player.dat must hold the donation (and nothing else changed), and
# ERROR.LOG must hold the run-time error's record.
set -u
. "$(dirname "$0")/lib/tmux.sh"
tmux_test rte visit
STUB="$BUILD_DIR/lordstub"
[ -x "$STUB" ] || { echo "no lordstub at $STUB"; exit 77; }

LORD="$WORK/lord"
"$STUB" make "$LORD" --players 4 --record 2 --name "Ortho Tester" --gold 1000 >/dev/null \
  || fail "lordstub could not make the LORD directory"
cp "$LORD/player.dat" "$WORK/player.before"
experience=$("$STUB" show "$LORD" 2 Experience)

# The program is the shell's exec'd child, so its process id is the one written here.
tmux -L "$SOCK" new-session -d -s visit -x 80 -y 25 \
  "cd '$LORD' && TERM=xterm-256color sh -c 'echo \$\$ > \"$WORK/pid\"; exec \"$PROG\" 1'; echo \$? > '$WORK/exit.code'; sleep 30"

wait_pane 'Check out the stores and do some shopping\? Y\[N\]' 10 || fail "the arrival question"
keys y
wait_pane '\(A\)Saint Able' 5 || fail "the square's menu"
keys A
wait_pane 'Make a Donation' 5 || fail "the church's menu"
keys B
wait_pane 'How much of your 1000 would you like to donate\?' 5 || fail "the donation's question"
keys 10 Enter
wait_pane 'thanks you for your generosity' 5 || fail "the donation's thanks"
keys Space
wait_pane 'gained valuable experience' 5 || fail "the donation's experience"
keys Space
wait_pane 'Make a Donation' 5 || fail "back in the church after the donation"
pane | grep -q 'gained valuable experience' && fail "the church's menu is drawn on a clear screen"
[ "$("$STUB" show "$LORD" 2 Gold)" = 1000 ] || fail "player.dat is written only when the program ends"

kill -FPE "$(cat "$WORK/pid")"
deadline=$(( $(date +%s) + 10 ))
while [ ! -s "$WORK/exit.code" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the program did not end after the fault"
  sleep 0.05
done
[ "$(cat "$WORK/exit.code")" = 200 ] || fail "exit code $(cat "$WORK/exit.code"), not 200"

[ "$("$STUB" show "$LORD" 2 Gold)" = 990 ] || fail "the donation's gold did not reach player.dat"
[ "$("$STUB" show "$LORD" 2 Experience)" = $((experience + 10)) ] || fail "the donation's experience did not reach player.dat"
"$STUB" diff "$WORK/player.before" "$LORD/player.dat" > "$WORK/diff" 2>&1
grep -q '^record 2: .*Gold 1000 -> 990' "$WORK/diff" || { cat "$WORK/diff"; fail "lordstub diff does not see the donation"; }
! grep -qv '^record 2:' "$WORK/diff" || { cat "$WORK/diff"; fail "records of other players changed"; }
"$STUB" pattern "$LORD" >/dev/null || fail "bytes outside the record's named fields changed"

LOG="$LORD/ERROR.LOG"
[ -f "$LOG" ] || fail "no ERROR.LOG"
printf '%s\n' \
  '^Date : [0-9]+$' \
  '^Run-time error occurred$' \
  '^Exitcode = 200$' \
  '^FATAL ERROR    :Division by zero$' \
  '^Address of error:$' \
  '^  Segment: [0-9A-F]{4}$' \
  '^  Offset:  [0-9A-F]{4}$' \
  '^-{48}$' > "$WORK/want"
[ "$(wc -l < "$LOG")" -eq 8 ] || { cat -A "$LOG"; fail "ERROR.LOG is not one 8-line record"; }
n=0
while IFS= read -r want; do
  n=$((n + 1))
  line=$(sed -n "${n}p" "$LOG")
  [ "${line: -1}" = $'\r' ] || fail "line $n of ERROR.LOG does not end with CR LF"
  printf '%s\n' "${line%$'\r'}" | grep -Eq -- "$want" || { cat -A "$LOG"; fail "line $n of ERROR.LOG: '${line%$'\r'}'"; }
done < "$WORK/want"

# The program has ended: the record stays on the sysop's terminal, each line at the
# left edge, as a PC's screen would keep it.
for want in '^Date : [0-9]+ *$' '^Run-time error occurred *$' '^Exitcode = 200 *$' \
            '^FATAL ERROR    :Division by zero *$' '^  Offset:  [0-9A-F]{4} *$'; do
  pane | grep -Eq -- "$want" || fail "after the end the terminal does not show: $want"
done
echo "run-time error mid-visit: exit 200, the donation in player.dat, the record in ERROR.LOG and on the terminal"
