# Shared by the end-to-end scripts: a private tmux server per run, polling
# the pane with a time limit, failing with what the pane showed, and the
# program under test started in a pane and quit from its File menu.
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

# ascread_song ASCREAD [WORK]: $dir/song.asc converted into the work file
# $dir/WORK (SONG.WRK unless named), ascread's messages in $dir/ascread.txt.
ascread_song() {
  (cd "$dir" && "$1" song.asc "${2:-SONG.WRK}" > ascread.txt 2>&1) || fail "ascread could not convert the song"
  [ -s "$dir/${2:-SONG.WRK}" ] || fail "ascread wrote no work file"
}

# melo_script MELODECK FILE [DIR]: $dir/run.sh, the shell of a pane: in DIR
# ($dir unless named) the program with FILE, its process id in $dir/pid,
# then "MELO-EXIT-" and its exit status, and the pane stays. The program
# gets the variables in `melo_env` (jacklib.sh's jack_start sets them).
melo_env=""
melo_script() {
  cat > "$dir/run.sh" <<SCRIPT
cd "${3:-$dir}" || exit 1
sh -c 'echo \$\$ > "$dir/pid"; exec env $melo_env "\$0" "\$1"' "$1" "$2"
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
}

# melo_session NAME: run.sh in a new tmux server "melo-NAME-test-PID".
melo_session() {
  new_server "melo-$1-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"
}

# melo_quit KEYS...: File, then KEYS (the way to Quit, the work unchanged):
# the program ends with exit code 0.
melo_quit() {
  keys M-f
  wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
  keys "$@"
  wait_for 'shows "MELO-EXIT-"' 30 || fail "Quit did not end the program"
  shows "MELO-EXIT-0" || fail "the program did not end with exit code 0"
}
