#!/usr/bin/env bash
# What the sysop's terminal keeps when the host program ends, under tmux: the last
# local screen stays, in its colours, as it does on a PC. Each run is the session's
# own command, with COM1 wired to a tcp-listen line as the README shows:
#   - no argument: the notice stays (its title in red), and the run ends by itself;
#   - node1.dat missing: the start-up error stays, and its bells reach the terminal;
#   - CONFIG: ends by itself without ever listening;
#   - a caller who hangs up: "Carrier Dropped, returning to BBS." stays.
set -u
. "$(dirname "$0")/lib/tmux.sh"
tmux_test screen end
STUB="$BUILD_DIR/lordstub"
[ -x "$STUB" ] || { echo "no lordstub at $STUB"; exit 77; }

LORD="$WORK/lord"
"$STUB" make "$LORD" --players 3 --record 1 --name "Ortho Tester" --comport 1 --baud 38400 >/dev/null \
  || fail "lordstub could not make the LORD directory"
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'com1 = tcp-listen:%s\n' "$PORT" > "$LORD/korvelsq.pc"

# Whether anything listens on $PORT (read from /proc/net; connecting would be a caller).
listening() {
  local hex
  hex=$(printf '%04X' "$PORT")
  awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# The server and its bell hook come first, so no bell of a run is missed: the hook
# counts the terminal bells the runs ring.
tmux -L "$SOCK" new-session -d -s keep "sleep 300"
tmux -L "$SOCK" set-hook -g alert-bell "run-shell 'echo >> $WORK/bells'"

# One run as the session's command: $1 the argument (may be empty).
run() {
  rm -f "$WORK/exit.code" "$WORK/bells"
  tmux -L "$SOCK" kill-session -t end 2>/dev/null
  tmux -L "$SOCK" new-session -d -s end -x 80 -y 25 \
    "cd '$LORD' && TERM=xterm-256color '$PROG' $1; echo \$? > '$WORK/exit.code'; sleep 30"
}

# Waits up to $2 seconds for the run to end; fails unless its exit code is 0. Fails
# too if the run listened on the line's port meanwhile.
wait_end() {
  local deadline=$(( $(date +%s) + ${2:-10} ))
  while [ ! -s "$WORK/exit.code" ]; do
    listening && fail "$1: the run listens on port $PORT"
    [ "$(date +%s)" -lt "$deadline" ] || fail "$1: the run did not end by itself"
    sleep 0.02
  done
  [ "$(cat "$WORK/exit.code")" = 0 ] || fail "$1: exit code $(cat "$WORK/exit.code")"
}

# ---- The notice -------------------------------------------------------------------------
run ""
wait_end "notice"
row 1 | grep -q '^Korvel Square *$' || fail "the notice's title is gone"
row 3 | grep -q '^Please run this with the CONFIG parameter to install or uninstall\. *$' \
  || fail "the notice's first line is gone"
row 4 | grep -q '^Otherwise it must be run from LORD\. *$' || fail "the notice's second line is gone"
tmux -L "$SOCK" capture-pane -p -e -t end | sed -n 1p | grep -q $'\e\\[31m.*Korvel Square' \
  || fail "the notice's title is not red: $(tmux -L "$SOCK" capture-pane -p -e -t end | sed -n 1p | cat -v)"
echo "notice: stays on the terminal in its colours, no listener"

# ---- A start-up error, with its bells ---------------------------------------------------------
mv "$LORD/node1.dat" "$WORK/node1.dat"
run 1
wait_end "start-up error"
pane | grep -q '^ERROR: Configuration file, node1.dat, is missing! *$' || fail "the start-up error is gone"
sleep 0.3
bells=$(cat "$WORK/bells" 2>/dev/null | wc -l)
[ "$bells" -ge 1 ] || fail "the start-up error's bells did not reach the terminal"
mv "$WORK/node1.dat" "$LORD/node1.dat"
echo "start-up error: stays on the terminal, the bell rang ($bells alert(s)), no listener"

# ---- CONFIG -----------------------------------------------------------------------------------
DOSLORD="C:$(printf '%s' "$LORD" | tr / '\\')"
run CONFIG
wait_pane 'Please enter the path to LORD' 10 || fail "CONFIG asks for LORD's directory"
listening && fail "CONFIG listens on port $PORT"
keys -l "$DOSLORD"
keys Enter
wait_pane '<MORE>' 5 || fail "CONFIG installs"
keys Space
wait_end "CONFIG"
pane | grep -q 'Installed!' || fail "CONFIG's last screen is gone"
echo "CONFIG: ends by itself, no listener"

# ---- A caller who hangs up ---------------------------------------------------------------------
run 1
/usr/bin/python3 - "$PORT" <<'EOF' || fail "the caller did not get the square's question"
import socket, sys, time
port = int(sys.argv[1])
deadline = time.time() + 15
sock = None
while sock is None and time.time() < deadline:
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=1)
    except OSError:
        time.sleep(0.05)
if sock is None:
    sys.exit(1)
got = b""
sock.settimeout(1)
while b"shopping?" not in got and time.time() < deadline:
    try:
        chunk = sock.recv(4096)
    except socket.timeout:
        continue
    if not chunk:
        break
    got += chunk
sock.close()
sys.exit(0 if b"shopping?" in got else 1)
EOF
deadline=$(( $(date +%s) + 10 ))
while [ ! -s "$WORK/exit.code" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the hang-up did not end the program"
  sleep 0.05
done
[ "$(cat "$WORK/exit.code")" = 0 ] || fail "hang-up: exit code $(cat "$WORK/exit.code")"
pane | grep -q 'Carrier Dropped, returning to BBS\.' || fail "\"Carrier Dropped, returning to BBS.\" is gone"
row 1 | grep -q '^Korvel Square Lord IGM Version 1\.02' || fail "the screen's first row is gone"
pane | grep -q 'do some shopping' || fail "the screen before the hang-up is gone"
row 25 | grep -q '^Ortho Tester  *F1=MENU  Korvel Square - Node 1' || fail "the status line is gone"
listening && fail "a listener is left after the call"
echo "hang-up: the last screen stays with the carrier message"
