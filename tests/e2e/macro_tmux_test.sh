#!/bin/sh
# Runs the real melodeck in a private tmux server and records a keyboard
# macro as a user would: Ctrl-R, the hotkey F7, the keys that name track 1
# "Piano", Ctrl-R again. F7 then names track 2 the same way. Quitting asks
# "Save macro changes?"; Yes writes MELODECK.MAC in the directory the program
# was started in, and a second run replays the macro from that file on
# track 3 (and, with nothing changed, quits without the question).
# Usage: macro_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"

mkdir "$dir/work" "$dir/home"
# Both runs in a directory of their own, with no macro file of the user's;
# the MIDI bytes go to a log, so that the interface answers.
cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
unset MELO
"$melodeck"
echo "MELO-FIRST-EXIT-\$?"
read next
"$melodeck"
echo "MELO-SECOND-EXIT-\$?"
exec sleep 600
SCRIPT
new_server "melo-macro-test-$$" 25 "env TERM=screen LANG=C.UTF-8 MELOMIDI=log:$dir/midi.log sh $dir/run.sh"
wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared"

# Record: the chooser asks for the hotkey and goes once it has one.
keys C-r
wait_for 'shows "Record Macro - Please press a hotkey or <Escape>"' 30 || fail "Ctrl-R did not open the hotkey chooser"
shows "There are 0 existing macro hotkeys:" || fail "the chooser did not count the macros"
keys F7
wait_for '! shows "Please press a hotkey"' 30 || fail "the chooser did not take F7"
# Left to the number column, Right to the name: the same keys name any track.
keys Left Right Enter
wait_for 'shows "→  1                 ---------------"' 30 || fail "the name entry did not open"
keys -l "Piano"
keys Enter
wait_for 'shows "→  1 Piano           ---------------"' 30 || fail "track 1 was not named"
keys C-r
# Recording stopped: the next Ctrl-R would open the chooser again, so look at
# the macro through the Play chooser instead.
keys M-k
wait_for 'shows "Play..."' 30 || fail "the KeyMacro menu did not open"
keys p
wait_for 'shows "Play Macro - Please press a hotkey or <Escape>"' 30 || fail "Play did not open the chooser"
shows "There are 1 existing macro hotkeys:" || fail "the recorded macro is not in the table"
shows "{F7}" || fail "the chooser does not list F7"
keys Escape
wait_for '! shows "Play Macro"' 30 || fail "Escape did not close the chooser"

# Replay on track 2.
keys Down
wait_for 'shows "→  2 --------------- ---------------"' 30 || fail "the cursor did not move to track 2"
keys F7
wait_for 'shows "→  2 Piano           ---------------"' 30 || fail "F7 did not name track 2"
shows "   1 Piano" || fail "track 1 lost its name"

# Quit: the work is not saved, the macros are.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys Up Enter
wait_for 'shows "Work has changed since last saved.  Save it now?"' 30 || fail "Quit did not ask to save the work"
keys n
wait_for 'shows "Save macro changes?"' 30 || fail "Quit did not ask to save the macros"
keys y
wait_for 'shows "MELO-FIRST-EXIT-"' 30 || fail "the program did not end"
shows "MELO-FIRST-EXIT-0" || fail "the program did not end with exit code 0"
[ -f "$dir/work/MELODECK.MAC" ] || fail "MELODECK.MAC was not written in the start directory"
head -c 12 "$dir/work/MELODECK.MAC" | grep -q "TOLVEX-MACRO" || fail "MELODECK.MAC is not a macro file"
keys Enter

# The second run loads the file: F7 names track 3.
wait_for 'shows " Num Name            Name2"' 30 || fail "the second run did not start"
keys Down Down
wait_for 'shows "→  3 --------------- ---------------"' 30 || fail "the cursor did not move to track 3"
keys F7
wait_for 'shows "→  3 Piano           ---------------"' 30 || fail "the macro did not come back from MELODECK.MAC"
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open in the second run"
keys Up Enter
wait_for 'shows "Work has changed since last saved.  Save it now?"' 30 || fail "the second Quit did not ask to save the work"
keys n
wait_for 'shows "MELO-SECOND-EXIT-"' 30 || fail "unchanged macros were asked about, or the program did not end"
shows "MELO-SECOND-EXIT-0" || fail "the second run did not end with exit code 0"
echo "PASS"
