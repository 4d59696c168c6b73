// Play contexts and the handler's side of playback: where every track stands
// at a start time, the choice of each play track's next item (events of its
// song tracks in time order, the note-offs their durations call for), the
// conductor's tempo and meter changes, the answers to the card's requests,
// the clock that counts Now and the System Exclusive queue.
//
// The request and clock callbacks run in the interrupt handler: nothing
// here allocates, waits or draws once a context is installed.
#include <algorithm>

#include "midi/driver.h"
#include "midi/playback.h"
#include "midi/playback_internal.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {
namespace play {
namespace {

// The card gets this byte in two roles: in the timing place it means a wait of 240 ticks with no
// data, and as a message it fills a timed slot that has nothing to send.
constexpr uint8_t kNothingMark = 0xF8;  // as a timing byte: 240 ticks pass
constexpr uint8_t kMeasureEndMark = 0xF9;
constexpr uint8_t kDataEndMark = 0xFC;
// A timing byte carries 0 to 239 ticks. Longer waits are cut into 240-tick pieces by the request
// functions, so a delta of 500 goes out as 240, 240 and 20.
constexpr uint32_t kOverflowTicks = 240;

constexpr uint8_t kTempoCommand = 0xE0;
constexpr uint8_t kClocksCommand = 0xE4;
constexpr uint8_t kBeatsCommand = 0xE6;

Engine g_engine;
// One slot more than the room, because the heaps count from slot 1 and leave slot 0 unused.
NoteOff g_heap_storage[kPlayTracks][kNoteOffRoom + 1];
// The events the preparation reads (the main program's view of the blocks).
TrackEvents g_prepare_view[kTrackCount];

// The sum is taken in 64 bits since a track's offset can pull an event below 0 and loop offsets
// keep growing with each repetition.
int64_t PlayTime(const PlayContext& c, int t, const Event& e) {
  return int64_t(EventTime(e)) + c.loop_offset[t] + g_song.tracks[t].time_offset;
}

uint32_t ClampTick(int64_t t) {
  if (t < 0) return 0;
  if (t > int64_t(UINT32_MAX)) return UINT32_MAX;
  return uint32_t(t);
}

// The delta from the play track's last item to `time`, which becomes the
// last item's time; an item due before what was already sent goes at once.
void TakeTime(PlaySlot& s, int64_t time) {
  // With the last item at 480, an event at 600 gets delta 120 and moves last_sent to 600. One at
  // 400 gets delta 0 and last_sent stays at 480, so the following deltas still add up to the right
  // song time.
  if (time > s.last_sent) {
    const int64_t delta = time - s.last_sent;
    s.delta = delta > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(delta);
    s.last_sent = time;
  } else {
    s.delta = 0;
  }
}

// The status byte goes out unless the card already runs under it.
void PutStatus(PlaySlot& s, uint8_t status, bool always) {
  // Restarts the message, so the callers append their data bytes after it. Under running status
  // the first data byte lands in bytes[0] and a note takes two bytes instead of three.
  s.count = 0;
  if (status != s.running_status || always) {
    s.bytes[s.count++] = status;
    s.running_status = status;
  }
}

// `at` is the heap's earliest time in the normal case, but earlier than that when ChooseNext ends
// a note ahead of time to make room. The heap must not be empty.
void EmitNoteOff(PlaySlot& s, NoteOffHeap& heap, int64_t at) {
  const NoteOff off = PopNoteOff(heap);
  TakeTime(s, at);
  // Without the option the note ends as a note-on with velocity 0, which MIDI treats as a
  // note-off. It shares its status byte with the note-ons, so running status is kept more often.
  const bool note_off = g_engine.options.note_off;
  s.kind = PlaySlot::kMessage;
  PutStatus(s, uint8_t((note_off ? 0x80 : 0x90) | off.channel), g_engine.options.always_status);
  s.bytes[s.count++] = off.key;
  s.bytes[s.count++] = 0;
}

// The delta of 0 makes TrackRequest answer with the data-end mark at once, and since that answer
// chooses nothing new, later requests get the same mark again.
void EmitEnd(PlaySlot& s) {
  s.kind = PlaySlot::kEnd;
  s.count = 0;
  s.delta = 0;
}

// In C++ % keeps the sign, hence the second step for low keys: -13 % 12 is -1, plus 12 is 11.
uint8_t TransposedKey(int key, int key_plus) {
  if (key_plus == 0) return uint8_t(key);
  int result = key + key_plus;
  // Out of range keeps the pitch class: below 0 in the lowest octave, above
  // 127 in the octave from 108.
  if (result < 0) return uint8_t(((result % 12) + 12) % 12);
  // For example 130 % 12 is 10, which gives key 118. The highest possible result is 119, so it
  // fits in seven bits.
  if (result > 127) return uint8_t(result % 12 + 108);
  return uint8_t(result);
}

// The lower limit is 1 because a note-on with velocity 0 would end the note instead of starting
// it. Without an offset the velocity passes unchanged.
uint8_t OffsetVelocity(int velocity, int vel_plus) {
  if (vel_plus == 0) return uint8_t(velocity);
  return uint8_t(std::clamp(velocity + vel_plus, 1, 127));
}

// Consumes the event at track t's index; with the end of its events a
// looping track starts its next repetition.
void Advance(PlayContext& c, int t, uint16_t count) {
  const Track& track = g_song.tracks[t];
  // An index left equal to count marks the track as finished, and ChooseNext skips it from then
  // on.
  if (++c.event_index[t] < count) return;
  const uint16_t loops = track.loop_count;
  if (loops <= 1 || c.loop_length[t] == 0) return;
  // With a length of 1920 and 3 loops, the passes start at 0, 1920 and 3840. The third end brings
  // repetitions to 3 and the index stays at the end.
  c.loop_offset[t] += c.loop_length[t];
  if (c.repetitions[t] < UINT16_MAX) ++c.repetitions[t];
  if (loops == kEndlessLoop) {
    // While recording, an endless track goes on past the song's end, since the take may run longer
    // than the song.
    if (g_engine.recording.load(std::memory_order_relaxed) || c.loop_offset[t] < g_engine.live.song_end)
      c.event_index[t] = 0;
  } else if (c.repetitions[t] < loops) {
    c.event_index[t] = 0;
  }
}

void EmitEvent(PlayContext& c, PlaySlot& s, NoteOffHeap& heap, int t, const TrackEvents& view, int64_t time) {
  // The reference is taken before Advance moves the index at the end of this function. TakeTime
  // also runs for muted events, so that a muted track keeps its place in time.
  const Event& e = view.events[c.event_index[t]];
  const Track& track = g_song.tracks[t];
  TakeTime(s, time);
  const int kind = EventKindOf(e);
  if (track.flags & kTrackMuted) {
    s.kind = PlaySlot::kNothing;  // the card waits, nothing sounds
    s.count = 0;
  } else if (kind == kSysx) {
    s.kind = PlaySlot::kSysx;
    s.count = 0;
    s.bytes[0] = e.data1;
  } else if (kind >= kNote && kind < kSysx) {
    // The forced channel also goes into the note-off below, as does the transposed key, so the
    // note that ends is the one that sounded.
    const int channel = track.forced_channel >= 0 ? (track.forced_channel & 15) : EventChannel(e);
    s.kind = PlaySlot::kMessage;
    PutStatus(s, uint8_t(kind << 4 | channel), g_engine.options.always_status);
    if (kind == kNote) {
      const uint8_t key = TransposedKey(e.data1 & 127, track.key_plus);
      const uint16_t duration = EventDuration(e);
      s.bytes[s.count++] = key;
      s.bytes[s.count++] = OffsetVelocity(e.data2 & 127, track.vel_plus);
      // A duration of 0 becomes 1 tick, so the note-off falls after its note-on. The push itself
      // checks no room: ChooseNext has made sure of it before calling.
      PushNoteOff(heap, NoteOff{time + (duration == 0 ? 1 : duration), key, uint8_t(channel)});
    } else {
      s.bytes[s.count++] = e.data1 & 127;
      if (MpuDataLength(uint8_t(kind << 4)) == 2) s.bytes[s.count++] = e.data2 & 127;
    }
  } else {
    s.kind = PlaySlot::kNothing;  // not an event kind: it only takes its time
    s.count = 0;
  }
  Advance(c, t, view.count);
}

}  // namespace

Engine& TheEngine() { return g_engine; }

// Empties the heaps and gives them their storage, so it has to run before anything is pushed into
// them. Pending note-offs are forgotten, not sent.
void ClearHeaps() {
  for (int k = 0; k < kPlayTracks; ++k) {
    g_engine.heaps[k].slots = g_heap_storage[k];
    g_engine.heaps[k].count = 0;
    g_engine.heaps[k].capacity = kNoteOffRoom;
  }
}

// Sifts up from the new last slot: later parents move down until the place for `off` is found. The
// caller must have checked that count is below capacity.
void PushNoteOff(NoteOffHeap& heap, const NoteOff& off) {
  uint32_t i = ++heap.count;
  while (i > 1 && heap.slots[i / 2].time > off.time) {
    heap.slots[i] = heap.slots[i / 2];
    i /= 2;
  }
  heap.slots[i] = off;
}

// Takes the root, then sifts the last entry down from slot 1, moving the earlier child up each
// time. Count must be at least 1.
NoteOff PopNoteOff(NoteOffHeap& heap) {
  const NoteOff first = heap.slots[1];
  const NoteOff last = heap.slots[heap.count--];
  // The entry removed was the only one, so first and last are the same and nothing is left to put
  // in order.
  if (heap.count == 0) return first;
  uint32_t i = 1;
  for (;;) {
    uint32_t child = 2 * i;
    if (child > heap.count) break;
    if (child + 1 <= heap.count && heap.slots[child + 1].time < heap.slots[child].time) ++child;
    if (!(heap.slots[child].time < last.time)) break;
    heap.slots[i] = heap.slots[child];
    i = child;
  }
  heap.slots[i] = last;
  return first;
}

// Fills slot k with exactly one item, either the earliest event of the scanned tracks or the
// earliest note-off, and pushes at most one note-off. Which track an event came from matters only
// for its index, so the tracks are merged afresh at each call.
void ChooseNext(PlayContext& c, int k, NoteOffHeap& heap, const TrackEvents* view) {
  PlaySlot& s = c.slots[k];
  int best = -1;
  int64_t best_time = 0;
  for (uint16_t i = 0; i < c.scan_count[k]; ++i) {
    const int t = c.scan[k][i];
    const uint16_t index = c.event_index[t];
    if (index >= view[t].count) continue;
    const int64_t time = PlayTime(c, t, view[t].events[index]);
    // The strict comparison gives equal times to the track that comes first in the scan list.
    if (best < 0 || time < best_time) {
      best = t;
      best_time = time;
    }
  }
  // The events are used up, but the notes still sounding have to end first, one per call; only
  // then does the track end.
  if (best < 0) {
    if (heap.count == 0)
      EmitEnd(s);
    else
      EmitNoteOff(s, heap, heap.slots[1].time);
    return;
  }
  // A late event counts as due at the last item's time, so the comparison with the note-offs uses
  // the time at which it will really go out.
  if (best_time < s.last_sent) best_time = s.last_sent;
  if (heap.count > 0 && !(best_time < heap.slots[1].time)) {
    EmitNoteOff(s, heap, heap.slots[1].time);  // a note-off goes before a new event at the same time
    return;
  }
  const Event& e = view[best].events[c.event_index[best]];
  const bool sounds = !(g_song.tracks[best].flags & kTrackMuted);
  // The event is not consumed here, so the next call finds it again with one slot free. A muted
  // note pushes no note-off and needs no room.
  if (sounds && EventKindOf(e) == kNote && heap.count >= heap.capacity) {
    EmitNoteOff(s, heap, best_time);  // no room: the earliest note ends early
    return;
  }
  EmitEvent(c, s, heap, best, view[best], best_time);
}

uint8_t ClocksPerClick(const MeterEntry& entry, int time_base) {
  // At a time base of 120, a beat of 120 ticks gives 24 clocks and one of 60 gives 12. The limits
  // keep the result in one data byte.
  const uint32_t clocks = time_base > 0 ? uint32_t(entry.ticks_per_beat) * 24 / uint32_t(time_base) : 24;
  return uint8_t(std::clamp<uint32_t>(clocks, 1, 250));
}

// A meter change takes three items in a row: beats in state 0, clocks per click in state 2, the
// measure end in state 1. The last two have delta 0, so all three fall on the same tick.
void PrepareConductorItem(PlayContext& c) {
  const Live& live = g_engine.live;
  uint32_t delta = 0;
  if (c.conductor_state == 2) {
    c.conductor_command = kClocksCommand;
    c.conductor_data = c.meter_index < live.meter_count ? ClocksPerClick(live.meter[c.meter_index], live.time_base) : 24;
    c.conductor_state = 1;
  } else if (c.conductor_state == 1) {
    c.conductor_command = kMeasureEndMark;
    c.conductor_data = 0;
    // The index moves on only now, since the clocks item still needed the same entry.
    ++c.meter_index;
    c.conductor_state = 0;
  } else {
    const bool tempo_left = c.tempo_index < live.tempo_count;
    const bool meter_left = c.meter_index < live.meter_count;
    // At equal times the meter goes first, and the tempo follows after its three items.
    if (tempo_left &&
        (!meter_left || live.tempo[c.tempo_index].start_tick < live.meter[c.meter_index].start_time)) {
      const TempoEntry& entry = live.tempo[c.tempo_index++];
      delta = uint32_t(std::max<int64_t>(0, int64_t(entry.start_tick) - c.conductor_last));
      c.conductor_command = kTempoCommand;
      c.conductor_data = uint8_t(std::clamp<int>(entry.tempo, kMinTempo, kMaxTempo));
    } else if (!tempo_left && !meter_left) {
      // State and indexes stay as they are, so preparing again would give the data end again.
      c.conductor_command = kDataEndMark;
      c.conductor_data = 0;
    } else {
      const MeterEntry& entry = live.meter[c.meter_index];
      delta = uint32_t(std::max<int64_t>(0, int64_t(entry.start_time) - c.conductor_last));
      c.conductor_command = kBeatsCommand;
      c.conductor_data = uint8_t(std::clamp<int>(entry.beats, 1, 250));
      c.conductor_state = 2;
    }
  }
  c.conductor_delta = delta;
  // Adds the delta actually used. For an entry that is already past, it is 0 and the conductor's
  // time does not go back.
  c.conductor_last += delta;
}

namespace {

// One call gives the card one reply. The next item is prepared only after the command itself has
// gone out, not after a piece of its wait.
void ConductorRequest(PlayContext& c) {
  if (c.conductor_delta >= kOverflowTicks) {
    MpuReplyTrackData(8, kNothingMark, 0, 0, 0, 0);
    c.conductor_delta -= kOverflowTicks;
    return;
  }
  if (c.conductor_delta != 0) {
    // The wait first; the command follows at the next request with timing 0.
    MpuReplyTrackData(8, uint8_t(c.conductor_delta), 1, kNothingMark, 0, 0);
    c.conductor_delta = 0;
    return;
  }
  switch (c.conductor_command) {
    case kDataEndMark: MpuReplyTrackData(8, 0, 1, kDataEndMark, 0, 0); return;
    case kMeasureEndMark: MpuReplyTrackData(8, 0, 1, kMeasureEndMark, 0, 0); break;
    default:
      MpuReplyTrackData(8, 0, 2, c.conductor_command, c.conductor_data, 0);
      // The handler must not draw, so it only leaves the flags for later.
      g_engine.deferred_redraw.fetch_or(uint16_t(kRedrawTempo | kRedrawMeter), std::memory_order_relaxed);
      break;
  }
  PrepareConductorItem(c);
}

// Each request is answered from the item already waiting in the slot, and the following item is
// chosen after the reply, so the card doesn't wait for the search.
void TrackRequest(PlayContext& c, int k) {
  PlaySlot& s = c.slots[k];
  if (s.delta >= kOverflowTicks) {
    MpuReplyTrackData(k, kNothingMark, 0, 0, 0, 0);
    s.delta -= kOverflowTicks;
    return;
  }
  const uint8_t timing = uint8_t(s.delta);
  switch (s.kind) {
    case PlaySlot::kEnd: MpuReplyTrackData(k, timing, 1, kDataEndMark, 0, 0); return;
    case PlaySlot::kSysx:
      // The card only gets the time of the bank. Its number goes through the queue to the main
      // program.
      MpuReplyTrackData(k, timing, 1, kNothingMark, 0, 0);
      if (!QueueSysxBank(s.bytes[0])) {
        // The queue is full: ask again a tick later, losing nothing.
        s.delta = 1;
        s.last_sent += 1;
        return;
      }
      break;
    case PlaySlot::kNothing: MpuReplyTrackData(k, timing, 1, kNothingMark, 0, 0); break;
    case PlaySlot::kMessage: MpuReplyTrackData(k, timing, s.count, s.bytes[0], s.bytes[1], s.bytes[2]); break;
  }
  ChooseNext(c, k, g_engine.heaps[k], g_engine.live.tracks);
}

}  // namespace
}  // namespace play

