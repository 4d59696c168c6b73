// Playback's insides, shared by midi/playback.cpp (the transport, in the
// main program) and midi/playctx.cpp (contexts and the handler's side).
// Only midi/play*.cpp include this.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/playback.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"

namespace melo::play {

// A song track's events as the choice of the next item reads them.
struct TrackEvents {
  const Event* events = nullptr;
  uint16_t count = 0;
};

struct NoteOff {
  int64_t time;
  uint8_t key;
  uint8_t channel;
};

// A min-heap of pending note-offs by time in slots[1..count].
struct NoteOffHeap {
  NoteOff* slots = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
void PushNoteOff(NoteOffHeap& heap, const NoteOff& off);
NoteOff PopNoteOff(NoteOffHeap& heap);

// What the handler reads besides the context: set by InstallPlayContext
// from the locked blocks, read-only while playing.
struct Live {
  TrackEvents tracks[256];
  const MeterEntry* meter = nullptr;
  uint16_t meter_count = 0;
  const TempoEntry* tempo = nullptr;
  uint16_t tempo_count = 0;
  int64_t song_end = 0;
  int time_base = 120;
};

struct Engine {
  bool started = false;
  int port_count = 1;
  std::atomic<int> ticks_per_clock{1};
  bool search_back_needed = true;
  bool check_enabled = false;
  bool metronome_on = false;  // switched on by the last play
  bool (*external_start)() = nullptr;
  PlaybackOptions options;
  Live live;
  NoteOffHeap heaps[kPlayTracks];
  std::atomic<PlayContext*> current{nullptr};
  // Armed for a start the card makes itself: the first request makes one
  // of them current (ArmPlayContexts).
  std::atomic<PlayContext*> armed_start{nullptr};
  std::atomic<PlayContext*> armed_now{nullptr};
  std::atomic<uint32_t> now{0};
  std::atomic<bool> skip_next_clock{false};
  std::atomic<bool> playing{false};
  std::atomic<bool> recording{false};
  std::atomic<uint16_t> deferred_redraw{0};
  // The sysx queue: written by the handler, read by the main program.
  uint8_t queue[kSysxQueueSize] = {};
  std::atomic<uint32_t> queue_written{0};
  std::atomic<uint32_t> queue_read{0};
};

Engine& TheEngine();

// The heaps' storage is the engine's own, taken once.
void ClearHeaps();

// The next item of play track k from the tracks it scans (`view`), with
// `heap` for its pending note-offs.
void ChooseNext(PlayContext& context, int k, NoteOffHeap& heap, const TrackEvents* view);
// The conductor's next item from the live maps.
void PrepareConductorItem(PlayContext& context);
// Makes a readied context current: the conductor's first item, the first
// note-offs, Now at its start. Runs in the main program or, for an armed
// context, in the handler.
void ActivatePlayContext(PlayContext& context);
// Clocks per click of a meter entry at the time base.
uint8_t ClocksPerClick(const MeterEntry& entry, int time_base);

}  // namespace melo::play
