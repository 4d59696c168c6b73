#!/bin/sh
# Recording as a user does it, in the real melodeck through JACK: a private
# jackd with the dummy driver, and jack_player, a JACK client that plays a
# known phrase into "Melodeck in" at exact frames, counted from the frame of
# the Song Position Pointer that Melodeck sends as the take starts (so the
# phrase lies at known ticks of the song, half a tick into each). F3
# records the phrase (count-in off), F3 again stops, "Keep take?" is
# answered Yes and the work saved: the saved notes, velocities and
# durations are the phrase's within one tick at 120 ticks per quarter. A
# second phrase recorded with Ctrl-F3 under punch-in from measure 2 to
# measure 3 replaces only what lay in that region. Then a note played while
# the Search dialog's key field waits fills the field with its pitch name.
# Usage: record_tmux_test.sh MELODECK ASCREAD ASCWRITE JACK_PLAYER
set -u
melodeck=$1
ascread=$2
ascwrite=$3
player=$4
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"
# The server's cycle is jacklib's 1024 frames, 21 ms, five ticks at this
# tempo: a note read when the card looked, not when it was played, would be
# off by up to five ticks.
# Before the JACK clients stop: the player's input ends, then the sessions.
jack_first_stop='exec 4>&-; melo_stop_sessions'

# The player's answers so far.
answers() { [ "$(grep -c -e "$1" "$dir/player.txt")" -ge "$2" ]; }

# 120 beats a minute, 120 ticks a quarter: 240 ticks a second. Tick, key,
# velocity, duration; ticks off the grid of JACK's cycles (5.12 ticks).
# Phrase 2's keys lie below phrase 1's; its first and last notes lie
# outside the punch region, the rest inside, as do phrase 1's 4th and 5th.
phrase1="123 60 100 60  301 62 80 45  455 64 90 100  611 65 70 30  799 67 110 90  1013 69 60 50  1297 71 127 120"
phrase2="150 48 50 40  553 50 55 60  701 52 65 33  905 53 75 40  1101 55 85 50"

cat > "$dir/song.asc" <<'ASC'
[VARS]
CountIn=0
MetroRecord=0
[TIMEBASE]
120
[TEMPOMAP]
1
0 120
[END]
ASC
mkdir "$dir/work"
ascread_song "$ascread" work/SONG.WRK

jack_start record
mkfifo "$dir/player_in"
exec 4<> "$dir/player_in"
jack_client player sh -c "exec '$player' rec < '$dir/player_in'"
poll 10 says player.txt '^ready\|^error' || fail "the player did not start"
says player.txt '^ready' || fail "the player could not open its JACK clients"

melo_script "$melodeck" SONG.WRK "$dir/work"
jack_melodeck record ""
jack_link rec:out "Melodeck:Melodeck in"
jack_link "Melodeck:Melodeck out 1" rec-listen:in

# Now from the pane ("M:BB:TTT◄Now"), in ticks at 4/4 and 120 a quarter.
now_at_least() {
  sed -n 's/.* \([0-9]*\):\([0-9]*\):\([0-9]*\)◄Now.*/\1 \2 \3/p' "$dir/pane" |
    awk -v least="$1" '{ found = 1; exit !(($1 - 1) * 480 + ($2 - 1) * 120 + $3 >= least) } END { if (!found) exit 1 }'
}

# record_take KEY PHRASE N: arms the player, starts the take with KEY, lets
# the phrase play, stops with F3 and keeps the take (the Nth phrase).
record_take() {
  echo "phrase 240 $2" >&4
  poll 10 answers '^armed' "$3" || fail "the player was not armed for take $3"
  keys "$1"
  poll 30 answers '^started' "$3" || fail "take $3 did not start"
  poll 30 answers '^played' "$3" || fail "the player did not play phrase $3"
  [ "$(grep '^played' "$dir/player.txt" | sed -n "$3p")" = "played 0" ] ||
    fail "the player missed frames of phrase $3: $(grep '^played' "$dir/player.txt" | sed -n "$3p")"
  # Stopped once Now, shown as it moves, is half a second past the phrase.
  local end
  end=$(echo "$2" | awk '{ for (i = 1; i <= NF; i += 4) if ($i + $(i + 3) > e) e = $i + $(i + 3) } END { print e + 120 }')
  wait_for "now_at_least $end" 30 || fail "Now did not move on past tick $end while take $3 recorded"
  keys F3
  wait_for 'shows "Keep take?"' 30 || fail "F3 did not stop take $3 with the question"
  keys y
  wait_for '! shows "Keep take?"' 30 || fail "the take was not kept"
}

