#include "support/fixtures.h"

#include "song/heapmem.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo::testing {

::testing::AssertionResult StartEmptySong(uint32_t dos_paragraphs, uint32_t heap_minimum) {
  HeapSetDosMemory(dos_paragraphs);
  if (!HeapCreate(heap_minimum, kNoMaximum, 0)) return ::testing::AssertionFailure() << "no heap";
  if (!SetTimeBase(120, false)) return ::testing::AssertionFailure() << "time base 120 refused";
  InitTrackTable();
  g_meter = MeterMap{};
  g_tempo = TempoMap{};
  if (!ResetMeterMap(g_meter, false) || !ResetTempoMap(g_tempo, false))
    return ::testing::AssertionFailure() << "no room for the maps";
  return ::testing::AssertionSuccess();
}

}  // namespace melo::testing
