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
dir=$(mktemp -d)
export JACK_DEFAULT_SERVER="melo-e2e-$$"
clients=""   # process ids, stopped before the server
jackd_pid=""

stop() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  exec 3>&-
  for pid in $clients; do stop "$pid"; done
  [ -n "$jackd_pid" ] && stop "$jackd_pid"
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $1"
  for f in "$dir"/*.txt; do
    echo "--- $(basename "$f"):"
    cat "$f"
  done
  exit 1
}

# poll SECONDS COMMAND...: runs the command about every 20 ms until it
# succeeds, for at most SECONDS.
poll() {
  local limit=$(($1 * 50)) tries=0
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -ge "$limit" ] && return 1
    sleep 0.02
  done
}
has_port() { jack_lsp 2>/dev/null | grep -qxF "$1"; }
says() { grep -q -e "$2" "$dir/$1"; }
# Gone, or ended and waiting to be waited for.
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -z "$state" ] || [ "${state#Z}" != "$state" ]
}
sent_at_least() { [ "$(grep -c '^sent' "$dir/demo.txt")" -ge "$1" ]; }
lines_at_least() { [ "$(wc -l < "$dir/$1")" -ge "$2" ]; }

jackd --no-realtime -d dummy -r 48000 -p 256 > "$dir/jackd.txt" 2>&1 &
jackd_pid=$!
poll 10 jack_lsp > /dev/null 2>&1 || fail "jackd did not answer jack_lsp"

jack_midi_dump -a dump1 > "$dir/dump1.txt" 2>&1 &
clients="$clients $!"
jack_midi_dump -a dump2 > "$dir/dump2.txt" 2>&1 &
clients="$clients $!"
jack_midiseq seq 24000 0 60 8000 > "$dir/seq.txt" 2>&1 &
clients="$clients $!"

mkfifo "$dir/commands"
"$demo" < "$dir/commands" > "$dir/demo.txt" 2> "$dir/demo_messages.txt" &
demo_pid=$!
clients="$demo_pid $clients"
exec 3> "$dir/commands"
poll 10 says demo.txt '^ready\|^error' || fail "the demo did not start"
says demo.txt '^ready' || fail "the JACK back end did not open"

for port in "Melodeck:Melodeck out 1" "Melodeck:Melodeck out 2" "Melodeck:Melodeck out 3" \
  "Melodeck:Melodeck out 4" "Melodeck:Melodeck in" dump1:input dump2:input seq:out; do
  poll 10 has_port "$port" || fail "no JACK port $port"
done
jack_connect "Melodeck:Melodeck out 1" dump1:input || fail "cannot connect out 1"
jack_connect "Melodeck:Melodeck out 2" dump2:input || fail "cannot connect out 2"
jack_connect seq:out "Melodeck:Melodeck in" || fail "cannot connect the input"

echo send >&3
poll 10 sent_at_least 1 || fail "the demo did not send"
poll 10 lines_at_least dump1.txt 7 || fail "port 1 did not receive seven messages"
poll 10 lines_at_least dump2.txt 4 || fail "port 2 did not receive four messages"

# The bytes of each event as jack_midi_dump prints them: the two-digit hex
# fields after the time, before the description.
bytes_of() {
  awk '{ s = ""; for (i = 2; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) s = s (s == "" ? "" : " ") $i; print s }' "$dir/$1"
}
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
[ "$(bytes_of dump1.txt)" = "$expected1" ] || fail "port 1 received other messages than were sent"
[ "$(bytes_of dump2.txt)" = "$expected2" ] || fail "port 2 received other messages than were sent"

# A SysEx of 2000 bytes arrives whole. One of 40000 bytes, more than a
# JACK 2 port buffer holds (32 KiB), goes out in two pieces, both larger
# than jack_midi_dump takes (4096 bytes): it reports each as too large.
echo "sysex 2000" >&3
poll 10 lines_at_least dump2.txt 5 || fail "port 2 did not receive the SysEx of 2000 bytes"
expected_sysex=$(awk 'BEGIN { s = "f0"; for (i = 0; i < 1998; i++) s = s sprintf(" %02x", i % 128); print s " f7" }')
[ "$(bytes_of dump2.txt | sed -n 5p)" = "$expected_sysex" ] || fail "the SysEx of 2000 bytes did not arrive whole"
echo "sysex 40000" >&3
too_large() { [ "$(grep -c 'too large' "$dir/dump2.txt")" -ge "$1" ]; }
poll 10 too_large 2 || fail "the SysEx of 40000 bytes did not arrive in two pieces"
poll 10 sent_at_least 3 || fail "the demo did not send the SysEx"
[ "$(grep -c 'too large' "$dir/dump2.txt")" -eq 2 ] || fail "the SysEx of 40000 bytes arrived in more than two pieces"

echo receive >&3
poll 15 says demo.txt '^received\|^error: no note' || fail "the demo did not answer receive"
says demo.txt '^received 90 3C 40' || fail "the note from jack_midiseq did not come back through receive"

# The demo ends at the end of its input; then the other clients, then jackd.
exec 3>&-
poll 10 ended "$demo_pid" || fail "the demo did not end"
wait "$demo_pid" || fail "the demo ended with an error"
for pid in $clients; do stop "$pid"; done
clients=""
stop "$jackd_pid"
jackd_pid=""
echo "PASS"