using play::g_engine;

void PreparePlayContext(PlayContext& c, uint32_t start) {
  using play::g_prepare_view;
  c = PlayContext{};
  c.start_time = start;
  c.port_count = uint8_t(std::clamp(g_engine.port_count, 1, kMaxPlayPorts));
  const int64_t song_end = g_song.song_end;
  // This must be set before the first ChooseNext below, because Advance reads it when a looping
  // track reaches its end.
  g_engine.live.song_end = song_end;  // endless loops end there
  const bool recording = g_engine.recording.load();

  for (int t = 0; t < kTrackCount; ++t) {
    const Track& track = g_song.tracks[t];
    play::TrackEvents& view = g_prepare_view[t];
    view.events = StreamEvents(track.events);
    view.count = view.events ? track.events.count : 0;
    if (view.count == 0) continue;
    c.last_track = int16_t(t);
    uint64_t repetitions = 0;
    if (track.loop_count > 1) {
      // A repetition lasts up to the measure start that NextMeasureStart gives for the last event,
      // so loops keep to whole measures.
      const uint32_t length = NextMeasureStart(g_meter, EventTime(view.events[view.count - 1]));
      if (length > 0) {
        // With a length of 1920 and a start at 5000, two repetitions are over, the offset is 3840
        // and the search for the first event begins at 1160, less the track's own offset.
        repetitions = start / length;
        c.loop_length[t] = length;
        c.loop_offset[t] = int64_t(repetitions) * length;
        c.repetitions[t] = uint16_t(std::min<uint64_t>(repetitions, UINT16_MAX));
      }
    }
    bool finished = repetitions >= std::max<uint16_t>(track.loop_count, 1);
    if (track.loop_count == kEndlessLoop && repetitions > 0 && !recording && c.loop_offset[t] >= song_end)
      finished = true;
    // A finished track gets its count as index, the same mark Advance leaves.
    c.event_index[t] = finished ? view.count
                                : uint16_t(FindTime(track.events, play::ClampTick(int64_t(start) - c.loop_offset[t] -
                                                                                  track.time_offset)));
    c.start_index[t] = c.event_index[t];
  }

  // Play track k scans tracks k / P, k / P + 8 / P, ... on its port.
  const int ports = c.port_count;
  // With two ports, play track 5 serves port 1 and scans tracks 2, 6, 10 and so on, taking those
  // set to an odd port.
  for (int k = 0; k < kPlayTracks; ++k) {
    for (int t = k / ports; t <= c.last_track; t += kPlayTracks / ports) {
      const Track& track = g_song.tracks[t];
      if (track.port % ports == k % ports && !(track.flags & kTrackArchived)) c.scan[k][c.scan_count[k]++] = uint8_t(t);
    }
  }

  // The first items are chosen with a private heap of one slot, so the engine's heaps stay
  // untouched while a context is prepared. One slot is enough for one item; its note-off is saved
  // in the context.
  for (int k = 0; k < kPlayTracks; ++k) {
    play::NoteOff first[2];
    play::NoteOffHeap heap{first, 0, 1};
    c.slots[k] = PlaySlot{};
    c.slots[k].last_sent = start;
    play::ChooseNext(c, k, heap, g_prepare_view);
    if (heap.count > 0) c.saved[k] = SavedNoteOff{first[1].time, first[1].key, first[1].channel, true};
  }

  const int time_base = TimeBase();
  const int meter = MeterEntryAtTime(g_meter, start);
  if (const MeterEntry* entries = MeterEntries(g_meter); entries && meter >= 0 && start >= entries[meter].start_time) {
    c.initial_beats = uint8_t(std::clamp<int>(entries[meter].beats, 1, 250));
    c.initial_clocks_per_click = play::ClocksPerClick(entries[meter], time_base);
    // The entry in force at the start is kept as an initial value, so the conductor begins with
    // the one after it. The tempo below works alike.
    c.meter_index = uint16_t(meter + 1);
  }
  const int tempo = TempoEntryAtTick(g_tempo, start);
  if (const TempoEntry* entries = TempoEntries(g_tempo); entries && tempo >= 0 && start >= entries[tempo].start_tick) {
    c.initial_tempo = uint8_t(std::clamp<int>(entries[tempo].tempo, kMinTempo, kMaxTempo));
    c.tempo_index = uint16_t(tempo + 1);
  }
  c.prepared = true;
}

