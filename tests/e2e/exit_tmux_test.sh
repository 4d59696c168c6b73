#!/bin/sh
# The program ended by SIGTERM and by SIGHUP while a song plays through JACK,
# and by SIGTERM while it records: a private jackd with the dummy driver,
# jack_midi_dump on "Melodeck out 1", a work file made with ascread (a short
# note, then a tempo change from 240 to 120 beats per minute, and a long
# note under both). Few notes: under a heavy load the dump may miss an event
# of a late cycle, and every note here counts. F4 plays it; the status
# window follows the tempo change; then the signal comes while the long
# note sounds. The program stops playing first, as Stop does: every note-on
# that reached JACK has its note-off, the song's "zero controllers at stop"
# puts the wheel, modulation and sustain of every channel back, and the
# program ends as killed by the signal.
# Recording: jack_midiseq plays a key held nearly all the time into
# "Melodeck in"; F3 records while the song plays along and MIDI thru passes
# the key on; SIGTERM then ends the take as a stop does, keeps it into
# AUTOSAVE.WRK (read back with ascwrite), and leaves no note on, the one
# passed on from the held key included.
# Usage: exit_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY ASCWRITE_BINARY
set -u
melodeck=$1
ascread=$2
ascwrite=$3
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"

cat > "$dir/song.asc" <<'ASC'
[TIMEBASE]
120
[VARS]
ZeroCtrls=1
CountIn=0
MetroRecord=0
ThruOn=1
[TEMPOMAP]
2
0 240
480 120
[TRACK]
0 "Tune" "" 1 0 0 0 0 255
[STREAM]
0
1
1 0 N 60 100 60
[TRACK]
1 "Drone" "" 1 0 0 0 0 255
[STREAM]
1
1
2 0 N 48 90 9600
[END]
ASC
ascread_song "$ascread"

jack_start exit
jack_dump dump
melo_script "$melodeck" SONG.WRK

# Every note-on after line $1 of the dump has its note-off.
all_notes_ended() {
  after=$(dump_events_after dump "$1")
  ons=$(echo "$after" | awk '$2 ~ /^9/ && $4 != "00" { print substr($2, 2, 1) " " $3 }' | sort)
  offs=$(echo "$after" | awk '($2 ~ /^8/) || ($2 ~ /^9/ && $4 == "00") { print substr($2, 2, 1) " " $3 }' | sort)
  [ -n "$ons" ] && [ "$ons" = "$offs" ]
}
# Stop's zeroed controllers after line $1: the wheel centred and the sustain
# pedal up on the first and the last channel.
controllers_zeroed() {
  after=$(dump_events_after dump "$1" | cut -d' ' -f2-)
  for message in "e0 00 40" "b0 40 00" "ef 00 40" "bf 40 00"; do
    echo "$after" | grep -qx "$message" || return 1
  done
}
drone_sounds() { dump_events_after dump "$1" | awk '$2 == "91" && $3 == "30" && $4 != "00"' | grep -q .; }

# One run: F4, the tempo change shown, the signal while the drone sounds.
# The exit status of a shell child killed by signal N is 128 + N.
run_and_signal() {
  signal=$1
  status=$2
  rm -f "$dir/pid"
  melo_what="$signal: "
  jack_melodeck "exit-$signal" Drone dump
  wait_for 'shows "240 x"' 10 || fail "$signal: the status window does not show the first tempo"
  before=$(dump_count dump)
  keys F4
  poll 10 drone_sounds "$before" || fail "$signal: the long note did not start"
  # The tempo changes a second after the start; the status window follows.
  wait_for 'shows "120 x"' 10 || fail "$signal: the status window kept the first tempo"
  shows "240 x" && fail "$signal: the status window shows both tempos"
  all_notes_ended "$before" && fail "$signal: the long note had ended before the signal"
  [ -s "$dir/pid" ] || fail "$signal: no process id"
  kill "-$signal" "$(cat "$dir/pid")"
  wait_for "shows MELO-EXIT-" 30 || fail "$signal: the program did not end"
  shows "MELO-EXIT-$status" || fail "$signal: the program did not end as killed by the signal"
  poll 10 client_gone Melodeck || fail "$signal: the program's JACK client outlived it"
  poll 5 all_notes_ended "$before" ||
    fail "$signal: a note was left hanging: on [$(echo $ons)] off [$(echo $offs)]"
  controllers_zeroed "$before" || fail "$signal: the program did not stop as Stop does (no controllers zeroed)"
  tmux -L "$server" kill-server 2>/dev/null
}

run_and_signal TERM 143
run_and_signal HUP 129

# Recording: key 64 held for 1.98 s of every 2 s at MIDI In.
jack_client seq jack_midiseq seq 96000 0 64 95000
rm -f "$dir/pid" "$dir/AUTOSAVE.WRK"
melo_what="record: "
jack_melodeck exit-record Drone dump
jack_link seq:out "Melodeck:Melodeck in"
before=$(dump_count dump)
# The key passed on by MIDI thru, before and while recording.
key_passed_on() { dump_events_after dump "$1" | awk '$2 == "90" && $3 == "40" && $4 != "00"' | grep -q .; }
poll 10 key_passed_on "$before" || fail "record: MIDI thru did not pass the key on"
before=$(dump_count dump)
keys F3
poll 10 drone_sounds "$before" || fail "record: the song did not play along"
# The key pressed again inside the take: held for almost 2 s from here.
poll 10 key_passed_on "$before" || fail "record: the key was not pressed again while recording"
[ -s "$dir/pid" ] || fail "record: no process id"
kill -TERM "$(cat "$dir/pid")"
wait_for "shows MELO-EXIT-" 30 || fail "record: the program did not end"
shows "MELO-EXIT-143" || fail "record: the program did not end as killed by the signal"
poll 10 client_gone Melodeck || fail "record: the program's JACK client outlived it"
# Every note the dump saw from its start, in order, ends: the key's earlier
# presses and releases pair up too (a release whose press came before the
# key reached the program is passed on alone).
sounding_at_exit() {
  dump_events dump | awk '{ note = substr($2, 2, 1) " " $3 }
    $2 ~ /^9/ && $4 != "00" { on[note]++; next }
    ($2 ~ /^8/ || $2 ~ /^9/) && on[note] > 0 { on[note]-- }
    END { for (n in on) if (on[n] > 0) print n }'
}
all_notes_ended_at_exit() { [ -z "$(sounding_at_exit)" ]; }
poll 5 all_notes_ended_at_exit || fail "record: notes left hanging: [$(echo $(sounding_at_exit))]"
controllers_zeroed "$before" || fail "record: the take did not end as a stop does (no controllers zeroed)"
[ -f "$dir/AUTOSAVE.WRK" ] || fail "record: the take was not kept into AUTOSAVE.WRK"
(cd "$dir" && "$ascwrite" AUTOSAVE.WRK autosave.asc > ascwrite.txt 2>&1) || fail "ascwrite could not read AUTOSAVE.WRK"
awk '$3 == "N" && $4 == "64"' "$dir/autosave.asc" | grep -q . || fail "record: AUTOSAVE.WRK has no recorded key 64"
tmux -L "$server" kill-server 2>/dev/null

jack_finish
echo "PASS"
