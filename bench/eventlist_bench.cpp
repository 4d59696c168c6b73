// The Event view's stepping: 1,000,000 events spread over 256 tracks, the
// merged list stepped forward and back. A step compares the next event of
// each listed track, so its cost grows with the tracks, never with the events.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "song/heapmem.h"
#include "song/stream.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "views/eventlist.h"

namespace melo {
namespace {

constexpr uint32_t kEventsPerTrack = 3907;  // 1,000,192 over 256 tracks

bool FillSong() {
  ClearTrackTable();
  HeapSetDosMemory(0x0A0000);  // 10 MiB: the events and room to spare
  if (!HeapCreate(16, kNoMaximum, 0) || !StoreTimeBase(120)) return false;
  InitTrackTable();
  for (int t = 0; t < kTrackCount; ++t) {
    Event* e = AllocStream(g_song.tracks[t].events, kEventsPerTrack);
    if (e == nullptr) return false;
    // Tracks interleave: each starts a tick later than the one before.
    for (uint32_t i = 0; i < kEventsPerTrack; ++i) e[i] = MakeEvent(i * 256 + uint32_t(t), 0x90, 60, 100, 10);
    SelectTrack(t, true);
  }
  return true;
}

void BM_StepForwardAndBack(benchmark::State& state) {
  if (!FillSong()) {
    state.SkipWithError("the song does not fit");
    return;
  }
  EventList list;
  BuildEventList(list);
  PositionEventList(list, 0);
  bool forward = true;
  for (auto _ : state) {
    const bool moved = forward ? StepEventList(list) : StepEventListBack(list);
    if (!moved) forward = !forward;
    benchmark::DoNotOptimize(list.current);
  }
  state.counters["events"] = double(ListedEventCount(list));
  state.counters["tracks"] = list.count;
  ClearTrackTable();
}
BENCHMARK(BM_StepForwardAndBack);

// Moving to an event number (the scroll bar's thumb) searches by time.
void BM_GoToEventNumber(benchmark::State& state) {
  if (!FillSong()) {
    state.SkipWithError("the song does not fit");
    return;
  }
  EventList list;
  BuildEventList(list);
  uint32_t number = 0;
  for (auto _ : state) {
    PositionAtRowNumber(list, number);
    number = (number + 99991) % 1000000;
    benchmark::DoNotOptimize(list.current);
  }
  ClearTrackTable();
}
BENCHMARK(BM_GoToEventNumber);

}  // namespace
}  // namespace melo
