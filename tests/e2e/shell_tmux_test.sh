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
. "$(dirname "$0")/tmuxlib.sh"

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

new_server "melo-shell-test-$$-1" 25 "env TERM=screen COMSPEC=/bin/sh sh $dir/run.sh"

wait_for 'shows "I found a ZIRODUZA.BAT file.  Run it?"' 30 || fail "the batch file question never appeared"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the program's screen was not under the question"
keys Y

wait_for 'shows "Enter '"'EXIT'"' at the DOS prompt to return to Melodeck"' 30 || fail "the shell banner never appeared"
shows "Loading MS-DOS secondary command processor..." || fail "the loading line is missing"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the terminal stayed in the program's screen during the shell"
touch "$dir/work/go"

wait_for 'shows "Your work file changed in the shell.  Re-load it?"' 30 || fail "the re-load question never appeared"
keys Y

wait_for 'shows "BACK IN MELODECK"' 30 || fail "the program did not come back"
shows "RELOADED" || fail "answering Yes did not re-load the work file"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the screen was not written again as a whole"
[ "$(pane '#{alternate_on}')" = 1 ] || fail "the program did not take its screen back"

[ "$(cat "$dir/work/args.txt")" = "A;TOUCH PWNED" ] || fail "the batch file got: $(cat "$dir/work/args.txt")"
[ "$(wc -l < "$dir/work/args.txt")" -eq 1 ] || fail "the batch file got more than one argument"
# Run as a command, the name would have made a file "pwned" (in either case).
! ls "$dir/work" | grep -q -i -x pwned || fail "the work file's name was run as a command"

keys x
wait_for 'shows DEMO-EXIT-0' 30 || fail "the program did not end after a key with exit code 0"

# A command processor that is no program: the system's text and a wait for
# one key outside the screen, then the screen again.
mkdir "$dir/broken"
printf 'not a program\n' > "$dir/broken/processor"
chmod +x "$dir/broken/processor"
cat > "$dir/run2.sh" <<SCRIPT
cd "$dir/broken" || exit 1
"$demo" SONG.WRK
echo "DEMO-EXIT-\$?"
exec sleep 600
SCRIPT
new_server "melo-shell-test-$$-2" 25 "env TERM=screen COMSPEC=$dir/broken/processor sh $dir/run2.sh"
wait_for 'shows "<Please press a key to continue>"' 30 || fail "no key prompt after the failed start"
shows "====> ERROR: Exec format error" || fail "the system's text is missing"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the failure was not shown outside the program's screen"
keys q
wait_for 'shows "BACK IN MELODECK"' 30 || fail "one key did not bring the program back"
shows "DEMO SCREEN BEFORE THE SHELL" || fail "the screen was not written again after the failure"
keys x
wait_for 'shows DEMO-EXIT-1' 30 || fail "the failed shell did not end the demo with exit code 1"

echo "PASS"