void PlaybackRequest(uint8_t which) {
  PlayContext* c = g_engine.current.load(std::memory_order_acquire);
  // The exchanges empty both armed places, so only the first request after the card's own start
  // activates a context; later ones find it as current.
  if (!c && g_engine.armed_now.load(std::memory_order_acquire)) {
    // The card started on its own: a MIDI Start plays from the start
    // context's place at 0, a Continue from the other.
    PlayContext* now = g_engine.armed_now.exchange(nullptr);
    PlayContext* start = g_engine.armed_start.exchange(nullptr);
    c = (MpuRealTimeFlags() & 1) && start ? start : now;
    if (c) play::ActivatePlayContext(*c);
  }
  // 0xF9 asks for the conductor and 0xF0 to 0xF7 for the play tracks. Without a context the answer
  // is the data end, so the card still gets a reply.
  if (which == 0xF9) {
    if (c)
      play::ConductorRequest(*c);
    else
      MpuReplyTrackData(8, 0, 1, play::kDataEndMark, 0, 0);
  } else if (which >= 0xF0 && which <= 0xF7) {
    if (c)
      play::TrackRequest(*c, which - 0xF0);
    else
      MpuReplyTrackData(which - 0xF0, 0, 1, play::kDataEndMark, 0, 0);
  }
}

