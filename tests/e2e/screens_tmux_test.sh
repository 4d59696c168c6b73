#!/bin/sh
# Runs the real melodeck in private tmux servers and looks at what the
# terminal shows: the File Name dialog of Save As puts the terminal's cursor
# where typing goes and shows the current field's label reversed, so a
# prefilled name is seen to be extended; a disabled menu item is dim (the
# dim attribute on an 8-colour terminal and with the monochrome attributes,
# grey on a terminal with 16 colours). A terminal shrunk below the screen
# while the program runs shows a notice and refuses keys until it is large
# enough again.
# Usage: screens_tmux_test.sh MELODECK_BINARY
set -u
melodeck=$1
. "$(dirname "$0")/tmuxlib.sh"

mkdir "$dir/work"
cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
exec "$melodeck"
SCRIPT

# The pane's rows with their attributes as escape sequences.
styled() { tmux -L "$server" capture-pane -p -e -t melo > "$dir/styled"; }
esc=$(printf '\033')
cursor() { pane '#{cursor_flag} #{cursor_y} #{cursor_x}'; }
# Polls until the cursor is as $1 says ("1 ROW COL", or "0" for hidden).
wait_cursor() {
  tries=0
  while [ "$tries" -lt 1500 ]; do
    now=$(cursor)
    case "$1" in
      0) [ "${now%% *}" = 0 ] && return 0 ;;
      *) [ "$now" = "$1" ] && return 0 ;;
    esac
    tries=$((tries + 1))
    sleep 0.02
  done
  tmux -L "$server" capture-pane -p -t melo > "$dir/pane"
  fail "$2 (the cursor: $now, wanted $1)"
}
# Whether the styled row holding $1 shows $2 in reverse video (black on
# light grey, as the dialog colours reverse).
reversed() { grep -F -e "$1" "$dir/styled" | grep -q -F -e "${esc}[30m${esc}[47m$2"; }

new_server "melo-screens-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"
reach_track_view
wait_cursor 0 "the cursor shows in the Track view"

# A number edited in a Track view cell: the cursor after the value (Loop of
# track 1: screen row 3, the field from column 40); out of range, the error
# box hides it, then the old value comes back in an entry the cursor marks;
# one Escape leaves it.
keys Right Right Right Right Enter
wait_cursor "1 3 41" "the cursor is not in the Loop entry"
keys 0 Enter
wait_for 'shows "Invalid number" && shows "Acceptable range is 1 thru 9999"' 30 || fail "no error box for Loop 0"
wait_cursor 0 "the cursor shows behind the error box"
keys Space
wait_for '! shows "Invalid number"' 30 || fail "the error box did not go"
wait_cursor "1 3 41" "the fresh entry after the error box shows no cursor"
keys Escape
wait_for 'shows "→  1 --------------- --------------- m    1 "' 30 || fail "the Loop cell did not keep its value"
wait_cursor 0 "the cursor stayed after Escape left the entry"
keys Left Left Left Left

# A disabled item (Undo, with nothing to undo) is dim; an enabled one is not.
keys M-e
wait_for 'shows "Undo"' 30 || fail "the Edit menu did not open"
styled
# (A blank shows no foreground: the one before the label may keep the
# attributes it had.)
grep -F -e "Undo" "$dir/styled" | grep -q -e "${esc}\[2m *Undo" || fail "the disabled Undo is not dim: $(grep -F Undo "$dir/styled")"
grep -F -e "Cut..." "$dir/styled" | grep -q -F -e "${esc}[2m" && fail "the enabled Cut is dim"
keys Escape
wait_for '! shows "Undo"' 30 || fail "the Edit menu did not close"

# The work gets a name, so that Save As offers it.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys a
wait_for 'shows "File Name"' 30 || fail "Save As did not open the File Name dialog"
# The dialog stands at screen row 3, column 1: the Name field's text
# starts at row 5, column 10; the Kind list's marks are in column 5 from
# row 6; the Path field's text starts at row 14, column 10.
wait_cursor "1 5 10" "the cursor is not in the empty Name field"
keys -l "song"
wait_cursor "1 5 14" "the cursor did not follow the typed name"
keys Enter
wait_for '[ -f "$dir/work/song.WRK" ]' 30 || fail "song.WRK was not written"
wait_cursor 0 "the cursor stayed after the dialog"

