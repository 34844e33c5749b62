# Shared pieces of the end-to-end tests that run the host program in a real
# terminal under tmux. Source it, then call tmux_test NAME SESSION:
#   PROG          the host program ($BUILD_DIR/korvelsq); exit 77 when it or tmux is missing
#   WORK          a scratch directory, removed at exit with the tmux server
#   pane, row N   what the terminal shows (all of it, or one row)
#   keys ...      tmux send-keys into the session
#   fail TEXT     prints the pane and ends the test
#   wait_pane RE [SECONDS], wait_row N RE [SECONDS]   wait for the screen to match
export LC_ALL=C.UTF-8

tmux_test() {
  : "${BUILD_DIR:?BUILD_DIR must name the host build directory}"
  PROG="$BUILD_DIR/korvelsq"
  command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
  [ -x "$PROG" ] || { echo "no host program at $PROG"; exit 77; }
  WORK=$(mktemp -d "/tmp/korvel-e2e-$1-XXXXXX")
  SOCK="korvel-$1-$$"
  SESSION="$2"
  trap tmux_cleanup EXIT
}

tmux_cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  rm -rf "$WORK" 2>/dev/null || { sleep 1; rm -rf "$WORK"; }
}

pane() { tmux -L "$SOCK" capture-pane -p -t "$SESSION" 2>/dev/null; }
row() { pane | sed -n "${1}p"; }
keys() { tmux -L "$SOCK" send-keys -t "$SESSION" "$@"; }
fail() {
  echo "FAIL: $*"
  echo "---- pane ----"; pane
  exit 1
}

# Waits up to $2 seconds for any row to match the extended regex $1.
wait_pane() {
  local deadline=$(( $(date +%s%N) + ${2:-5} * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    pane | grep -Eq -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to $3 seconds for row $1 to match the extended regex $2.
wait_row() {
  local deadline=$(( $(date +%s%N) + ${3:-5} * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    row "$1" | grep -Eq -- "$2" && return 0
    sleep 0.05
  done
  return 1
}
