#include "platform/clock.h"

#include <time.h>

namespace melo {
namespace {

constexpr uint64_t kTickNumerator = 1193182;          // ticks ...
constexpr uint64_t kTickDenominator = 65536000000000;  // ... per 65536 s in ns

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

ClockSource g_source = MonotonicNanoseconds;

}  // namespace

void SetClockSource(ClockSource source) { g_source = source ? source : MonotonicNanoseconds; }

uint64_t ClockNanoseconds() { return g_source(); }

// 128-bit products: nanoseconds times the tick rate pass 64 bits after hours.
uint64_t NanosecondsToTicks(uint64_t nanoseconds) {
  __extension__ using Wide = unsigned __int128;
  return static_cast<uint64_t>(static_cast<Wide>(nanoseconds) * kTickNumerator / kTickDenominator);
}

uint64_t TicksToNanoseconds(uint64_t ticks) {
  __extension__ using Wide = unsigned __int128;
  Wide product = static_cast<Wide>(ticks) * kTickDenominator;
  return static_cast<uint64_t>((product + kTickNumerator - 1) / kTickNumerator);
}

uint32_t BiosTicks() { return static_cast<uint32_t>(NanosecondsToTicks(g_source())); }

void SleepNanoseconds(uint64_t nanoseconds) {
  timespec pause = {static_cast<time_t>(nanoseconds / 1000000000u),
                    static_cast<long>(nanoseconds % 1000000000u)};
  nanosleep(&pause, nullptr);
}

}  // namespace melo
