#!/usr/bin/env bash
# The sysop's CONFIG runs in a real terminal: the host program runs under tmux in a
# stand-in LORD directory made by lordstub (the program lives there too, as an IGM
# copied into LORD's directory does). First run: the LORD directory is asked for, a
# wrong one is refused and asked again, the right one installs at once. Second run:
# no question, the Uninstall/Quit menu; Quit changes nothing. Third run: Uninstall
# takes the entry and korvelsq.dat away and the menu comes back; Q ends. Fourth run:
# the directory is asked for again.
set -u
. "$(dirname "$0")/lib/tmux.sh"
tmux_test setup setup
STUB="$BUILD_DIR/lordstub"
[ -x "$STUB" ] || { echo "no lordstub at $STUB"; exit 77; }

# Starts one CONFIG run in a fresh session.
start_config() {
  rm -f "$WORK/exit.code"
  tmux -L "$SOCK" kill-session -t setup 2>/dev/null
  tmux -L "$SOCK" new-session -d -s setup -x 80 -y 25 \
    "cd '$LORD' && TERM=xterm-256color '$PROG' CONFIG; echo \$? > '$WORK/exit.code'; sleep 30"
}

# Waits for the run to end; fails unless its exit code is 0.
wait_end() {
  local deadline=$(( $(date +%s) + 10 ))
  while [ ! -s "$WORK/exit.code" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the setup did not end ($1)"
    sleep 0.05
  done
  [ "$(cat "$WORK/exit.code")" = 0 ] || fail "exit code $(cat "$WORK/exit.code") ($1)"
}

LORD="$WORK/lord"
"$STUB" make "$LORD" --players 3 --igms 2 >/dev/null || fail "lordstub could not make the LORD directory"
LIST="$LORD/3RDPARTY.DAT"
cp "$LIST" "$WORK/list.before"
cp "$LORD/lognow.txt" "$WORK/news.before"
DOSLORD="C:$(printf '%s' "$LORD" | tr / '\\')"
ENTRY_CMD="$DOSLORD\\KORVELSQ *"

# ---- First run: asked, refused, asked again, installed -------------------------------------
start_config
wait_pane 'Korvel Setup' 10 || fail "the setup's title"
wait_pane 'Please enter the path to LORD \(C:\\LORD\):' 5 || fail "the question for the LORD directory"
keys -l 'C:\no\such\lord'
keys Enter
wait_pane 'Path is\.\.\.INVALID' 5 || fail "a directory without 3rdparty.dat is refused"
[ "$(pane | grep -c 'Please enter the path')" -eq 2 ] || fail "the question is asked again"
keys -l "$DOSLORD"
keys Enter
wait_pane 'Path is\.\.\.VERIFIED!' 5 || fail "the LORD directory is accepted"
wait_pane 'Installed!' 5 || fail "installed at once"
wait_pane '<MORE>' 5 || fail "the pause after installing"
keys Space
wait_end "first run"

# The list: everything that was there, then the two lines of the entry, CR LF ended.
{ cat "$WORK/list.before"; printf '%s\r\n' "$ENTRY_CMD" '`@Korvel Square'; } > "$WORK/list.want"
cmp -s "$LIST" "$WORK/list.want" || { diff <(cat -A "$WORK/list.want") <(cat -A "$LIST"); fail "3RDPARTY.DAT after installing"; }
{ cat "$WORK/news.before"
  printf '%s\r\n' '`2  The Shops in `@Korvel Square `2had their grand opening today!' \
                  '`.                                `2-`0=`2-`0=`2-`0=`2-'; } > "$WORK/news.want"
cmp -s "$LORD/lognow.txt" "$WORK/news.want" || fail "lognow.txt after installing"
SQUARE=$("$STUB" layout | awk '$1 == "korvelsq.dat" && $2 == "record" { print $3 }')
[ "$(stat -c %s "$LORD/KORVELSQ.DAT")" -eq "$SQUARE" ] || fail "KORVELSQ.DAT (made in capitals, as DOS names it) is one $SQUARE-byte record"
"$STUB" square "$LORD/KORVELSQ.DAT" | grep -qF "$DOSLORD\\" || fail "korvelsq.dat names the LORD directory"

# ---- Second run: no question, the menu; Quit changes nothing -------------------------------
start_config
wait_pane '\(U\)ninstall Korvel Square' 10 || fail "the menu of an installed module"
wait_pane '\(Q\)uit CONFIG' 5 || fail "the menu's Quit line"
pane | grep -q 'Please enter the path' && fail "an installed module's directory comes from korvelsq.dat"
keys q
wait_end "quit"
cmp -s "$LIST" "$WORK/list.want" || fail "Quit changed 3RDPARTY.DAT"

# ---- Third run: Uninstall, the menu again, Q -----------------------------------------------
start_config
wait_pane '\(U\)ninstall Korvel Square' 10 || fail "the menu before uninstalling"
keys u
wait_pane 'Uninstalled!' 5 || fail "uninstalled"
keys Space
# The menu is already on the screen above "Uninstalled!", so wait for the redraw
# (the line gone) before looking at the menu.
for _ in $(seq 50); do pane | grep -q 'Uninstalled!' || break; sleep 0.1; done
pane | grep -q 'Uninstalled!' && fail "the menu is drawn on a clear screen"
wait_pane '\(U\)ninstall Korvel Square' 5 || fail "the menu comes back after uninstalling"
keys q
wait_end "uninstall"
cmp -s "$LIST" "$WORK/list.before" || { diff <(cat -A "$WORK/list.before") <(cat -A "$LIST"); fail "3RDPARTY.DAT after uninstalling"; }
ls "$LORD" | grep -qix "korvelsq.dat" && fail "korvelsq.dat is deleted on uninstalling"
cmp -s "$LORD/lognow.txt" "$WORK/news.want" || fail "lognow.txt is left as it is on uninstalling"

# ---- Fourth run: the directory is asked for again ------------------------------------------
start_config
wait_pane 'Please enter the path to LORD' 10 || fail "with korvelsq.dat gone the question comes back"
keys -l "$DOSLORD"
keys Enter
wait_pane 'Installed!' 5 || fail "installed again"
keys Space
wait_end "reinstall"
cmp -s "$LIST" "$WORK/list.want" || fail "3RDPARTY.DAT after installing again"
echo "setup: install, refusal, menu, quit, uninstall and reinstall as expected"
