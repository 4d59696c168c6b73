#!/bin/sh
# Runs the real melodeck in a private tmux server and works it with the keys
# as a user would: names track 1 in the Track view, sets its loop and channel
# with the step keys and sees the row exactly as the view draws it; then
# opens the File menu, moves over it with the arrows and quits, answering the
# save-changes question first with Escape (the program stays) and then with
# No (it ends, exit code 0).
# Usage: mainloop_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"

cat > "$dir/run.sh" <<SCRIPT
cd "$dir" || exit 1
"$melodeck"
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
new_server "melo-main-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"
wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared"

# The name: Right to the Name column, Return opens the entry in place.
keys Right Enter
wait_for 'shows "→  1                 ---------------"' 30 || fail "the name entry did not open empty"
keys -l "Grand Piano"
keys Enter
wait_for 'shows "→  1 Grand Piano     ---"' 30 || fail "the name was not written"

# Loop: "]" adds ten, "+" one. Channel: three "+" from none go to 3.
keys Right Right Right ']' '+'
keys Right Right Right Right Right '+' '+' '+'
# The row of the current track, drawn by its format with the marks 26 and 27.
row=$(printf '\342\206\222%3u %-15s %-15s %s %4d %+4d %+4d %+6d %2u %2s %3s %5u\342\206\220' \
  1 "Grand Piano" "---------------" m 12 0 0 0 1 3 "---" 0)
wait_for 'shows "$row"' 30 || fail "the row is not: $row"
shows "*<NoName>" || fail "the status window does not mark the changed work"

# The File menu: Down over every item wraps to New, Up from New is Quit.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
for n in 1 2 3 4 5 6 7 8 9 10 11; do keys Down; done
keys Up Enter
wait_for 'shows "Work has changed since last saved.  Save it now?"' 30 || fail "Quit did not ask to save the changed work"
keys Escape
wait_for '! shows "Save it now?"' 30 || fail "Escape did not close the question"
shows "MELO-EXIT" && fail "Escape at the question ended the program"
shows "→  1 Grand Piano" || fail "the work was lost after Escape"

# The program is still there: the menu opens again.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open again"
keys Up Enter
wait_for 'shows "Work has changed since last saved.  Save it now?"' 30 || fail "the question did not come again"
keys n
wait_for 'shows "MELO-EXIT-"' 30 || fail "No did not end the program"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the alternate screen was not left"
echo "PASS"