# Save As again: the prefilled name with the cursor after it, the label
# reversed; typing extends the name.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open again"
keys a
wait_for 'shows "Name:│song "' 30 || fail "Save As did not offer the work's name"
wait_cursor "1 5 14" "the cursor is not after the prefilled name"
styled
reversed "Name:" "Name:" || fail "the current Name field's label is not reversed"
reversed "Kind:" "Kind:" && fail "the Kind list's label is reversed while the Name field is current"
keys -l "2"
wait_for 'shows "Name:│song2 "' 30 || fail "typing did not extend the prefilled name"

# Tab: the Kind list, its label reversed and the cursor on the chosen mark.
keys Tab
wait_cursor "1 9 5" "the cursor is not on the Kind list's mark"
styled
reversed "Kind:" "Kind:" || fail "the current Kind list's label is not reversed"
reversed "Name:" "Name:" && fail "the Name label stayed reversed after Tab"
keys Down
wait_cursor "1 10 5" "the cursor did not follow the chosen kind"

# Tab: the Path field, the cursor after the directory shown.
keys Tab
path="$dir/work"
wait_cursor "1 14 $((10 + ${#path}))" "the cursor is not after the Path field's text"
styled
reversed "Path:" "Path:" || fail "the current Path field's label is not reversed"

keys Escape
wait_for '! shows "File Name"' 30 || fail "Escape did not close the dialog"
wait_cursor 0 "the cursor stayed after Escape"
[ -f "$dir/work/song2.MID" ] && fail "a cancelled Save As wrote a file"

# On a terminal with 16 colours the disabled item is grey.
new_server "melo-screens-test-$$-grey" 25 "env TERM=screen-256color LANG=C.UTF-8 sh $dir/run.sh"
reach_track_view
keys M-e
wait_for 'shows "Undo"' 30 || fail "the Edit menu did not open on the 16-colour terminal"
styled
grep -F -e "Undo" "$dir/styled" | grep -q -e "${esc}\[90m *Undo" || fail "the disabled Undo is not grey: $(grep -F Undo "$dir/styled")"


# So is it with the monochrome attributes (MELOTERM=mono).
new_server "melo-screens-test-$$-mono" 25 "env TERM=screen MELOTERM=mono LANG=C.UTF-8 sh $dir/run.sh"
reach_track_view
keys M-e
wait_for 'shows "Undo"' 30 || fail "the Edit menu did not open with the monochrome attributes"
styled
grep -F -e "Undo" "$dir/styled" | grep -q -e "${esc}\[2m *Undo" || fail "the disabled Undo is not dim in monochrome: $(grep -F Undo "$dir/styled")"

# Shrunk while it runs: the notice, keys dropped with the bell (File, Quit
# typed blind must not end the program), and everything redrawn once the
# terminal is large enough again; the same with 43 rows.
cat > "$dir/stay.sh" <<SCRIPT
cd "$dir/work" || exit 1
"$melodeck" "\$@"
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
shrink_and_type() {  # $1 the rows asked for, $2 and $3 the smaller size
  tmux -L "$server" set-option -g monitor-bell on > /dev/null
  tmux -L "$server" set-option -g bell-action any > /dev/null
  [ "$(pane '#{window_bell_flag}')" = 0 ] || fail "the bell rang before the terminal was shrunk"
  tmux -L "$server" resize-window -t melo -x "$2" -y "$3" || fail "tmux could not shrink the window"
  wait_for "shows 'The terminal is too small.' && shows 'Please make it at least 80 x $1.'" 30 ||
    fail "no notice in the shrunk terminal"
  shows "Num Name" && fail "the screen still shows beneath the notice"
  keys M-f q
  wait_for '[ "$(pane "#{window_bell_flag}")" = 1 ]' 30 || fail "the keys typed into the small terminal were not refused"
  tmux -L "$server" resize-window -t melo -x 80 -y "$1" || fail "tmux could not enlarge the window"
  wait_for 'shows " Num Name            Name2" && shows "Tempo►" && shows "1:01:000◄Now"' 30 ||
    fail "the screen was not redrawn once the terminal was large enough"
  shows "too small" && fail "the notice stayed"
  shows "Save As" && fail "a key typed into the small terminal opened the File menu"
  shows "MELO-EXIT" && fail "a key typed into the small terminal ended the program"
  keys M-f
  wait_for 'shows "│ Save As...   │"' 30 || fail "keys do not work after the terminal was enlarged"
  keys Escape
}
new_server "melo-screens-test-$$-shrink" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/stay.sh"
reach_track_view
shrink_and_type 25 60 20
new_server "melo-screens-test-$$-shrink43" 43 "env TERM=screen LANG=C.UTF-8 sh $dir/stay.sh -43"
reach_track_view
shrink_and_type 43 80 42

echo "PASS"
