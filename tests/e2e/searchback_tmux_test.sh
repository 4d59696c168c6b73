#!/bin/sh
# Chasing patches and controllers, as a user switches it on, in the real
# melodeck through a private JACK server (dummy driver, jack_midi_dump on
# "Melodeck out 1"). The song (made with ascread) sets a patch, the wheel,
# modulation, volume, sustain and a pan controller in measure 1, plays a
# note there and two notes in measure 3. Played from measure 3 with
# "Patch/controller search-back" off, only the two notes come. Switched on
# in Settings > MIDI Out and saved with the work, it is still on after a
# restart, and playing from measure 3 then first sends the patch, the wheel
# and the chased controllers as measure 1 left them (pan is not one of
# them), then the notes of measure 3, and no note of measure 1.
# Usage: searchback_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY
set -u
melodeck=$1
ascread=$2
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"

# What arrived after the first N events, without the song position pointer.
events_after() { dump_events_after dump "$1" | cut -d' ' -f2- | grep -v '^f2 '; }
# The two notes of measure 3 have ended.
measure3_done() { events_after "$1" | grep -qx "90 41 00"; }

cat > "$dir/song.asc" <<'ASC'
[TIMEBASE]
120
[TEMPOMAP]
1
0 240
[TRACK]
0 "Chased" "" 1 0 0 0 0 255
[STREAM]
0
10
1 0 P 5
1 0 W 0 72
1 0 C 1 40
1 0 C 7 90
1 0 C 10 30
1 0 N 60 100 60
1 120 C 64 127
1 240 C 7 100
1 960 N 64 100 60
1 1080 N 65 100 60
[END]
ASC
ascread_song "$ascread"

jack_start searchback
jack_dump dump
melo_script "$melodeck" SONG.WRK

# midi_out: opens Settings > MIDI Out.
midi_out() {
  keys M-s
  wait_for 'shows "MIDI Out..."' 30 || fail "the Settings menu did not open"
  keys o
  wait_for 'shows "Patch/controller search-back"' 30 || fail "MIDI Out did not open its dialog"
}
# play_measure3: Now to measure 3, F4, and what arrived until its notes ended.
play_measure3() {
  keys F5
  wait_for 'shows "Goto time:"' 30 || fail "F5 did not ask for the time"
  keys -l "3:1:0"
  keys Enter
  wait_for 'shows "3:01:000◄Now"' 30 || fail "Now did not move to measure 3"
  local before
  before=$(dump_count dump)
  keys F4
  poll 20 measure3_done "$before" || fail "the notes of measure 3 did not arrive: $(events_after "$before" | tr '\n' ,)"
  played=$(events_after "$before")
}

notes="90 40 64
90 40 00
90 41 64
90 41 00"

# Off, as the song was made: only the notes of measure 3.
jack_melodeck chase-off Chased dump
midi_out
shows "[ ] Patch/controller search-back" || fail "search-back was on in a song made without it"
keys Escape
wait_for '! shows "Patch/controller search-back"' 30 || fail "the MIDI Out dialog did not close"
play_measure3
[ "$played" = "$notes" ] || fail "without search-back other messages than the notes came: $(echo "$played" | tr '\n' ,)"

# On, from the dialog, and saved with the work.
midi_out
keys Tab Tab Tab Tab Space
wait_for 'shows "[X] Patch/controller search-back"' 30 || fail "search-back could not be ticked"
keys Enter
wait_for '! shows "Patch/controller search-back"' 30 || fail "the MIDI Out dialog did not close"
saved=$(cksum < "$dir/SONG.WRK")
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys s
wait_for '[ "$(cksum < "$dir/SONG.WRK")" != "$saved" ]' 30 || fail "Save did not write SONG.WRK"
jack_quit q

# After a restart it is still on, and playing from measure 3 chases.
jack_melodeck chase-on Chased dump
midi_out
shows "[X] Patch/controller search-back" || fail "search-back did not survive the restart"
keys Escape
wait_for '! shows "Patch/controller search-back"' 30 || fail "the MIDI Out dialog did not close"
play_measure3
chased=$(echo "$played" | sed -n '1,/^90 40 64$/p' | sed '$d' | sort)
want=$(printf '%s\n' "b0 01 28" "b0 07 64" "b0 40 7f" "c0 05" "e0 00 48" | sort)
[ "$chased" = "$want" ] || fail "before the first note came [$(echo "$chased" | tr '\n' ,)], not [$(echo "$want" | tr '\n' ,)]"
[ "$(echo "$played" | sed -n '/^90 40 64$/,$p')" = "$notes" ] ||
  fail "after the chase other messages than the notes came: $(echo "$played" | tr '\n' ,)"
echo "$played" | grep -q "^90 3c" && fail "a note of measure 1 was played"
jack_quit q
jack_finish
echo "PASS"
