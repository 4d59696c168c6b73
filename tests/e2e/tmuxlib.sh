# Shared by the end-to-end scripts: a private tmux server per run, polling
# the pane with a time limit, and failing with what the pane showed.
# Sourced, not run. The script sets `server` (the tmux socket name) before
# it starts one and lists every server it starts in `servers`.
dir=$(mktemp -d)
server=none
# The program under test gets a MIDI back end on every machine (a log file),
# so that no notice about a missing interface waits for a key; a script
# that wants another one sets MELOMIDI in its session's command.
MELOMIDI=log:$dir/midi.log
export MELOMIDI
servers=""
cleanup() {
  for name in $servers; do
    tmux -L "$name" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$name"
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $1"
  echo "--- the pane showed:"
  cat "$dir/pane"
  exit 1
}

# Polls the pane about every 20 ms until the shell test $1 holds, for at most
# $2 seconds.
wait_for() {
  tries=0
  while [ "$tries" -lt $(($2 * 50)) ]; do
    tmux -L "$server" capture-pane -p -t melo > "$dir/pane" 2>/dev/null
    if eval "$1"; then return 0; fi
    tries=$((tries + 1))
    sleep 0.02
  done
  return 1
}

shows() { grep -q -F -e "$1" "$dir/pane"; }
pane() { tmux -L "$server" display -p -t melo "$1"; }
keys() { tmux -L "$server" send-keys -t melo "$@"; }

# new_server NAME ROWS COMMAND: a detached 80-column session "melo".
new_server() {
  server=$1
  servers="$servers $1"
  tmux -L "$server" -f /dev/null new-session -d -s melo -x 80 -y "$2" "$3" || fail "tmux could not start"
}

# Up to the Track view, past the notice of a missing interface if it comes.
reach_track_view() {
  wait_for 'shows " Num Name            Name2" || shows "Please press a key to continue...."' 30 ||
    fail "the Track view never appeared"
  if shows "Please press a key to continue...."; then
    keys Space
    wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared after the notice"
  fi
}
