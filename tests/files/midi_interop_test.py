#!/usr/bin/env python3
"""Standard MIDI files against independent readers and writers.

Varied files are written with mido, imported with `melodeck --convert x.mid
x.wrk`, exported again with `melodeck --convert x.wrk y.mid`, and what the
export holds (read with mido and with midicsv) is compared with what mido
reads from the original: every track's notes and other channel events, the
tempo map, the meter map, the track names and the System Exclusive messages
byte for byte, at the time base the import chose; and every note-on's time
in seconds, through each file's own tempo map, within one tick. What the
import could not keep is said on standard error in one summary line. A
direct MID -> MID conversion also keeps the key signature.

Usage: midi_interop_test.py MELODECK_BINARY
"""

import bisect
import os
import random
import subprocess
import sys
import tempfile
from collections import Counter

try:
    import mido
except ImportError:
    sys.exit("mido is missing: install python3-mido (scripts/setup.sh does)")

# The time bases the sequencer runs; a division outside them is scaled to
# the time base in force (120 when nothing else was asked for).
SUPPORTED_TIME_BASES = {48, 72, 96, 120, 144, 168, 192, 216, 240, 384, 480, 960}
DEFAULT_TIME_BASE = 120
DEFAULT_FILE_TEMPO = 120  # beats per minute of a file without a tempo event
OPEN_NOTE = 65535
SYSEX_SLOTS = 64
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def convert(binary, source, target, summary=""):
    r = subprocess.run([binary, "--convert", source, target], capture_output=True, text=True, timeout=120)
    want = summary + "\n" if summary else ""
    check(r.returncode == 0 and r.stderr == want,
          f"--convert {os.path.basename(source)} {os.path.basename(target)}: exit {r.returncode}, "
          f"{r.stderr!r} instead of {want!r}")
    return r.returncode == 0


def plural(n, one, many):
    return f"{n} {one if n == 1 else many}"


def import_summary(unended, without_slot):
    """The line an import prints for what it had to change."""
    parts = []
    if unended:
        parts.append(plural(unended, "unended note closed", "unended notes closed"))
    if without_slot:
        parts.append(f"{without_slot} SysEx without a slot")
    return "Imported with changes: " + ", ".join(parts) if parts else ""


# ------------------------------------------------------------ what the files say


def absolute(track):
    t = 0
    for msg in track:
        t += msg.time
        yield t, msg


def channel_timeline(messages, scale, pair, kept_sysex=None):
    """The channel events of one song track as a multiset, times scaled:
    note-ons, note-offs and the other events. With `pair`, as the importer
    reads a file: a note-off closes the latest open note of its channel and
    key, the length is counted modulo 65536, a note without a note-off
    stays open (OPEN_NOTE ticks), and the note-off is placed where the
    export puts it (start + length, a length of 0 counting as 1). Without,
    the note-offs stand where the file has them. System Exclusive messages
    count with their bytes; with `kept_sysex`, only those whose bytes are
    in it (the ones that found a slot)."""
    items = Counter()
    open_notes = []  # [start, channel, key]
    for t, msg in messages:
        t = scale(t)
        if msg.type == "note_on" and msg.velocity > 0:
            items[("on", t, msg.channel, msg.note, msg.velocity)] += 1
            open_notes.append([t, msg.channel, msg.note])
        elif msg.type in ("note_on", "note_off"):
            if not pair:
                items[("off", t, msg.channel, msg.note)] += 1
                continue
            for i in range(len(open_notes) - 1, -1, -1):
                n = open_notes[i]
                if n[1] == msg.channel and n[2] == msg.note:
                    del open_notes[i]
                    items[("off", n[0] + max((t - n[0]) % 65536, 1), n[1], n[2])] += 1
                    break
        elif msg.type == "control_change":
            items[("control", t, msg.channel, msg.control, msg.value)] += 1
        elif msg.type == "program_change":
            items[("program", t, msg.channel, msg.program)] += 1
        elif msg.type == "pitchwheel":
            items[("wheel", t, msg.channel, msg.pitch)] += 1
        elif msg.type == "aftertouch":
            items[("chanaft", t, msg.channel, msg.value)] += 1
        elif msg.type == "polytouch":
            items[("keyaft", t, msg.channel, msg.note, msg.value)] += 1
        elif msg.type == "sysex" and (kept_sysex is None or tuple(msg.data) in kept_sysex):
            items[("sysex", t, tuple(msg.data))] += 1
    if pair:
        for n in open_notes:
            items[("off", n[0] + OPEN_NOTE, n[1], n[2])] += 1
    return items


