#!/usr/bin/env bash
# The MIDI card end to end through JACK: the real-time card on the JACK back
# end, driven through the driver by the demo's small host, plays two tracks
# into a private jackd (dummy driver, 48 kHz), one jack_midi_dump client on
# "Melodeck out 1" and one on "Melodeck out 2". Every message must arrive
# whole, in order, on its own port (the messages the host sent under
# running status arrive with their status byte), framed by MIDI Start and
# Stop, with MIDI clock at 24 per quarter note; the note-ons must lie where
# tempo 150 and 192 ticks per quarter note put them (one tick is 100
# frames); and after the stop no note may be left on: the note the host
# left sounding is ended by the card.
# Usage: card_jack_test.sh CARD_JACK_DEMO
set -u
demo=$1
. "$(dirname "$0")/jacklib.sh"

# The server runs jacklib's 1024 frames a cycle.
# How far (in frames, 48 per millisecond) a note-on may lie from the tick
# grid. Measured on two cores without real-time scheduling: 10 frames at
# most, idle, with sixteen busy loops and with other tests running. A
# message handed over too late lands a period (1024 frames) late; a tempo
# 1% off moves the last note-on by 376 frames.
frames_per_tick=100
tolerance=240

# The bytes of each event but MIDI clock, one event a line.
messages_of() { dump_events "$1" | awk '$2 != "f8" { $1 = ""; sub(/^ /, ""); print }'; }
stopped() { [ "$(dump_events "$1" | tail -n 1 | cut -d' ' -f2-)" = "fc" ]; }

jack_start card-e2e
jack_dump dump1
jack_dump dump2
jack_demo "$demo"
says demo.txt '^ready 4 ports' || fail "the card did not come up with four ports on the JACK back end"

jack_link "Melodeck:Melodeck out 1" dump1:input
jack_link "Melodeck:Melodeck out 2" dump2:input

echo play >&3
poll 15 says demo.txt '^ended\|^error' || fail "the demo did not finish playing"
says demo.txt '^ended' || fail "the play did not end"
# 7 answers of track 0, 9 of track 1, one data end for each of the six
# other tracks and the conductor: each request asked once.
says demo.txt '^ended 23$' || fail "the card asked for other answers than the tracks hold"
poll 10 stopped dump1 || fail "port 1 did not receive the MIDI Stop"
poll 10 stopped dump2 || fail "port 2 did not receive the MIDI Stop"

# Port 1: status bytes throughout; the last note is ended by the stop.
expected1="fa
90 3c 64
80 3c 40
90 3e 64
80 3e 40
c0 05
90 40 64
80 40 40
fc"
# Port 2: sent under running status, arriving as whole messages.
expected2="fa
91 30 70
91 30 00
91 32 70
e1 00 50
e1 00 40
91 32 00
91 34 70
91 34 00
fc"
[ "$(messages_of dump1)" = "$expected1" ] || fail "port 1 received other messages than were played"
[ "$(messages_of dump2)" = "$expected2" ] || fail "port 2 received other messages than were played"

# No note left on: every note-on is followed by its note-off (8n, or 9n with
# velocity 0) on the same port, channel and key.
for dump in dump1 dump2; do
  left=$(messages_of "$dump" | awk '
    $1 ~ /^9/ && $3 != "00" { on[substr($1, 2) " " $2]++; next }
    $1 ~ /^[89]/ { key = substr($1, 2) " " $2; if (on[key] > 0) on[key]-- }
    END { for (k in on) if (on[k] > 0) print k }')
  [ -z "$left" ] || fail "$dump: notes left on after the stop (channel key): $left"
done

# The note-ons in time: their ticks, in the order of each port. Each
# jack_midi_dump counts frames from its own start, so the frames of a port
# are taken from a MIDI clock the card sends to both ports at once: the
# second one, tick 8 of the play (the first goes out at the moment play
# starts, between two ticks).
ticks1="24 192 384"
ticks2="48 240 384"
note_on_frames() {
  dump_events "$1" | awk '$2 == "f8" && ++clocks == 2 { start = $1 }
    $2 ~ /^9/ && $4 != "00" { print (start == "" ? "none" : $1 - start) }'
}
offsets=$( {
  paste -d' ' <(tr ' ' '\n' <<< "$ticks1") <(note_on_frames dump1)
  paste -d' ' <(tr ' ' '\n' <<< "$ticks2") <(note_on_frames dump2)
} | awk -v per="$frames_per_tick" 'NF == 2 && $2 != "none" { print $2 - per * ($1 - 8); next } { print "bad" }')
case "$offsets" in *bad*) fail "the note-ons do not match their ticks" ;; esac
worst=$(awk '{ d = $1 < 0 ? -$1 : $1; if (d > worst) worst = d } END { print worst + 0 }' <<< "$offsets")
echo "note-ons off the tick grid by $worst frames at most (tolerance $tolerance)"
[ "$worst" -le "$tolerance" ] || fail "a note-on lies $worst frames off the tick grid (offsets: $(echo $offsets))"

# MIDI clock: 24 per quarter note, one every 8 ticks, so that from the
# first note-on of port 1 (tick 24) to its last (tick 384) 46 clocks go out,
# the last sent just after the note of its tick.
clocks=$(dump_events dump1 | awk '$2 == "f8" { clock[++n] = $1 }
  $2 ~ /^9/ && $4 != "00" { if (first == "") first = $1; last = $1 }
  END { for (i = 1; i <= n; i++) if (clock[i] >= first && clock[i] <= last) c++; print c + 0 }')
[ "$clocks" -ge 45 ] && [ "$clocks" -le 46 ] || fail "$clocks MIDI clocks between ticks 24 and 384 instead of 46"

jack_demo_finish
echo "PASS"
