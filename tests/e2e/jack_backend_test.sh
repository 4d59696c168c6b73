#!/usr/bin/env bash
# The JACK back end against a real JACK server: a private jackd with the
# dummy driver, one jack_midi_dump client on "Melodeck out 1" and one on
# "Melodeck out 2", jack_midiseq playing into "Melodeck in". Every message
# the demo sends must arrive whole, in order, on its own port (a note sent
# under running status arrives with its status byte), and a note from
# jack_midiseq must come back through receive.
# Usage: jack_backend_test.sh JACK_SEND_DEMO
set -u
demo=$1
. "$(dirname "$0")/jacklib.sh"

sent_at_least() { [ "$(grep -c '^sent' "$dir/demo.txt")" -ge "$1" ]; }
lines_at_least() { [ "$(wc -l < "$dir/$1")" -ge "$2" ]; }

jack_start e2e
jack_dump dump1
jack_dump dump2
jack_client seq jack_midiseq seq 24000 0 60 8000
jack_demo "$demo"
says demo.txt '^ready' || fail "the JACK back end did not open"

for port in "Melodeck:Melodeck out 3" "Melodeck:Melodeck out 4"; do
  poll 10 has_port "$port" || fail "no JACK port $port"
done
jack_link "Melodeck:Melodeck out 1" dump1:input
jack_link "Melodeck:Melodeck out 2" dump2:input
jack_link seq:out "Melodeck:Melodeck in"

echo send >&3
poll 10 sent_at_least 1 || fail "the demo did not send"
poll 10 lines_at_least dump1.txt 7 || fail "port 1 did not receive seven messages"
poll 10 lines_at_least dump2.txt 4 || fail "port 2 did not receive four messages"

expected1="90 3c 64
80 3c 00
b0 07 64
f0 7e 7f 06 01 f7
90 40 50
90 40 00
c0 05"
expected2="91 30 7f
e1 00 40
81 30 00
f8"
[ "$(dump_bytes dump1)" = "$expected1" ] || fail "port 1 received other messages than were sent"
[ "$(dump_bytes dump2)" = "$expected2" ] || fail "port 2 received other messages than were sent"

# A SysEx of 2000 bytes arrives whole. One of 40000 bytes, more than a
# JACK 2 port buffer holds (32 KiB), goes out in two pieces, both larger
# than jack_midi_dump takes (4096 bytes): it reports each as too large.
echo "sysex 2000" >&3
poll 10 lines_at_least dump2.txt 5 || fail "port 2 did not receive the SysEx of 2000 bytes"
expected_sysex=$(awk 'BEGIN { s = "f0"; for (i = 0; i < 1998; i++) s = s sprintf(" %02x", i % 128); print s " f7" }')
[ "$(dump_bytes dump2 | sed -n 5p)" = "$expected_sysex" ] || fail "the SysEx of 2000 bytes did not arrive whole"
echo "sysex 40000" >&3
too_large() { [ "$(grep -c 'too large' "$dir/dump2.txt")" -ge "$1" ]; }
poll 10 too_large 2 || fail "the SysEx of 40000 bytes did not arrive in two pieces"
poll 10 sent_at_least 3 || fail "the demo did not send the SysEx"
[ "$(grep -c 'too large' "$dir/dump2.txt")" -eq 2 ] || fail "the SysEx of 40000 bytes arrived in more than two pieces"

echo receive >&3
poll 15 says demo.txt '^received\|^error: no note' || fail "the demo did not answer receive"
says demo.txt '^received 90 3C 40' || fail "the note from jack_midiseq did not come back through receive"

# A server that stops processing never holds up the sender: with jackd
# stopped, two megabytes of SysEx (twice what the queue holds) are handed
# over at once, the rest dropped and counted. (What the server does with
# its clients' late cycles once it runs again is its own affair: the
# messages before show that nothing is lost in normal use.)
kill -STOP "$jackd_pid"
echo "flood 2000" >&3
flooded() { says demo.txt '^flooded'; }
poll 10 flooded || { kill -CONT "$jackd_pid"; fail "the sender waited for the stopped JACK server"; }
kill -CONT "$jackd_pid"
dropped=$(sed -n 's/^flooded //p' "$dir/demo.txt")
[ "$dropped" -gt 0 ] && [ "$dropped" -lt 2000 ] || fail "the full queue dropped $dropped of 2000 messages"

jack_demo_finish
echo "PASS"