def sysex_slots(mid):
    """The messages that find a slot: the first 64 different ones in the
    order the file gives them, and how many messages found none."""
    kept, dropped = [], 0
    for track in mid.tracks:
        for msg in track:
            if msg.type != "sysex":
                continue
            data = tuple(msg.data)
            if data not in kept and len(kept) < SYSEX_SLOTS:
                kept.append(data)
            elif data not in kept:
                dropped += 1
    return set(kept), dropped


def unended_notes(mid):
    count = 0
    for track in mid.tracks:
        sounding = Counter()
        for msg in track:
            if msg.type == "note_on" and msg.velocity > 0:
                sounding[(msg.channel, msg.note)] += 1
            elif msg.type in ("note_on", "note_off") and sounding[(msg.channel, msg.note)] > 0:
                sounding[(msg.channel, msg.note)] -= 1
        count += sum(sounding.values())
    return count


def song_chunks(mid):
    """The sequencer's view of a file: the conductor chunk's events join
    those of the first chunk after it."""
    chunks = [list(absolute(track)) for track in mid.tracks]
    if mid.type == 1 and len(chunks) > 1:
        merged = sorted(chunks[0] + chunks[1], key=lambda item: item[0])
        chunks = [merged] + chunks[2:]
    return chunks


def song_tracks(mid, scale):
    """The song's tracks; empty tracks are not exported."""
    kept, _ = sysex_slots(mid)
    tracks = [channel_timeline(c, scale, True, kept) for c in song_chunks(mid)]
    return [t for t in tracks if t]


def tempo_changes(mid):
    """(tick, microseconds per quarter) of every chunk, as mido plays them."""
    changes = [(t, msg.tempo) for track in mid.tracks for t, msg in absolute(track) if msg.type == "set_tempo"]
    return sorted(changes, key=lambda c: c[0])


def seconds_at(changes, division, default_us):
    """A function from ticks to seconds through a tempo map."""
    points = [(0, 0.0, default_us)]
    for tick, us in changes:
        t0, s0, us0 = points[-1]
        points.append((tick, s0 + (tick - t0) * us0 / 1e6 / division, us))
    starts = [p[0] for p in points]

    def at(tick):
        t0, s0, us0 = points[bisect.bisect_right(starts, tick) - 1]
        return s0 + (tick - t0) * us0 / 1e6 / division
    return at


def note_on_seconds(chunks, at):
    """Per chunk, the sorted (channel, key, seconds) of its note-ons."""
    result = []
    for chunk in chunks:
        ons = sorted((msg.channel, msg.note, at(t)) for t, msg in chunk
                     if msg.type == "note_on" and msg.velocity > 0)
        if ons:
            result.append(ons)
    return result


def exported_tracks(mid):
    """An export read back, every note-off where it stands."""
    return [channel_timeline(list(absolute(track)), lambda t: t, False) for track in mid.tracks[1:]]


