#!/bin/sh
# Quantize and Pitch transpose as a user does them, in the real melodeck in
# a private tmux server: a MIDI file made with mido holds a part played off
# the grid; it is loaded from the command line, quantized to sixteenths at
# full strength from the Edit menu, transposed one step up the C major scale
# with harmonic math, and saved. The saved events, exported again as a MIDI
# file and read with mido, are what the commands should have made.
# Usage: transform_tmux_test.sh MELODECK_BINARY PYTHON3
set -u
melodeck=$1
python=$2
. "$(dirname "$0")/tmuxlib.sh"

mkdir "$dir/work"
cat > "$dir/notes.py" <<'PY'
import sys
import mido

# (tick, key, duration) at 120 ticks per quarter, 4/4: a part played a
# little early and late around sixteenths (30 ticks).
PLAYED = [(3, 60, 25), (28, 62, 25), (62, 64, 25), (95, 65, 25), (118, 67, 25), (152, 71, 25), (241, 61, 40)]
# Sixteenths at full strength; one scale step up in C major (B goes to C,
# the C sharp outside the scale moves by two).
WANT = [(0, 62), (30, 64), (60, 65), (90, 67), (120, 69), (150, 72), (240, 63)]


def write(path):
    f = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    f.tracks.append(conductor)
    events = []
    for tick, key, duration in PLAYED:
        events.append((tick, 1, mido.Message("note_on", note=key, velocity=90)))
        events.append((tick + duration, 0, mido.Message("note_off", note=key, velocity=0)))
    track = mido.MidiTrack([mido.MetaMessage("track_name", name="Played", time=0)])
    last = 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=tick - last))
        last = tick
    f.tracks.append(track)
    f.save(path)


def check(path):
    f = mido.MidiFile(path)
    got = []
    for track in f.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                got.append((round(tick * 120 / f.ticks_per_beat), message.note))
    if sorted(got) != WANT:
        print("saved notes:", sorted(got))
        print("expected:   ", WANT)
        sys.exit(1)


if __name__ == "__main__":
    write(sys.argv[2]) if sys.argv[1] == "write" else check(sys.argv[2])
PY
"$python" "$dir/notes.py" write "$dir/work/song.mid" || fail "mido could not write the song"

cat > "$dir/run.sh" <<SCRIPT
cd "$dir/work" || exit 1
"$melodeck" song.mid
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
new_server "melo-xform-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"

reach_track_view
wait_for 'shows " 1 Played"' 30 || fail "the MIDI file's track was not loaded"
# From = start, Thru = end; track 1 is the current track.
keys C-F9 C-F10

# Edit, Quantize: up from thirty-seconds to sixteenths, at 100%.
keys M-e
wait_for 'shows "Quantize..."' 30 || fail "the Edit menu did not open"
keys q
wait_for 'shows "Resolution:" && shows "Percent strength:"' 30 || fail "Quantize did not open its dialog"
keys Up Up
wait_for 'shows "(*) Sixteenth"' 30 || fail "sixteenths could not be chosen"
keys Enter
wait_for '! shows "Resolution:"' 30 || fail "the Quantize dialog did not close"

# Edit, Pitch transpose: one step with harmonic math.
keys M-e
wait_for "shows \"Undo 'Quantize'\"" 30 || fail "the Edit menu does not offer to undo the quantize"
keys t
wait_for 'shows "Transpose note pitches"' 30 || fail "Pitch transpose did not open its dialog"
keys -l 1
keys M-h
wait_for 'shows "[X] Harmonic math"' 30 || fail "Harmonic math could not be ticked"
keys Enter
wait_for '! shows "Transpose note pitches"' 30 || fail "the Transpose dialog did not close"
keys M-e
wait_for "shows \"Undo 'Pitch transpose'\"" 30 || fail "the Edit menu does not offer to undo the transposition"
keys Escape
wait_for '! shows "Velocity scale..."' 30 || fail "the Edit menu did not close"

# File, Save As "out" of the kind Melodeck.
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys a
wait_for 'shows "File Name"' 30 || fail "Save As did not open the File Name dialog"
keys BSpace BSpace BSpace BSpace
keys -l "out"
keys Tab Up
wait_for 'shows "(*) Melodeck (.WRK)"' 30 || fail "the kind Melodeck could not be chosen"
keys Enter
wait_for '[ -f "$dir/work/out.WRK" ]' 30 || fail "out.WRK was not written"
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open again"
keys q
wait_for 'shows "MELO-EXIT-0"' 30 || fail "Quit did not end the program cleanly"

"$melodeck" --convert "$dir/work/out.WRK" "$dir/work/out.mid" > "$dir/convert.log" 2>&1 ||
  fail "the saved work could not be exported: $(cat "$dir/convert.log")"
"$python" "$dir/notes.py" check "$dir/work/out.mid" > "$dir/check.log" 2>&1 || fail "$(cat "$dir/check.log")"
echo "PASS"
