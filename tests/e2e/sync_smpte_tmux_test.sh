#!/bin/sh
# Chase mode following MIDI Time Code through a private JACK server: the
# song has the SMPTE clock source, the time format 25 frames per second
# with the SMPTE offset 01:00:00:00, tempo 120 and a note on every
# sixteenth note (its key telling which: 36 + the sixteenth). Shift-F4
# opens the chase window and stands by; the master (sync_master_demo)
# then sends time code from 01:00:00:00. The first code read is
# 01:00:00:01; the cue is one second later, up to a sixteenth note: tick
# 270, the tenth sixteenth. The card locks the lock delay after the cue
# and Melodeck plays from there, each note when the code reaches the time
# of its sixteenth, as far after it as the notes' median (the way through
# JACK and back), within a frame. When the code stops, half a second
# later playing stops and chase mode stands by again with no note left
# hanging; a key ends chase mode.
# Usage: sync_smpte_tmux_test.sh MELODECK_BINARY ASCREAD_BINARY MASTER_BINARY
set -u
melodeck=$1
ascread=$2
master=$3
. "$(dirname "$0")/synclib.sh"

{
  printf '[VARS]\nClock=3\n[TIMEBASE]\n120\n[TEMPOMAP]\n1\n0 120\n[TIMEFORMAT]\n25\n90000\n'
  printf '[TRACK]\n0 "Tune" "" 1 0 0 0 0 255\n[STREAM]\n0\n64\n'
  s=0
  while [ "$s" -lt 64 ]; do
    printf '1 %d N %d 100 15\n' $((s * 30)) $((36 + s))
    s=$((s + 1))
  done
  printf '[END]\n'
} > "$dir/song.asc"
ascread_song "$ascread"

jack_start smpte
sync_master "$master" code
sync_melodeck "$melodeck" SONG.WRK smpte
# The code into the same dump as the notes: one timeline for both.
jack_link SyncMaster:out heard:input

keys S-F4
wait_for 'shows "CHASE MODE"' 30 || fail "Shift-F4 did not open chase mode"
wait_for 'shows " Standby " && shows "Standing by for SMPTE timecode..."' 30 || fail "chase mode did not stand by"
tell "mtc 25 1 0 0 0"
poll 20 notes_at_least 16 || fail "chase mode did not play: $(notes | wc -l) notes"
wait_for 'shows "PLAYING"' 10 || fail "the chase window did not say PLAYING"
tell "mtc off"
wait_for 'shows " Standby "' 20 || fail "a dropout did not stop playing"

# From the cue's sixteenth (9: key 0x2d), in order.
keys_heard=$(notes | cut -d' ' -f3 | head -16 | tr '\n' ' ')
[ "$keys_heard" = "2d 2e 2f 30 31 32 33 34 35 36 37 38 39 3a 3b 3c " ] ||
  fail "chase mode did not play from the cue's sixteenth note in order: $keys_heard"
# In step with the code: the code's first quarter frame (01:00:00:00, the
# song's start) is at frame F; sixteenth s is due at F + s x 0.125 s
# (6000 frames). The notes the lead passed sound at once at the lock; from
# the first one due after it on, each lies as far after its time as their
# median, within a frame (1920 frames), and the median within three
# periods of it.
first_code=$(dump_events heard | awk '$2 == "f1" { print $1; exit }')
[ -n "$first_code" ] || fail "the master sent no time code"
notes > "$dir/notes.txt"
awk -v f="$first_code" '
  '"$awk_hex"'
  NR == 1 { lock = $1 }
  {
    s = hex($3) - 36; due = f + s * 6000
    if ($1 == lock || due <= lock) { printf "sixteenth %d: at the lock\n", s; next }
    ++n; six[n] = s; off[n] = $1 - due; sorted[n] = off[n]
  }
  END {
    if (n < 8) { print "too few notes after the lock"; exit 1 }
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    median = sorted[int((n + 1) / 2)]
    printf "latency through JACK and back: %d frames (median)\n", median
    # The JACK back end writes what is due a period on; the input comes a
    # period early: a few periods at most. (Timed on another clock than
    # JACK'"'"'s, the notes came 123 ms, 5900 frames, late.)
    if (median < -3072 || median > 3072) bad = 1
    for (i = 1; i <= n; i++) {
      printf "sixteenth %d: %d frames from its time\n", six[i], off[i] - median
      if (off[i] - median < -1920 || off[i] - median > 1920) bad = 1
    }
    exit bad
  }' "$dir/notes.txt" > "$dir/step.txt" ||
  fail "the notes were not in step with the code: $(cat "$dir/step.txt")"
cat "$dir/step.txt"
# Stopped at the dropout with no note left on; nothing after.
no_note_hanging

# A key ends chase mode.
keys Space
wait_for '! shows "CHASE MODE"' 10 || fail "a key did not end chase mode"
sync_finish
