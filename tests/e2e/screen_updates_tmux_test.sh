#!/bin/sh
# The screen is sent as changes only: after many small updates (moves in
# the Track view, a menu opened and closed, a name typed) the terminal must
# look exactly as it does when the same screen is written whole, which the
# return from File > Shell does. Compared cell by cell with colours and
# attributes, on an 8-colour and on a 256-colour terminal, and with the
# line-drawing characters of a terminal without UTF-8.
# Usage: screen_updates_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tmuxlib.sh"

mkdir "$dir/work"
# The shell of File > Shell ends at once.
cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
exec env SHELL=/bin/true COMSPEC= "$melodeck"
SCRIPT

# The current track's row, whatever character its mark is in this locale.
current_is() { grep -q -e "[^ ]  $1 ${2:-}" "$dir/pane"; }

# The pane as it looks, one line per row.
looks() {
  tmux -L "$server" capture-pane -p -e -t melo | python3 "$here/styled_cells.py" > "$1"
}

# check_terminal TERM LANG NUMBER
check_terminal() {
  new_server "melo-updates-test-$$-$3" 25 "env TERM=$1 LANG=$2 LC_ALL=$2 sh $dir/run.sh"
  reach_track_view
  keys Down Down Down Right Right Up
  wait_for 'current_is 3' 30 || fail "$1: Down and Up did not reach track 3"
  keys M-e
  wait_for 'shows "Undo"' 30 || fail "$1: the Edit menu did not open"
  keys Escape
  wait_for '! shows "Undo"' 30 || fail "$1: the Edit menu did not close"
  keys Left Enter
  wait_for 'current_is 3 "                ---------------"' 30 || fail "$1: the name entry did not open"
  keys -l "Strings"
  keys Enter Down
  wait_for 'current_is 4' 30 || fail "$1: the name was not taken"
  wait_for 'shows "   3 Strings"' 30 || fail "$1: the name is not shown"
  looks "$dir/updated"

  # File > Shell: the shell ends at once and the screen is written whole.
  keys M-f
  wait_for 'shows " Shell"' 30 || fail "$1: the File menu did not open"
  keys h
  wait_for 'shows "Save it now?"' 30 || fail "$1: the Shell command did not offer to save the changed work"
  keys n
  wait_for '! shows "Save it now?"' 30 || fail "$1: the Shell command did not run"
  wait_for 'shows "   3 Strings"' 30 || fail "$1: the screen did not come back"
  # The whole screen arrives in one update; wait until it stands still.
  looks "$dir/whole"
  tries=0
  while ! cmp -s "$dir/updated" "$dir/whole" && [ "$tries" -lt 100 ]; do
    sleep 0.05
    looks "$dir/whole"
    tries=$((tries + 1))
  done
  if ! cmp -s "$dir/updated" "$dir/whole"; then
    echo "--- the cells that differ (updated, then written whole):"
    diff "$dir/updated" "$dir/whole" | head -20
    fail "$1: the updated screen does not look as the same screen written whole"
  fi
  tmux -L "$server" kill-server
}

check_terminal screen C.UTF-8 1
check_terminal screen-256color C.UTF-8 2
# Without UTF-8 the lines are drawn in the terminal's line-drawing set.
check_terminal screen C 3
echo "PASS"
