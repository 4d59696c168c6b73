#!/bin/sh
# Runs the real melodeck in a private tmux server in an empty directory:
# names two tracks in the Track view, saves the work as demo.WRK through
# File Save As and quits; starts again with "demo.wrk" on the command line
# (the name in another case) and finds both names, and the file's name as it
# is in the status window; changes the work and ends the program with
# SIGTERM, which leaves the changed work in AUTOSAVE.WRK.
# Usage: files_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"

mkdir "$dir/work"
cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
"$melodeck"
echo \$? > "$dir/first_exit"
sh -c 'echo \$\$ > "$dir/pid"; exec "$melodeck" demo.wrk'
echo "MELO-SECOND-EXIT-\$?"
exec sleep 600
SCRIPT
# The MIDI bytes go to a log file, so the interface answers.
new_server "melo-files-test-$$" 25 "env TERM=screen LANG=C.UTF-8 MELOMIDI=log:$dir/midi.log sh $dir/run.sh"

reach_track_view

# Track 1, then Down to track 2 in the same column.
keys Right Enter
wait_for 'shows "→  1                 ---------------"' 30 || fail "the name entry did not open"
keys -l "Grand Piano"
keys Enter
wait_for 'shows "→  1 Grand Piano     ---"' 30 || fail "the first name was not written"
keys Down Enter
wait_for 'shows "→  2                 ---------------"' 30 || fail "the second name entry did not open"
keys -l "Bass"
keys Enter
wait_for 'shows "→  2 Bass            ---"' 30 || fail "the second name was not written"
shows "*<NoName>" || fail "the status window does not mark the changed work"

# File, Save As: the name, Return.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys a
wait_for 'shows "File Name"' 30 || fail "Save As did not open the File Name dialog"
shows "Melodeck (.WRK)" || fail "the dialog has no kind choice"
keys -l "demo"
keys Enter
wait_for '[ -f "$dir/work/demo.WRK" ]' 30 || fail "demo.WRK was not written"
wait_for 'shows " demo.WRK"' 30 || fail "the status window does not show the new name as it is"
shows "*demo.WRK" && fail "the saved work is still marked as changed"
[ "$(ls -A "$dir/work")" = "demo.WRK" ] || fail "other files were left: $(ls -A "$dir/work")"

# Quit asks nothing now.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open again"
keys q
# The second start follows at once, so the exit code is kept in a file.
wait_for '[ -s "$dir/first_exit" ]' 30 || fail "Quit did not end the program"
[ "$(cat "$dir/first_exit")" = 0 ] || fail "the program did not end with exit code 0"

# The second run loads the file named on the command line.
reach_track_view
wait_for 'shows " 2 Bass            ---"' 30 || fail "the work file named on the command line was not loaded"
shows " 1 Grand Piano     ---" || fail "the first track's name was not loaded"
shows " demo.WRK" || fail "the loaded file's name is not shown"
shows "*demo.WRK" && fail "the loaded work is marked as changed"

# A change, then SIGTERM: the exit steps write AUTOSAVE.WRK first.
keys Down Down Right Enter
wait_for 'shows "→  3                 ---------------"' 30 || fail "the third name entry did not open"
keys -l "Drums"
keys Enter
wait_for 'shows "*demo.WRK"' 30 || fail "the change is not marked"
[ -f "$dir/work/AUTOSAVE.WRK" ] && fail "AUTOSAVE.WRK was there before the signal"
kill -TERM "$(cat "$dir/pid")"
wait_for 'shows "MELO-SECOND-EXIT-"' 30 || fail "SIGTERM did not end the program"
shows "MELO-SECOND-EXIT-143" || fail "the program did not end as killed by SIGTERM"
[ -f "$dir/work/AUTOSAVE.WRK" ] || fail "SIGTERM with a changed work left no AUTOSAVE.WRK"
grep -q -a "Drums" "$dir/work/AUTOSAVE.WRK" || fail "AUTOSAVE.WRK does not hold the change"
grep -q -a "Drums" "$dir/work/demo.WRK" && fail "the signal wrote over demo.WRK"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the alternate screen was not left"
echo "PASS"
