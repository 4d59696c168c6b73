#!/bin/sh
# Runs the real melodeck in a private tmux server: the title comes up in the
# terminal and goes away, and whether the program ends by Quit or by SIGTERM
# or SIGHUP, the shell gets its screen and terminal modes back. A
# terminal too small for the screen gets a notice until it is resized.
# Without a MIDI interface the play key says why it does nothing.
# Usage: title_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"
matches() { grep -q -e "$1" "$dir/pane"; }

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
  new_server "melo-test-$$-$1" "$2" "env TERM=screen sh $dir/run.sh"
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
  matches "MELO-MODES.* echo " && matches "MELO-MODES.* icanon " || fail "the terminal modes were not restored"
}

# Quit from the File menu once the title has gone and the main windows are
# up (a key during the title only ends its wait).
quit_from_menu() {
  wait_for 'shows " Num Name"' 30 || fail "the main windows never appeared"
  keys M-f
  wait_for 'shows "Quit"' 30 || fail "the File menu did not open"
  keys q
}

# The title, the wait, the main windows, then Quit.
start 1
quit_from_menu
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
quit_from_menu
wait_for 'shows MELO-DONE' 30 || fail "the program did not end after the resize"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0 after the resize"
check_restored

# Without a MIDI back end the notice says so and waits for a key; then the
# program goes on to its main windows.
new_server "melo-test-$$-5" 25 "env TERM=screen MELOMIDI=none sh $dir/run.sh"
wait_for 'shows "CANNOT FIND MIDI INTERFACE"' 30 || fail "no notice without a MIDI interface"
shows "MIDI is switched off (MELOMIDI=none)" || fail "the notice does not say why"
keys x
# F4 only beeps then, and many terminals sound no bell: the message line
# says why.
wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view did not come after the notice"
keys F4
wait_for "shows \"No MIDI interface: play/record won't work\"" 10 || fail "F4 without an interface does not say why"
quit_from_menu
wait_for 'shows MELO-DONE' 30 || fail "the program did not end after the notice"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0 after the notice"
check_restored

# The ALSA back end on a machine without an ALSA sequencer: the same notice
# with the reason, and nothing of the libraries' own output on the screen.
if [ -e /dev/snd/seq ]; then
  echo "note: this machine has an ALSA sequencer, so the ALSA failure case was not run"
else
  new_server "melo-test-$$-6" 25 "env TERM=screen MELOMIDI=alsa sh $dir/run.sh"
  wait_for 'shows "CANNOT FIND MIDI INTERFACE"' 30 || fail "no notice when ALSA cannot be opened"
  wait_for 'shows "ALSA: "' 30 || fail "the notice does not say why"
  matches "ALSA lib\\|RtMidi\\|snd_seq\\|MidiInAlsa\\|MidiOutAlsa" && fail "a library printed over the screen"
  keys x
  quit_from_menu
  wait_for 'shows MELO-DONE' 30 || fail "the program did not end after the ALSA notice"
  check_restored
fi

echo "PASS"
