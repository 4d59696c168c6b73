#!/bin/sh
# Runs the real melodeck in a private tmux server: the title comes up in the
# terminal and goes away, and whether the program ends by itself or by
# SIGTERM or SIGHUP, the shell gets its screen and terminal modes back. A
# terminal too small for the screen gets a notice until it is resized.
# Usage: title_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
dir=$(mktemp -d)
server=none
cleanup() {
  for name in "melo-test-$$-1" "melo-test-$$-2" "melo-test-$$-3" "melo-test-$$-4"; do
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

shows() { grep -q -e "$1" "$dir/pane"; }
pane() { tmux -L "$server" display -p -t melo "$1"; }

# The pane's shell: melodeck with its process id kept, then what the shell
# finds afterwards.
cat > "$dir/run.sh" <<SCRIPT
sh -c 'echo \$\$ > "$dir/pid"; exec "$melodeck"'
echo "MELO-EXIT-\$?"
echo "MELO-MODES \$(stty -a | tr ' ;' '\n\n' | grep -x -e echo -e -echo -e icanon -e -icanon | tr '\n' ' ')END"
echo MELO-DONE
exec sleep 600
SCRIPT

# Each run has its own tmux server, $1 its number, $2 the pane's rows.
launch() {
  server="melo-test-$$-$1"
  tmux -L "$server" -f /dev/null new-session -d -s melo -x 80 -y "$2" "env TERM=screen sh $dir/run.sh" ||
    fail "tmux could not start"
}

start() {
  launch "$1" 25
  wait_for 'shows "Melodeck Professional 3.0"' 30 || fail "the title never appeared"
  [ "$(pane '#{alternate_on}')" = 1 ] || fail "the program did not take the alternate screen"
}

# The terminal is as the shell left it.
check_restored() {
  shows "Melodeck Professional 3.0" && fail "the title stayed on the screen after the program ended"
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "the alternate screen was not left"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "the cursor stayed hidden"
  shows "MELO-MODES.* echo " && shows "MELO-MODES.* icanon " || fail "the terminal modes were not restored"
}

# By itself: the title, the wait, the end.
start 1
wait_for 'shows MELO-DONE' 30 || fail "the program did not end"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0"
check_restored

# SIGTERM while the title is up ends the program through its exit steps.
start 2
kill -TERM "$(cat "$dir/pid")" || fail "no process to signal"
wait_for 'shows MELO-DONE' 30 || fail "the program did not end on SIGTERM"
shows "MELO-EXIT-143" || fail "the program did not end as killed by SIGTERM"
check_restored

# So does SIGHUP.
start 3
kill -HUP "$(cat "$dir/pid")" || fail "no process to signal"
wait_for 'shows MELO-DONE' 30 || fail "the program did not end on SIGHUP"
shows "MELO-EXIT-129" || fail "the program did not end as killed by SIGHUP"
check_restored

# A terminal one row short gets the notice, and start-up goes on once it has
# been made large enough.
launch 4 24
wait_for 'shows "The terminal is too small"' 30 || fail "no notice in a small terminal"
tmux -L "$server" resize-window -t melo -x 80 -y 25 || fail "tmux could not resize the window"
wait_for 'shows "Melodeck Professional 3.0"' 30 || fail "the title never appeared after the resize"
wait_for 'shows MELO-DONE' 30 || fail "the program did not end after the resize"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0 after the resize"
check_restored

echo "PASS"
