// The BIOS time-of-day clock: 1193182 / 65536 ticks per second (about 18.2),
// counted from CLOCK_MONOTONIC. Tests install their own source of time so
// that nothing waits for real time.
#pragma once

#include <cstdint>

namespace melo {

// Nanoseconds of a monotonic clock; the starting point does not matter.
using ClockSource = uint64_t (*)();

// Null puts CLOCK_MONOTONIC back.
void SetClockSource(ClockSource source);
uint64_t ClockNanoseconds();

// Whole BIOS ticks in the given time, and the time that many ticks take
// (rounded up, so that waiting that long always reaches the tick).
uint64_t NanosecondsToTicks(uint64_t nanoseconds);
uint64_t TicksToNanoseconds(uint64_t ticks);

// The tick counter: ticks of the current source, 32-bit as it wraps.
uint32_t BiosTicks();

// Sleeps for real time, whatever source the clock reads.
void SleepNanoseconds(uint64_t nanoseconds);

}  // namespace melo