# save_as NAME: File, Save As NAME of the kind Melodeck, then to text.
save_as() {
  keys M-f
  wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
  keys a
  wait_for 'shows "File Name"' 30 || fail "Save As did not open the File Name dialog"
  keys C-u BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
  keys -l "$1"
  keys Tab Up
  wait_for 'shows "(*) Melodeck (.WRK)"' 30 || fail "the kind Melodeck could not be chosen"
  keys Enter
  saved="$dir/work/$1.WRK"
  wait_for '[ -f "$saved" ] && ! shows "File Name"' 30 || fail "$1.WRK was not written"
  (cd "$dir/work" && "$ascwrite" "$1.WRK" "$1.asc" > ascwrite.txt 2>&1) || fail "ascwrite could not read $1.WRK"
}

# The notes of the saved track 1 (lines end in CR LF) as "tick key velocity duration", in order.
saved_notes() {
  tr -d '\r' < "$dir/work/$1.asc" | awk '/^\[STREAM\]/ { getline track; getline; take = (track == 0); next }
       /^\[/ { take = 0 }
       take && $3 == "N" { print $2, $4, $5, $6 }'
}

# compare NOTES WANT WHAT: the notes in the file NOTES against "tick key
# velocity duration" quadruples: keys and velocities exactly, durations
# within a tick, and ticks within a tick of the phrase moved as a whole by
# what the first note is off (the phrase counts from the frame of the Song
# Position Pointer, which the program sends just before the card starts
# the take), which must be small.
compare() {
  echo "$2" | awk '{ for (i = 1; i <= NF; i += 4) print $i, $(i + 1), $(i + 2), $(i + 3) }' > "$dir/want.txt"
  awk 'NR == FNR { want[FNR] = $0; wanted = FNR; next }
       { got[FNR] = $0; count = FNR }
       END {
         if (count != wanted) { print "notes: " count " saved, " wanted " played"; exit 1 }
         split(want[1], w, " "); split(got[1], g, " "); shift = g[1] - w[1]
         if (shift < -12 || shift > 12) { print "the phrase lies " shift " ticks off"; exit 1 }
         for (i = 1; i <= count; i++) {
           split(want[i], w, " "); split(got[i], g, " ")
           d = g[1] - w[1] - shift; l = g[4] - w[4]
           if (g[2] != w[2] || g[3] != w[3] || d < -1 || d > 1 || l < -1 || l > 1) {
             print "note " i ": saved " got[i] ", played " want[i] " (the phrase " shift " ticks off)"; bad = 1
           }
         }
         exit bad
       }' "$dir/want.txt" "$1" > "$dir/compare.txt" ||
    fail "$3 is not the phrase: $(cat "$dir/compare.txt") [saved: $(tr '\n' ',' < "$1")]"
}

# Take 1: F3 from the start of the song.
record_take F3 "$phrase1" 1
save_as take1
saved_notes take1 > "$dir/take1.txt"
compare "$dir/take1.txt" "$phrase1" "the take saved in take1.WRK"

# Take 2: punch-in from measure 2 (tick 480) to measure 3 (tick 960), then
# Ctrl-F3 from the start again. The phrases' notes lie well away from the
# punch times, and their keys tell them apart.
keys M-F3
wait_for 'shows "Punch-In settings"' 30 || fail "Alt-F3 did not open the Punch-In settings"
keys Space Tab 2 Tab 3 Enter
wait_for '! shows "Punch-In settings"' 30 || fail "the Punch-In settings were not taken"
record_take C-F3 "$phrase2" 2
save_as take2
saved_notes take2 > "$dir/take2.txt"
awk '$2 >= 58' "$dir/take2.txt" > "$dir/take2_kept.txt"
awk '$1 < 480 || $1 >= 960' "$dir/take1.txt" > "$dir/take2_want_kept.txt"
cmp -s "$dir/take2_kept.txt" "$dir/take2_want_kept.txt" ||
  fail "the notes of take 1 outside the punch region did not stay as they were: [$(tr '\n' ',' < "$dir/take2_kept.txt")]"
awk '$2 < 58' "$dir/take2.txt" > "$dir/take2_new.txt"
compare "$dir/take2_new.txt" "553 50 55 60  701 52 65 33  905 53 75 40" "the punch region of take2.WRK"

# Key from MIDI: GoTo, Search opens the event filter; with the note's
# highest key field (after the six kinds, the Not box and the lowest key)
# waiting, a note played into "Melodeck in" fills it with its pitch name.
# Tab ends the field (other keys wait for more notes), Escape the dialog.
keys M-g
wait_for 'shows "Search..."' 30 || fail "the GoTo menu did not open"
keys s
wait_for 'shows "Please enter search criteria"' 30 || fail "Search did not open the event filter"
shows "│C 0│  │C 9│" || fail "the note's keys are not C 0 to C 9 to begin with"
keys Tab Tab Tab Tab Tab Tab Tab Tab
echo "note 66 90" >&4
poll 10 answers '^played' 3 || fail "the player did not play the note"
wait_for 'shows "│C 0│  │F#5│"' 10 || fail "the note played did not fill the key field with F#5"
keys Tab Escape
wait_for '! shows "Please enter search criteria"' 30 || fail "the event filter did not close"

# Quit without saving again.
jack_quit q
jack_finish
echo "PASS"
