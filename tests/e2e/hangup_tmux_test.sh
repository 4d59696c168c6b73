#!/bin/sh
# The terminal goes away while Melodeck waits for a key in an error box: the
# program ends at once, as on SIGHUP, instead of spinning on the end of its
# input. Three ways: the tmux server is killed while the start-up error box
# of a missing file waits; it is killed while a box waits over a changed
# work, which then lands in AUTOSAVE.WRK; and it is killed under a program
# in a session of its own, which gets no signal, only the end of its input.
# Usage: hangup_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"

# A program that outlives its terminal is killed when the test ends, whatever
# it ended with.
pids=""
end_leftovers() {
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
  cleanup
}
trap end_leftovers EXIT

# alive PID: the process is there and not a zombie.
alive() { [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# Polls about every 20 ms, for at most $2 seconds, until process $1 is gone.
wait_gone() {
  tries=0
  while [ "$tries" -lt $(($2 * 50)) ]; do
    alive "$1" || return 0
    tries=$((tries + 1))
    sleep 0.02
  done
  return 1
}

# launch NUMBER DIRECTORY ARGUMENTS...: melodeck in its own server, in the
# directory, with its process id in $dir/pidNUMBER; LAUNCHER, when set, is
# the command that runs it.
launch() {
  number=$1
  work=$2
  shift 2
  cat > "$dir/run$number.sh" <<SCRIPT
cd "$work" || exit 1
${LAUNCHER:-} sh -c 'echo \$\$ > "$dir/pid$number"; exec "$melodeck" $*'
exec sleep 600
SCRIPT
  new_server "melo-hangup-test-$$-$number" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run$number.sh"
  wait_for "[ -s '$dir/pid$number' ]" 30 || fail "the program did not start"
  pid=$(cat "$dir/pid$number")
  pids="$pids $pid"
}

box_waits() {
  wait_for 'shows "Press a key or mouse button to continue"' 30 || fail "the error box did not come: $1"
}

# 1. The error box of a file that is not there, during start-up.
mkdir "$dir/one"
launch 1 "$dir/one" nonexist.mid
box_waits "start-up with a missing file"
shows "Cannot open file" || fail "the box does not say the file cannot be opened"
tmux -L "$server" kill-server
wait_gone "$pid" 10 || fail "the program went on after its terminal was killed (start-up error box)"
[ -e "$dir/one/AUTOSAVE.WRK" ] && fail "an unchanged work was auto-saved"

# 2. A changed work, and the box of a screen dump that cannot be written.
mkdir "$dir/two"
launch 2 "$dir/two"
wait_for 'shows " Num Name            Name2" || shows "Please press a key to continue...."' 30 ||
  fail "the Track view never appeared"
if shows "Please press a key to continue...."; then keys Space; fi
wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared"
keys Right Enter
wait_for 'shows "→  1                 ---------------"' 30 || fail "the name entry did not open"
keys -l "Hangup Tune"
keys Enter
wait_for 'shows "*<NoName>"' 30 || fail "the change is not marked"
keys S-F1
wait_for 'shows "Dump filename?"' 30 || fail "the screen dump did not ask for a name"
keys -l "no/such/dir"
keys Enter
box_waits "a screen dump into a missing folder"
tmux -L "$server" kill-server
wait_gone "$pid" 10 || fail "the program went on after its terminal was killed (error box over a changed work)"
[ -f "$dir/two/AUTOSAVE.WRK" ] || fail "the changed work was not auto-saved"
grep -q -a "Hangup Tune" "$dir/two/AUTOSAVE.WRK" || fail "AUTOSAVE.WRK does not hold the change"

# 3. The end of the input alone, without the signal: in a session of its
# own the program gets no SIGHUP from the terminal, and only finds its input
# at an end when the terminal goes.
mkdir "$dir/three"
LAUNCHER=setsid launch 3 "$dir/three" nonexist.mid
box_waits "start-up with a missing file, in a session of its own"
tmux -L "$server" kill-server
wait_gone "$pid" 10 || fail "the program went on after its input ended"
echo "PASS"
