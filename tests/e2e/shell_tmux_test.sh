#!/bin/sh
# Runs the Shell command of a small test program in a private tmux server:
# the terminal leaves the program's screen while the shell batch file runs,
# the batch file gets the work file's base name as one argument that no
# shell ever reads as a command, a work file changed in the shell is offered
# for re-loading, and the program's screen comes back whole. A command
# processor that cannot start is reported outside the screen until a key.
# Usage: shell_tmux_test.sh SHELL_COMMAND_DEMO_BINARY
set -u
demo=$1
dir=$(mktemp -d)
server="melo-shell-test-$$-1"
cleanup() {
  for name in "melo-shell-test-$$-1" "melo-shell-test-$$-2"; do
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

work="a;touch pwned.WRK"
mkdir "$dir/work"
touch -d "2001-01-01 00:00:00" "$dir/work/$work"

# The batch file: its arguments one per line, the work file touched, then a
# wait (bounded) until the test has seen the terminal outside the program.
cat > "$dir/work/ZIRODUZA.BAT" <<'BATCH'
for a in "$@"; do printf '%s\n' "$a"; done > args.txt
touch 'a;touch pwned.WRK'
n=0
while [ ! -e go ] && [ "$n" -lt 1500 ]; do sleep 0.02; n=$((n + 1)); done
exit 0
BATCH

cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
"$demo" '$work'
echo "DEMO-EXIT-\$?"
exec sleep 600
SCRIPT

tmux -L "$server" -f /dev/null new-session -d -s melo -x 80 -y 25 \
  "env TERM=screen COMSPEC=/bin/sh sh $dir/run.sh" || fail "tmux could not start"

wait_for 'shows "I found a ZIRODUZA.BAT file.  Run it?"' 30 || fail "the batch file question never appeared"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the program's screen was not under the question"
tmux -L "$server" send-keys -t melo Y

wait_for 'shows "Enter '"'EXIT'"' at the DOS prompt to return to Melodeck"' 30 || fail "the shell banner never appeared"
shows "Loading MS-DOS secondary command processor..." || fail "the loading line is missing"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the terminal stayed in the program's screen during the shell"
touch "$dir/work/go"

wait_for 'shows "Your work file changed in the shell.  Re-load it?"' 30 || fail "the re-load question never appeared"
tmux -L "$server" send-keys -t melo Y

wait_for 'shows "BACK IN MELODECK"' 30 || fail "the program did not come back"
shows "RELOADED" || fail "answering Yes did not re-load the work file"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the screen was not written again as a whole"
[ "$(pane '#{alternate_on}')" = 1 ] || fail "the program did not take its screen back"

[ "$(cat "$dir/work/args.txt")" = "A;TOUCH PWNED" ] || fail "the batch file got: $(cat "$dir/work/args.txt")"
[ "$(wc -l < "$dir/work/args.txt")" -eq 1 ] || fail "the batch file got more than one argument"
# Run as a command, the name would have made a file "pwned" (in either case).
! ls "$dir/work" | grep -q -i -x pwned || fail "the work file's name was run as a command"

tmux -L "$server" send-keys -t melo x
wait_for 'shows DEMO-EXIT-0' 30 || fail "the program did not end after a key with exit code 0"

# A command processor that is no program: the system's text and a wait for
# one key outside the screen, then the screen again.
server="melo-shell-test-$$-2"
mkdir "$dir/broken"
printf 'not a program\n' > "$dir/broken/processor"
chmod +x "$dir/broken/processor"
cat > "$dir/run2.sh" <<SCRIPT
cd "$dir/broken" || exit 1
"$demo" SONG.WRK
echo "DEMO-EXIT-\$?"
exec sleep 600
SCRIPT
tmux -L "$server" -f /dev/null new-session -d -s melo -x 80 -y 25 \
  "env TERM=screen COMSPEC=$dir/broken/processor sh $dir/run2.sh" || fail "tmux could not start"
wait_for 'shows "<Please press a key to continue>"' 30 || fail "no key prompt after the failed start"
shows "====> ERROR: Exec format error" || fail "the system's text is missing"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the failure was not shown outside the program's screen"
tmux -L "$server" send-keys -t melo q
wait_for 'shows "BACK IN MELODECK"' 30 || fail "one key did not bring the program back"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the screen was not written again after the failure"
tmux -L "$server" send-keys -t melo x
wait_for 'shows DEMO-EXIT-1' 30 || fail "the failed shell did not end the demo with exit code 1"

echo "PASS"
