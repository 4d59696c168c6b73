// The time base: ticks per quarter note, and changing it with rescaling of
// every time in the song. Internal errors name the module "meter".
#pragma once

#include <cstdint>

namespace melo {

constexpr int kInitialTimebase = 120;

// The current time base (initially 120).
int TimeBase();
// Sets the value without rescaling anything (start-up, loading a song).
// Values the interface does not support are refused (false).
bool StoreTimeBase(int ticks_per_quarter);

// The time bases of the interface: 48, 72, 96, 120, 144, 168 and 192, and
// those of its extension, 216, 240, 384, 480 and 960.
constexpr int kTimeBases[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 384, 480, 960};
constexpr int kTimeBaseCount = sizeof kTimeBases / sizeof kTimeBases[0];
bool TimeBaseSupported(int ticks_per_quarter);

// A note value in ticks at the current time base: the whole note (4 x time
// base) divided by `divisor` (1 whole, 2 half, 4 quarter, 6 quarter triplet,
// ... 48 thirty-second triplet), as the quantize and step tables list them.
// Every supported time base divides evenly; a divisor below 1 counts as 1.
uint32_t NoteValueTicks(int divisor);

// The largest tick within a beat: a beat is at most a whole note, so
// 4 x time base - 1 (479 at 120, 3839 at 960). Where a tick within the beat
// is chosen (the event filter), this is its top.
uint32_t LargestTickInBeat();

// value x new / old in unsigned 32-bit arithmetic; the caller keeps the
// width it needs (24-bit times, 16-bit durations clamp at 65,535).
uint32_t RescaleTicks(uint32_t value, int new_base, int old_base);

// Modules that keep times of their own (clipboard, region memory, punch,
// the Note view's default duration, ...) register how to rescale them.
using TimeBaseRescaler = void (*)(int new_base, int old_base);
bool AddTimeBaseRescaler(TimeBaseRescaler rescaler);

// Sets the time base; false (nothing changed) when the interface does not
// support the value. With rescale and a different value, every event time
// and duration of the tracks, the meter and tempo maps, From, Thru, Now, the
// stop and rewind times and every registered rescaler follow; the song is
// marked changed and everything redrawn. Tells the interface the new value.
bool SetTimeBase(int new_base, bool rescale);

}  // namespace melo
