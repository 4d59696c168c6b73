#!/bin/sh
# A song at 960 ticks per quarter note, end to end: ascread makes a work
# file at that time base (four notes a quarter note, 960 ticks, apart at 240
# beats per minute, the third 1 tick late, and a long note under them),
# melodeck --convert exports it as a MIDI file of division 960, and the real
# melodeck loads that file and plays it with F4 through a private jackd
# (dummy driver) to jack_midi_dump on "Melodeck out 1". Every message
# arrives in order; the note-ons lie 12000 frames (a quarter of a second)
# apart, which they do only when the card runs at 960 ticks per quarter
# note (at 120 they would lie eight times as far apart); and the song ends
# by itself with no note left on.
# Usage: play960_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY
set -u
melodeck=$1
ascread=$2
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"

cat > "$dir/song.asc" <<'ASC'
[TIMEBASE]
960
[TEMPOMAP]
1
0 240
[TRACK]
0 "Fine" "" 1 0 0 0 0 255
[STREAM]
0
5
1 0 N 60 100 480
2 0 N 48 90 3840
1 960 N 62 100 480
1 1921 N 64 100 479
1 2880 N 65 100 480
[END]
ASC
ascread_song "$ascread"
(cd "$dir" && "$melodeck" --convert SONG.WRK FINE.MID > convert.txt 2>&1) || fail "the export failed: $(cat "$dir/convert.txt")"
[ -s "$dir/convert.txt" ] && fail "the export said something: $(cat "$dir/convert.txt")"
# The header: format 1, two chunks, division 960 (hex 03 C0).
[ "$(od -An -tx1 -j8 -N6 "$dir/FINE.MID" | tr -d ' \n')" = "0001000203c0" ] ||
  fail "the MIDI file's header is not format 1 at 960 ticks: $(od -An -tx1 -N14 "$dir/FINE.MID")"

jack_start play960
jack_dump dump
melo_script "$melodeck" FINE.MID
jack_melodeck play960 Fine dump
shows "Imported with changes" && fail "the import changed something"

keys F4
poll 10 dump_at_least dump 11 || fail "the song did not arrive: $(dump_count dump) events"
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
[ "$(dump_bytes dump)" = "$expected" ] || fail "other messages than the song's, or out of order: $(dump_bytes dump | tr '\n' '|')"
# 12000 frames a quarter note at 48 kHz and 240 beats per minute (the
# third note a tick, 12.5 frames, late), within 10 ms.
frames=$(dump_events dump | awk '$2 == "90" && $4 != "00" { print $1 }')
echo "$frames" | awk 'NR > 1 { d = $1 - last; if (d < 11520 || d > 12480) { print "spacing " d; bad = 1 } } { last = $1 } END { exit bad }' \
  || fail "the note-ons are not a quarter note apart: $(echo $frames)"
# The long note ends with the song: four quarter notes after its start.
start=$(dump_events dump | awk '$2 == "91" && $4 != "00" { print $1 }')
end=$(dump_events dump | awk '$2 == "91" && $4 == "00" { print $1 }')
[ $((end - start)) -ge 47520 ] && [ $((end - start)) -le 48480 ] || fail "the long note lasted $((end - start)) frames, not 48000"

jack_quit Up Enter
jack_finish
echo "PASS"
