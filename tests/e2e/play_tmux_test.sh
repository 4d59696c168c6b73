#!/bin/sh
# Plays a song in the real melodeck through JACK: a private jackd with the
# dummy driver, jack_midi_dump on "Melodeck out 1", a work file made with
# ascread from a small ASCII song (four short notes a quarter note apart at
# 240 beats per minute, and a long note under them). F4 plays it: every
# message arrives in order, the note-ons 12000 frames (a quarter of a
# second) apart, and playing ends by itself. F4 again plays from the start
# and a second F4 stops it while the long note sounds: the note still gets
# its note-off, so no note is left hanging.
# Usage: play_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY
set -u
melodeck=$1
ascread=$2
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"

cat > "$dir/song.asc" <<'ASC'
[TIMEBASE]
120
[TEMPOMAP]
1
0 240
[TRACK]
0 "Tune" "" 1 0 0 0 0 255
[STREAM]
0
4
1 0 N 60 100 60
1 120 N 62 100 60
1 240 N 64 100 60
1 360 N 65 100 60
[TRACK]
1 "Drone" "" 1 0 0 0 0 255
[STREAM]
1
1
2 0 N 48 90 960
[END]
ASC
ascread_song "$ascread"

jack_start play
jack_dump dump
melo_script "$melodeck" SONG.WRK
jack_melodeck play Tune dump

# F4 plays the whole song, which then ends by itself.
keys F4
poll 10 dump_at_least dump 11 || fail "the song did not arrive: $(dump_count dump) events"
# The song position for the slaves first, then the notes.
expected="f2 00 00
90 3c 64
91 30 5a
90 3c 00
90 3e 64
90 3e 00
90 40 64
90 40 00
90 41 64
90 41 00
91 30 00"
[ "$(dump_bytes dump)" = "$expected" ] || fail "other messages than the song's, or out of order"
# A quarter note at 240 beats per minute is 12000 frames at 48 kHz; the
# note-ons keep that spacing within 10 ms.
frames=$(dump_events dump | awk '$2 == "90" && $4 != "00" && $3 != "30" { print $1 }')
echo "$frames" | awk 'NR > 1 { d = $1 - last; if (d < 11520 || d > 12480) { print "spacing " d; bad = 1 } } { last = $1 } END { exit bad }' \
  || fail "the note-ons are not a quarter note apart: $(echo $frames)"
# F4 again plays from the start (so the first play had ended by itself); a
# second F4 stops it while the long note sounds, and the card, stopped,
# sends nothing after that note's end.
before=$(dump_count dump)
keys F4
poll 10 dump_at_least dump $((before + 2)) || fail "the second play did not start"
keys F4
long_note_ended() { dump_events_after dump "$before" | awk '$3 == "30" && ($2 ~ /^8/ || $4 == "00")' | grep -q .; }
poll 10 long_note_ended || fail "the long note did not end at the stop"
after=$(dump_events_after dump "$before")
ons=$(echo "$after" | awk '$2 ~ /^9/ && $4 != "00" { print $3 }' | sort)
offs=$(echo "$after" | awk '($2 ~ /^8/) || ($2 ~ /^9/ && $4 == "00") { print $3 }' | sort)
[ -n "$ons" ] || fail "no note-on in the second play"
[ "$ons" = "$offs" ] || fail "a note was left hanging: on [$(echo $ons)] off [$(echo $offs)]"
echo "$after" | grep -q " 30 " || fail "the long note was not playing when F4 stopped"
[ "$(echo "$after" | awk '$3 == "41"' | wc -l)" -eq 0 ] || fail "F4 did not stop: the last note came"

# Quit (the work is unchanged).
jack_quit Up Enter
jack_finish
echo "PASS"
