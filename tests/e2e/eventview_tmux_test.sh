#!/bin/sh
# The Event view as a user works in it, in the real melodeck in a private
# tmux server: a work file made with ascread is loaded, Ctrl-F6 opens the
# view, the arrows and PgDn step through the events, "+" raises a
# velocity, "]" moves a note to the next beat, Del and "." move an event
# to Now, and File > Save writes the work. ascwrite then shows the saved
# events in their new order.
# Usage: eventview_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY ASCWRITE_BINARY
set -u
melodeck=$1
ascread=$2
ascwrite=$3
. "$(dirname "$0")/tmuxlib.sh"

cat > "$dir/song.asc" <<'ASC'
[TIMEBASE]
120
[TRACK]
0 "Tune" "" 1 0 0 0 0 255
[STREAM]
0
3
1 0 N 60 100 60
1 120 N 62 100 60
1 240 N 64 100 60
[END]
ASC
ascread_song "$ascread"

melo_script "$melodeck" SONG.WRK
melo_session eventview
reach_track_view
wait_for 'shows "Tune"' 30 || fail "the song was not loaded"

keys C-F6
wait_for 'shows "TRK  CH  TIME" && shows "EndAll"' 30 || fail "Ctrl-F6 did not open the Event view"
shows "1:01:000  Note    C 5 100    60" || fail "the first note is not listed"

# The velocity of the first note: five fields to the right, then "+".
keys Right Right Right Right Right +
wait_for 'shows "1:01:000  Note    C 5 101    60"' 30 || fail "+ did not raise the velocity"

# The second note to the next beat: Down, three fields back to TIME, "]".
keys Down Left Left Left ]
wait_for 'shows "1:03:000  Note    D 5 100    60"' 30 || fail "] did not move the note to beat 3"
shows "1:02:000" && fail "the moved note is still shown at beat 2"

# PgDn reaches the end row; Up shows the last event (E, listed after D at
# their common time); Del takes it, Home puts Now at the start and "."
# puts the event back there.
keys PgDn Up
wait_for 'shows "E 5"' 30 || fail "Up from the end row did not show the last event"
keys DC
wait_for '! shows "E 5"' 30 || fail "Del did not delete the event"
keys Home .
wait_for 'shows "E 5"' 30 || fail "\".\" did not put the event back"

keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys s
wait_for '! shows "│ Save As...   │"' 30 || fail "Save did not close the menu"
wait_for '[ "$dir/SONG.WRK" -nt "$dir/ascread.txt" ]' 30 ||
  fail "SONG.WRK was not saved"
melo_quit q

(cd "$dir" && "$ascwrite" SONG.WRK saved.asc > ascwrite.txt 2>&1) || fail "ascwrite could not read the saved work"
# The stream in its new order: E moved to 0 before C; C with velocity 101;
# D at the third beat.
sed -n '/^\[STREAM\]/,/^\[/p' "$dir/saved.asc" | grep ' N ' | tr -s ' \t\r' ' ' | sed 's/^ //; s/ $//' > "$dir/notes.txt"
printf '%s\n' "1 0 N 64 100 60" "1 0 N 60 101 60" "1 240 N 62 100 60" > "$dir/want.txt"
diff "$dir/want.txt" "$dir/notes.txt" > "$dir/diff.txt" || fail "the saved events differ: $(cat "$dir/diff.txt")"
echo "PASS"
