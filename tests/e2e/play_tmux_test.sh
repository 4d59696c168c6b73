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
# The server's period: 1024 frames, as in card_jack_test.sh. On two cores
# with sixteen busy loops a 256-frame period lost the events of missed
# cycles in every run; 1024 frames lose far fewer, and nothing here
# depends on the period.
period=1024

# Before the JACK clients stop: the tmux sessions end, and with them the
# program (SIGHUP), which then closes its JACK client.
stop_sessions() {
  for name in $servers; do tmux -L "$name" kill-server 2>/dev/null; done
  poll 10 client_gone Melodeck
}
jack_first_stop=stop_sessions

# The events jack_midi_dump printed: "frame bytes" per line.
events() { dump_events dump; }
event_count() { events | wc -l; }
events_at_least() { [ "$(event_count)" -ge "$1" ]; }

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
(cd "$dir" && "$ascread" song.asc SONG.WRK > ascread.txt 2>&1) || fail "ascread could not convert the song"
[ -s "$dir/SONG.WRK" ] || fail "ascread wrote no work file"

jack_start play "$period"
jack_dump dump

cat > "$dir/run.sh" <<SCRIPT
cd "$dir" || exit 1
MELOMIDI=jack JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER "$melodeck" SONG.WRK
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
new_server "melo-play-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"
wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared"
wait_for 'shows "Tune"' 30 || fail "the song was not loaded"
shows "CANNOT FIND MIDI INTERFACE" && fail "the program found no MIDI interface"
jack_link "Melodeck:Melodeck out 1" dump:input

# F4 plays the whole song, which then ends by itself.
keys F4
poll 10 events_at_least 11 || fail "the song did not arrive: $(event_count) events"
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
[ "$(events | cut -d' ' -f2-)" = "$expected" ] || fail "other messages than the song's, or out of order"
# A quarter note at 240 beats per minute is 12000 frames at 48 kHz; the
# note-ons keep that spacing within 10 ms.
frames=$(events | awk '$2 == "90" && $4 != "00" && $3 != "30" { print $1 }')
echo "$frames" | awk 'NR > 1 { d = $1 - last; if (d < 11520 || d > 12480) { print "spacing " d; bad = 1 } } { last = $1 } END { exit bad }' \
  || fail "the note-ons are not a quarter note apart: $(echo $frames)"
# F4 again plays from the start (so the first play had ended by itself); a
# second F4 stops it while the long note sounds, and the card, stopped,
# sends nothing after that note's end.
before=$(event_count)
keys F4
poll 10 events_at_least $((before + 2)) || fail "the second play did not start"
keys F4
long_note_ended() { events | tail -n +$((before + 1)) | awk '$3 == "30" && ($2 ~ /^8/ || $4 == "00")' | grep -q .; }
poll 10 long_note_ended || fail "the long note did not end at the stop"
after=$(events | tail -n +$((before + 1)))
ons=$(echo "$after" | awk '$2 ~ /^9/ && $4 != "00" { print $3 }' | sort)
offs=$(echo "$after" | awk '($2 ~ /^8/) || ($2 ~ /^9/ && $4 == "00") { print $3 }' | sort)
[ -n "$ons" ] || fail "no note-on in the second play"
[ "$ons" = "$offs" ] || fail "a note was left hanging: on [$(echo $ons)] off [$(echo $offs)]"
echo "$after" | grep -q " 30 " || fail "the long note was not playing when F4 stopped"
[ "$(echo "$after" | awk '$3 == "41"' | wc -l)" -eq 0 ] || fail "F4 did not stop: the last note came"

# Quit (the work is unchanged).
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys Up Enter
wait_for 'shows "MELO-EXIT-"' 30 || fail "Quit did not end the program"
shows "MELO-EXIT-0" || fail "the program did not end with exit code 0"
poll 10 client_gone Melodeck || fail "the program's JACK client outlived it"
jack_finish
echo "PASS"
