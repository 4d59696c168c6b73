// The tempo map, SMPTE frames and the tempo ratio. Module "tempo".
//
// One heap block of tempo changes in ascending tick order; there is always
// at least one, starting at tick 0. Only the start tick and the tempo carry
// information; the start frame and microseconds per tick are derived. Real
// time is counted in SMPTE frames from the SMPTE offset, which is tick 0.
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

constexpr int kMinTempo = 8;
constexpr int kMaxTempo = 250;
constexpr int kInitialTempo = 100;

struct TempoEntry {
  uint32_t start_tick;
  uint32_t start_frame;    // derived: frames from 00:00:00:00
  uint16_t tempo;          // quarter notes per minute, 8..250
  double us_per_tick;      // derived: 60,000,000 / (tempo x time base)
};

struct TempoMap {
  Handle handle = kNullHandle;
  uint16_t count = 0;
};

// The song's tempo map.
extern TempoMap g_tempo;

// Frame rate state, a song setting chosen with the time format.
struct FrameRate {
  uint32_t per_second = 30;  // 24, 25 or 30
  uint32_t per_minute = 1800;
  uint32_t per_hour = 108000;
  bool drop_frame = false;   // only at 30
  double us_per_frame = 1000000.0 / 30;
};

const FrameRate& CurrentFrameRate();
// 24, 25, 29 (30 with drop-frame numbering) or 30; other values fail and
// change nothing. The tempo map is not recomputed here.
bool SetFrameRate(int rate);
// The value SetFrameRate takes for the current state (29 for drop-frame).
int FrameRateCode();

uint32_t SmpteOffset();
// Stores it, tells the interface and recomputes the whole song tempo map.
void SetSmpteOffset(uint32_t frames);

struct SmpteTime {
  uint32_t hours, minutes, seconds, frames;
};
// A real frame count as the time code shown for it (drop-frame renumbered).
SmpteTime FramesToSmpte(uint32_t frames);
// A time code as a real frame count; with clamp, a result before the SMPTE
// offset becomes the offset.
uint32_t SmpteToFrames(const SmpteTime& time, bool clamp);
// Drop-frame numbering: real frame count to label count and back.
uint32_t DropFrameLabel(uint32_t real_frames);
uint32_t DropFrameReal(uint32_t label_frames);

TempoEntry* TempoEntries(const TempoMap& map);

// One entry at tick 0; the tempo is clamped to 8..250. False when the block
// cannot be allocated.
bool InitTempoMap(TempoMap& map, int tempo, bool send);
bool ResetTempoMap(TempoMap& map, bool send);  // tempo 100
void FreeTempoMap(TempoMap& map);
// Derives start frames and microseconds per tick from entry `from` on;
// tempos outside 8..250 (from a file) are clamped first.
void RecomputeTempoMap(TempoMap& map, int from = 0);

int TempoEntryAtTick(const TempoMap& map, uint32_t t);
int TempoEntryAtFrame(const TempoMap& map, uint32_t f);
int TempoAt(const TempoMap& map, uint32_t t);

// Changes the entry in effect at t; a tempo outside 8..250 fails.
bool SetTempo(TempoMap& map, uint32_t t, int tempo, bool send);
// Inserts an entry at t unless one starts there; the tempo is clamped.
// False only when the block cannot grow.
bool AddTempoChange(TempoMap& map, uint32_t t, int tempo, bool send);
// Replaces the whole map with `count` entries (start tick and tempo taken,
// the rest derived; tempos clamped), which must be in strictly ascending
// tick order from tick 0, at most 65,535 of them. False, with the map
// unchanged, when they are not or the block cannot grow.
bool ReplaceTempoMap(TempoMap& map, const TempoEntry* entries, uint32_t count);
// Without force nothing is sent when the tempo equals the one sent last.
void SendTempoAt(const TempoMap& map, uint32_t t, bool force);

uint32_t TickToFrame(const TempoMap& map, uint32_t t);
uint32_t FrameToTick(const TempoMap& map, uint32_t f);

// Sixteenth notes from the song start at a frame time, rounded up; `frames`
// becomes the frame count of that sixteenth-note boundary.
uint32_t SongPositionForFrame(const TempoMap& map, uint32_t& frames);

// Every start tick x new / old, then recompute (the time base has changed).
void RescaleTempoMap(TempoMap& map, int new_base, int old_base);

// The tempo ratio: presets in the song settings, 64 = 1.00.
void SelectTempoRatioPreset(int index);
// "%d.%02d": 32 is 0.50, 64 is 1.00, 255 is 3.98. `out` holds 8 bytes.
void FormatTempoRatio(uint8_t ratio, char out[8]);

}  // namespace melo