void PlaybackClock() {
  // The exchange clears the flag as it reads it, so exactly one clock is dropped.
  if (g_engine.skip_next_clock.exchange(false)) return;
  const int source = MpuGetClockSource();
  // Under these sources, clocks count only after a start or continue has come in and while a
  // transport runs. Otherwise each clock counts, which the count-in relies on: it watches Now
  // before the card records.
  if (source == kMpuMidiClock || source == kMpuSmpte) {
    if (!(MpuRealTimeFlags() & 3)) return;
    if (!g_engine.playing.load() && !g_engine.recording.load()) return;
  }
  g_engine.now.fetch_add(uint32_t(g_engine.ticks_per_clock.load(std::memory_order_relaxed)));
}

void PlaybackMeasureEnd() {}

uint32_t PlaybackNow() { return g_engine.now.load(); }

// Returns false and changes nothing when the queue is full. The counters run on without being
// reset, and their unsigned difference is the fill even after they wrap, as long as the size
// divides 2^32.
bool QueueSysxBank(uint8_t bank) {
  const uint32_t written = g_engine.queue_written.load(std::memory_order_relaxed);
  if (written - g_engine.queue_read.load(std::memory_order_acquire) >= kSysxQueueSize) return false;
  g_engine.queue[written % kSysxQueueSize] = bank;
  // The release comes after the byte is stored, so a reader that sees the new count also sees the
  // byte.
  g_engine.queue_written.store(written + 1, std::memory_order_release);
  return true;
}

// Only one reader may call this, since the read counter is loaded and stored in separate steps. On
// an empty queue `bank` is left alone.
bool TakeQueuedSysxBank(uint8_t* bank) {
  const uint32_t read = g_engine.queue_read.load(std::memory_order_relaxed);
  if (read == g_engine.queue_written.load(std::memory_order_acquire)) return false;
  *bank = g_engine.queue[read % kSysxQueueSize];
  // Frees the slot only after its byte was copied; earlier, the handler could write over it.
  g_engine.queue_read.store(read + 1, std::memory_order_release);
  return true;
}

// A momentary count: the handler may add banks right after it is taken.
uint32_t QueuedSysxBanks() {
  return g_engine.queue_written.load(std::memory_order_acquire) - g_engine.queue_read.load(std::memory_order_acquire);
}

}  // namespace melo
