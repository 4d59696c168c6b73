#!/bin/sh
# Copy and Paste as a user does them, in the real melodeck in a private tmux
# server: a MIDI file made with mido is loaded from the command line, two
# tracks are selected, F2 copies the whole song, Now moves four measures on,
# Sh-F2 pastes it twice aligned on measures, Alt-F1 undoes and redoes the
# paste, and the work is saved. The saved events, exported again as a MIDI
# file and read with mido, are what the commands should have made.
# Usage: edit_tmux_test.sh MELODECK_BINARY PYTHON3
set -u
melodeck=$1
python=$2
. "$(dirname "$0")/tmuxlib.sh"

mkdir "$dir/work"
cat > "$dir/notes.py" <<'PY'
import sys
import mido

# (tick, key, duration) per track at 120 ticks per quarter, 4/4.
SONG = {"One": [(0, 60, 60), (120, 62, 60), (240, 64, 60), (480, 65, 60)],
        "Two": [(60, 48, 30), (300, 50, 30)]}


def write(path):
    f = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    f.tracks.append(conductor)
    for channel, (name, notes) in enumerate(SONG.items()):
        events = []
        for tick, key, duration in notes:
            events.append((tick, 1, mido.Message("note_on", channel=channel, note=key, velocity=100)))
            events.append((tick + duration, 0, mido.Message("note_off", channel=channel, note=key, velocity=0)))
        track = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0)])
        last = 0
        for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
            track.append(message.copy(time=tick - last))
            last = tick
        f.tracks.append(track)
    f.save(path)


def notes_by_name(path):
    f = mido.MidiFile(path)
    result = {}
    for track in f.tracks:
        name, tick, notes = None, 0, []
        for message in track:
            tick += message.time
            if message.type == "track_name":
                name = message.name
            elif message.type == "note_on" and message.velocity > 0:
                notes.append((round(tick * 120 / f.ticks_per_beat), message.note))
        if name in SONG:
            result[name] = sorted(notes)
    return result


def check(path):
    # The copy of From = 0 .. Thru = the song's end (480) has its last event
    # at 480, in measure 2: aligned, a repetition is two measures (960). Now
    # is at measure 5 (1920): the copies start at 1920 and 2880.
    want = {}
    for name, notes in SONG.items():
        want[name] = sorted([(t, k) for t, k, _ in notes] +
                            [(t + start, k) for start in (1920, 2880) for t, k, _ in notes])
    got = notes_by_name(path)
    if got != want:
        print("saved notes:", got)
        print("expected:   ", want)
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
new_server "melo-edit-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"

reach_track_view
wait_for 'shows " 1 One" && shows " 2 Two"' 30 || fail "the MIDI file's tracks were not loaded"

# Select tracks 1 and 2; From = start, Thru = end.
keys ,
keys Down
keys ,
keys C-F9 C-F10
wait_for 'shows "Main►    6"' 30 || fail "the status window does not count the six notes"

keys F2
wait_for 'shows "Edge kind"' 30 || fail "F2 did not open the Copy dialog"
keys Enter
wait_for '! shows "Edge kind" && shows "Scrap►    6"' 30 || fail "the copy did not fill the clipboard"

# Now four measures on, then the paste: two repetitions, aligned.
keys F5
wait_for 'shows "Goto time:"' 30 || fail "F5 did not ask for the time"
keys -l "5:1:0"
keys Enter
wait_for 'shows "5:01:000◄Now"' 30 || fail "Now did not move to measure 5"
keys S-F2
wait_for 'shows "Repetitions:"' 30 || fail "Sh-F2 did not open the Paste dialog"
keys -l 2
keys Enter
wait_for '! shows "Repetitions:" && shows "Main►   18"' 30 || fail "the paste did not add twelve notes"

keys M-F1
wait_for 'shows "Main►    6"' 30 || fail "Alt-F1 did not undo the paste"
keys M-F1
wait_for 'shows "Main►   18"' 30 || fail "a second Alt-F1 did not redo the paste"

# File, Save As "out" of the kind Melodeck (the name and the kind start
# from the MIDI file loaded).
keys M-f
wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
keys a
wait_for 'shows "File Name"' 30 || fail "Save As did not open the File Name dialog"
shows "song" || fail "Save As does not start from the loaded name"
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