def conductor(mid, scale):
    """The tempo map (beats per minute, the nearest whole one, 8..250) from
    every chunk, a later chunk's change holding at equal times, and the
    meter map as the conductor chunk sets it; the tempo map starts from 120
    beats per minute, the meter map from 4/4."""
    tempo = {0: DEFAULT_FILE_TEMPO}
    meter = {0: (4, 4)}
    key = None
    for track in mid.tracks:
        for t, msg in absolute(track):
            if msg.type == "set_tempo":
                tempo[scale(t)] = min(max((60000000 + msg.tempo // 2) // msg.tempo, 8), 250)
    for t, msg in absolute(mid.tracks[0]):
        if msg.type == "time_signature":
            meter[scale(t)] = (msg.numerator, msg.denominator)
        elif msg.type == "key_signature" and key is None:
            key = msg.key
    return tempo, meter, key


def exported_conductor(mid):
    tempo, meter, key = {}, {}, None
    for t, msg in absolute(mid.tracks[0]):
        if msg.type == "set_tempo":
            tempo[t] = round(60000000 / msg.tempo)
        elif msg.type == "time_signature":
            meter[t] = (msg.numerator, msg.denominator)
        elif msg.type == "key_signature":
            key = msg.key
    return tempo, meter, key


def midicsv_tracks(path):
    """The export as midicsv reads it, in the form of exported_tracks."""
    out = subprocess.run(["midicsv", path], capture_output=True, text=True, check=True, timeout=120).stdout
    per_track = {}
    for line in out.splitlines():
        f = [x.strip() for x in line.split(",")]
        track, t, kind = int(f[0]), int(f[1]), f[2]
        if kind in ("Note_on_c", "Note_off_c"):
            velocity = int(f[5]) if kind == "Note_on_c" else 0
            msg = mido.Message("note_on", channel=int(f[3]), note=int(f[4]), velocity=velocity)
        elif kind == "Control_c":
            msg = mido.Message("control_change", channel=int(f[3]), control=int(f[4]), value=int(f[5]))
        elif kind == "Program_c":
            msg = mido.Message("program_change", channel=int(f[3]), program=int(f[4]))
        elif kind == "Pitch_bend_c":
            msg = mido.Message("pitchwheel", channel=int(f[3]), pitch=int(f[4]) - 8192)
        elif kind == "Channel_aftertouch_c":
            msg = mido.Message("aftertouch", channel=int(f[3]), value=int(f[4]))
        elif kind == "Poly_aftertouch_c":
            msg = mido.Message("polytouch", channel=int(f[3]), note=int(f[4]), value=int(f[5]))
        elif kind == "System_exclusive":
            data = [int(x) for x in f[4:]]
            if data and data[-1] == 0xF7:
                data = data[:-1]
            msg = mido.Message("sysex", data=data)
        elif kind == "Start_track":
            per_track.setdefault(track, [])
            continue
        else:
            continue
        per_track.setdefault(track, []).append((t, msg))
    return [channel_timeline(per_track[k], lambda t: t, False) for k in sorted(per_track)[1:]]


def names(mid, chunk_offset):
    result = []
    for track in mid.tracks[chunk_offset:]:
        name = None
        for t, msg in absolute(track):
            if t == 0 and msg.type == "track_name":
                name = msg.name[:15]
        result.append(name)
    return result


def song_names(mid):
    """The first chunk's name names track 0 unless the chunk after it does."""
    result = names(mid, 1)
    if result and result[0] is None:
        result[0] = names(mid, 0)[0]
    return result


# ------------------------------------------------------------ the files


def meta(kind, t=0, **fields):
    return mido.MetaMessage(kind, time=t, **fields)


def to_delta(events):
    """(absolute time, message) pairs, sorted stably, as a mido track."""
    track = mido.MidiTrack()
    last = 0
    for t, msg in sorted(events, key=lambda e: e[0]):
        track.append(msg.copy(time=t - last))
        last = t
    return track


def music(rng, division, channel, count, key_base):
    """Notes with overlapping chords, repeated notes of one key end to
    start, nested notes of one key, controllers, patches and the wheel."""
    events = [(0, mido.Message("program_change", channel=channel, program=rng.randrange(128)))]
    t = 0
    for i in range(count):
        key = key_base + rng.randrange(24)
        length = rng.choice([division // 8, division // 4, division // 2, division, 3 * division // 2]) or 1
        velocity = rng.randrange(1, 128)
        events.append((t, mido.Message("note_on", channel=channel, note=key, velocity=velocity)))
        off = mido.Message("note_off", channel=channel, note=key, velocity=64) if i % 3 \
            else mido.Message("note_on", channel=channel, note=key, velocity=0)
        events.append((t + length, off))
        if i % 7 == 0:  # a chord note overlapping the next notes
            events.append((t, mido.Message("note_on", channel=channel, note=key + 3, velocity=70)))
            events.append((t + 3 * length, mido.Message("note_off", channel=channel, note=key + 3)))
        if i % 11 == 0:  # a note of the same key inside this one
            inner = key + 7
            events.append((t, mido.Message("note_on", channel=channel, note=inner, velocity=50)))
            events.append((t + 1, mido.Message("note_on", channel=channel, note=inner, velocity=60)))
            events.append((t + 2, mido.Message("note_off", channel=channel, note=inner)))
            events.append((t + 4 * length, mido.Message("note_off", channel=channel, note=inner)))
        if i % 5 == 0:
            events.append((t, mido.Message("control_change", channel=channel, control=rng.choice([1, 7, 10, 64]),
                                           value=rng.randrange(128))))
        if i % 9 == 0:
            events.append((t, mido.Message("pitchwheel", channel=channel, pitch=rng.randrange(-8192, 8192))))
        if i % 13 == 0:
            events.append((t, mido.Message("aftertouch", channel=channel, value=rng.randrange(128))))
            events.append((t, mido.Message("polytouch", channel=channel, note=key, value=rng.randrange(128))))
        if i % 17 == 0:
            events.append((t, mido.Message("sysex", data=[0x43, 0x10, rng.randrange(128), 0x01])))
        # The next note: sometimes on the same key just as this one ends.
        t += length if i % 4 == 0 else rng.choice([0, division // 4, division // 2])
    return events


GM_RESET = [0x7E, 0x7F, 0x09, 0x01]
GS_RESET = [0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41]


def conductor_events(division, changes):
    events = [(0, meta("key_signature", key="Eb")), (0, meta("time_signature", numerator=4, denominator=4)),
              (0, mido.Message("sysex", data=GM_RESET)), (3 * division, mido.Message("sysex", data=GS_RESET))]
    tempo_us = [500000, 400000, 631579, 750000, 300000]
    bar = 4 * division
    at = 0
    for i in range(changes):
        events.append((at, meta("set_tempo", tempo=tempo_us[i % len(tempo_us)])))
        if i % 2:
            numerator, denominator = [(3, 4), (6, 8), (5, 4), (7, 8)][i % 4]
            events.append((at, meta("time_signature", numerator=numerator, denominator=denominator)))
            bar = numerator * division * 4 // denominator
        at += 2 * bar
    return events


def build(kind, division, track_count, seed):
    rng = random.Random(seed)
    mid = mido.MidiFile(type=kind, ticks_per_beat=division)
    cond = conductor_events(division, 5)
    if seed % 2 == 0:  # no tempo at the start: the standard's 120 holds until the first
        cond = [e for e in cond if not (e[0] == 0 and e[1].type == "set_tempo")]
    parts = []
    for n in range(track_count):
        channel = n % 16
        parts.append(music(rng, division, channel, 40 + 10 * (n % 3), 36 + (n * 5) % 48))
    if kind == 0:
        everything = cond + [e for p in parts for e in p]
        mid.tracks.append(to_delta(everything))
        return mid
    mid.tracks.append(to_delta(cond + [(0, meta("track_name", name="Conductor"))]))
    for n, part in enumerate(parts):
        name = f"Part {n} with a long name" if n % 2 else f"Part {n}"
        # The first part unnamed in some files: the conductor's name is its.
        extra = [] if n == 0 and seed % 3 == 0 else [(0, meta("track_name", name=name))]
        if n == 1:  # a tempo outside the conductor chunk counts too
            extra.append((division, meta("set_tempo", tempo=250000)))
        mid.tracks.append(to_delta(part + extra))
    # A note-on that never gets its note-off.
    mid.tracks[-1].insert(len(mid.tracks[-1]) - 1, mido.Message("note_on", channel=9, note=42, velocity=99, time=0))
    return mid


CASES = [
    # (format, division, track chunks after the conductor)
    (0, 96, 1),
    (0, 480, 1),
    (1, 120, 4),
    (1, 192, 30),
    (1, 480, 12),
    (1, 960, 64),
    (1, 96, 200),
    (1, 1000, 8),
    (1, 1920, 6),
    (0, 240, 1),
    (1, 216, 5),
    (1, 384, 9),
]


def run_case(binary, work, fmt, division, tracks):
    label = f"format {fmt}, division {division}, {tracks} tracks"
    failures_before = len(FAILURES)
    original = os.path.join(work, f"f{fmt}d{division}t{tracks}.mid")
    build(fmt, division, tracks, seed=division * 1000 + tracks).save(original)
    mid = mido.MidiFile(original)
    time_base = division if division in SUPPORTED_TIME_BASES else DEFAULT_TIME_BASE

    def scale(t):
        return t if division == time_base else (t * time_base // division) & 0xFFFFFFFF

    work_file = original[:-4] + ".wrk"
    exported = original[:-4] + "_back.mid"
    direct = original[:-4] + "_direct.mid"
    summary = import_summary(unended_notes(mid), sysex_slots(mid)[1])
    if not (convert(binary, original, work_file, summary) and convert(binary, work_file, exported)):
        return
    back = mido.MidiFile(exported)
    check(back.type == 1, f"{label}: the export is format {back.type}")
    check(back.ticks_per_beat == time_base, f"{label}: time base {back.ticks_per_beat}, not {time_base}")

    expected = song_tracks(mid, scale)
    got = exported_tracks(back)
    check(len(got) == len(expected), f"{label}: {len(got)} tracks exported, {len(expected)} expected")
    for i, (g, e) in enumerate(zip(got, expected)):
        if not check(g == e, f"{label}: track {i} differs"):
            missing, extra = e - g, g - e
            print(f"  track {i}: missing {list(missing.items())[:5]}, extra {list(extra.items())[:5]}")
    notes_in = sum(v for t in expected for k, v in t.items() if k[0] == "on")
    notes_out = sum(v for t in got for k, v in t.items() if k[0] == "on")
    check(notes_in == notes_out, f"{label}: {notes_out} notes came back of {notes_in}")
    sysex_out = sum(v for t in got for k, v in t.items() if k[0] == "sysex")
    check(sysex_out > 0, f"{label}: no System Exclusive message came back")
    check(midicsv_tracks(exported) == got, f"{label}: midicsv reads the export otherwise than mido")

    # Every note-on where mido hears it in the original, in seconds, within
    # one tick of the song's time base at the tempo there.
    heard = note_on_seconds([c for c in song_chunks(mid)],
                            seconds_at(tempo_changes(mid), division, 60000000 // DEFAULT_FILE_TEMPO))
    played = note_on_seconds([list(absolute(t)) for t in back.tracks[1:]],
                             seconds_at(tempo_changes(back), time_base, 60000000 // DEFAULT_FILE_TEMPO))
    one_tick = max(us for _, us in tempo_changes(mid)) / 1e6 / time_base
    check(len(heard) == len(played), f"{label}: {len(played)} tracks of notes, {len(heard)} expected")
    worst = 0.0
    for h, p in zip(heard, played):
        if not check(len(h) == len(p), f"{label}: {len(p)} note-ons instead of {len(h)}"):
            continue
        for (hc, hk, hs), (pc, pk, ps) in zip(h, p):
            check((hc, hk) == (pc, pk), f"{label}: note-on {pc}/{pk} instead of {hc}/{hk}")
            worst = max(worst, abs(hs - ps))
    check(worst <= one_tick, f"{label}: a note-on {worst * 1000:.3f} ms away, more than a tick ({one_tick * 1000:.3f} ms)")

    tempo, meter, _ = conductor(mid, scale)
    got_tempo, got_meter, got_key = exported_conductor(back)
    check(got_tempo == tempo, f"{label}: tempo map {got_tempo} instead of {tempo}")
    check(got_meter == meter, f"{label}: meter map {got_meter} instead of {meter}")
    check(got_key == "C", f"{label}: the work file keeps no key, yet the export says {got_key}")
    if fmt == 1:
        want_names = [n for n, t in zip(song_names(mid), song_tracks(mid, scale)) if t]
        check(names(back, 1) == want_names, f"{label}: names {names(back, 1)} instead of {want_names}")

    if convert(binary, original, direct, summary):
        again = mido.MidiFile(direct)
        check(exported_tracks(again) == got, f"{label}: MID -> MID differs from MID -> WRK -> MID")
        check(exported_conductor(again)[2] == "Eb", f"{label}: MID -> MID lost the key signature")
    print(f"{'ok' if len(FAILURES) == failures_before else 'FAILED'} {label}: {notes_in} notes, "
          f"note-ons within {worst * 1000:.3f} ms")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="melo-midi-") as work:
        for case in CASES:
            run_case(binary, work, *case)
    for f in FAILURES:
        print("FAIL:", f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
