#!/bin/sh
# Melodeck as the slave of another machine's MIDI clock, through a private
# JACK server: the master (sync_master_demo) sends MIDI clock at 80 beats
# per minute into "Melodeck in"; the song (a note every quarter note, each
# note's key telling its quarter) has the MIDI clock source. F4 stands by;
# the master sends a Song Position Pointer of 16 sixteenths (quarter 4)
# and, its locate delay later, Continue: Melodeck plays from quarter 4,
# each note-on on the master's grid: as far after the master's clock that
# brings its tick as the others, within one clock, also after the master
# slows to 60 beats per minute. The master's
# Stop stops Melodeck while a note sounds: that note ends, no note hangs,
# and nothing plays after it.
# Usage: sync_midi_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY MASTER_BINARY
set -u
melodeck=$1
ascread=$2
master=$3
. "$(dirname "$0")/synclib.sh"
# The server's cycle is jacklib's 1024 frames (21 ms). The clocks of one
# cycle reach the card together, so a note may lie up to a cycle off its
# place, inside a clock (31 ms at 80 beats per minute, 42 ms at 60).

cat > "$dir/song.asc" <<'ASC'
[VARS]
Clock=1
[TIMEBASE]
120
[TRACK]
0 "Tune" "" 1 0 0 0 0 255
[STREAM]
0
16
1 0 N 60 100 60
1 120 N 61 100 60
1 240 N 62 100 60
1 360 N 63 100 60
1 480 N 64 100 60
1 600 N 65 100 60
1 720 N 66 100 60
1 840 N 67 100 60
1 960 N 68 100 60
1 1080 N 69 100 60
1 1200 N 70 100 60
1 1320 N 71 100 60
1 1440 N 72 100 60
1 1560 N 73 100 60
1 1680 N 74 100 60
1 1800 N 75 100 60
[END]
ASC
ascread_song "$ascread"

jack_start sync
sync_master "$master" clock
sync_melodeck "$melodeck" SONG.WRK sync

# The master's clock runs; F4 waits for its start.
tell "tempo 80"
keys F4
wait_for 'shows "Standing by for MIDI Start or Continue..."' 30 || fail "F4 did not stand by"
tell "spp 16"
# The master's locate delay: half a second before it continues.
spp_sent() { dump_bytes clock | grep -qx "f2 10 00"; }
poll 10 spp_sent || fail "the master's pointer did not go out"
clocks_after_spp() { [ "$(dump_bytes clock | awk '/^f2/ { on = 1 } on && $1 == "f8"' | wc -l)" -ge 20 ]; }
poll 10 clocks_after_spp || fail "the master's clock stopped"
tell "continue"

poll 20 notes_at_least 4 || fail "Melodeck did not play after the Continue: $(notes | wc -l) notes"
tell "tempo 60"
poll 20 notes_at_least 8 || fail "Melodeck did not go on at the new tempo: $(notes | wc -l) notes"
tell "stop"
stopped() { dump_events heard | awk -v k="$(notes | sed -n 8p | cut -d' ' -f3)" '($2 == "80" || ($2 == "90" && $4 == "00")) && $3 == k' | grep -q .; }
poll 10 stopped || fail "the note sounding at the Stop did not end"
wait_for '! shows "Standing by"' 10 || fail "the standby message stayed"

# Two quarters of the master's clock more: nothing plays after the Stop
# (and the dumps have caught up).
before=$(notes | wc -l)
clocks_now=$(dump_bytes clock | grep -c f8)
more_clocks() { [ "$(dump_bytes clock | grep -c f8)" -ge $((clocks_now + 48)) ]; }
poll 10 more_clocks || fail "the master's clock stopped"
[ "$(notes | wc -l)" -eq "$before" ] || fail "Melodeck played on after the Stop"
# From quarter 4, in order, one note a quarter, none after the stop.
keys_heard=$(notes | cut -d' ' -f3 | tr '\n' ' ')
case "$keys_heard" in
  "40 41 42 43 44 45 46 47 "|"40 41 42 43 44 45 46 47 48 ") ;;
  *) fail "the notes did not start at quarter 4 in order: $keys_heard" ;;
esac
# Every note on the master's grid: the note of quarter q comes with the
# 24 x (q - 4)-th clock after the Continue (quarter 4 with the Continue
# itself), each as far after it as the notes' median, within one clock.
dump_events clock > "$dir/clock-events.txt"
notes > "$dir/notes.txt"
awk '
  '"$awk_hex"'
  FNR == NR { if ($2 == "fb") { cont = $1; n = 0 } else if ($2 == "f8" && cont != "") clock[++n] = $1; next }
  {
    q[FNR] = hex($3) - 60; k = 24 * (q[FNR] - 4)
    at[FNR] = k == 0 ? cont : clock[k]
    spacing[FNR] = k > 1 ? clock[k] - clock[k - 1] : clock[2] - clock[1]
    late[FNR] = $1 - at[FNR]; sorted[FNR] = late[FNR]; count = FNR
  }
  END {
    for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    median = sorted[int((count + 1) / 2)]
    printf "latency through JACK and back: %d frames (median)\n", median
    for (i = 1; i <= count; i++) {
      off = late[i] - median
      printf "quarter %d: %d frames from its place on the grid (a clock is %d)\n", q[i], off, spacing[i]
      if (off < -spacing[i] || off > spacing[i]) bad = 1
    }
    exit bad
  }' "$dir/clock-events.txt" "$dir/notes.txt" > "$dir/grid.txt" ||
  fail "a note was off the master's grid: $(cat "$dir/grid.txt")"
cat "$dir/grid.txt"
# The tempo followed: quarters 4..7 at 80 beats per minute (36000
# frames), the last ones at 60 (48000 frames), within a cycle.
spacing() { notes | sed -n "$1p;$2p" | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }'; }
first=$(spacing 2 3)
last=$(spacing 7 8)
[ "$first" -gt 34900 ] && [ "$first" -lt 37100 ] || fail "the notes at 80 were $first frames apart"
[ "$last" -gt 46900 ] && [ "$last" -lt 49100 ] || fail "the notes at 60 were $last frames apart"
# No note left hanging.
no_note_hanging

tell "tempo 0"
sync_finish
