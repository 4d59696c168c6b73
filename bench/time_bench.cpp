// Cost of showing a time: every view line, the position window and the
// transport format times, through meter and tempo maps that can be long.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "song/heapmem.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"

namespace melo {
namespace {

constexpr uint32_t kTimesCount = 4096;  // a power of two, to wrap cheaply

// A song whose meter and tempo maps have range(0) entries each, and times
// spread evenly at random over all of it. False when a map cannot be built.
bool BuildSong(int entries, std::vector<uint32_t>& times) {
  HeapSetDosMemory(1u << 16);
  if (!HeapCreate(0, kNoMaximum, 0)) return false;
  if (!StoreTimeBase(120)) return false;
  if (!InitMeterMap(g_meter, 4, 2, false) || !InitTempoMap(g_tempo, 120, false)) return false;
  static const int kBeats[] = {4, 3, 6, 5, 2, 7};
  static const int kUnits[] = {2, 2, 3, 4, 1, 3};
  for (int i = 1; i < entries; ++i) {
    if (!AddMeterChangeAtMeasure(g_meter, uint32_t(1 + 3 * i), kBeats[i % 6], kUnits[i % 6])) return false;
    if (!AddTempoChange(g_tempo, uint32_t(1500 * i), 60 + (i * 37) % 120, false)) return false;
  }
  if (g_meter.count != entries || g_tempo.count != entries) return false;
  const uint32_t end = MbtToTime(g_meter, MeasureBeatTick{uint32_t(3 * entries + 10), 1, 0});
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> anywhere(0, end);
  times.resize(kTimesCount);
  for (uint32_t& t : times) t = anywhere(random);
  return true;
}

void FormatTimes(benchmark::State& state, int format) {
  std::vector<uint32_t> times;
  if (!BuildSong(int(state.range(0)), times)) {
    state.SkipWithError("could not build the song");
    return;
  }
  SelectTimeFormat(format);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatTime(g_tempo, g_meter, times[i++ & (kTimesCount - 1)]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  SelectTimeFormat(kFormatMbt);
  SetFrameRate(30);
}

// One FormatTime per iteration, so the time per iteration is the cost of
// one call; range(0) is the number of entries in each map.
void BM_FormatTimeMbt(benchmark::State& state) { FormatTimes(state, kFormatMbt); }
BENCHMARK(BM_FormatTimeMbt)->Arg(1)->Arg(1000);

void BM_FormatTimeSmpte30Drop(benchmark::State& state) { FormatTimes(state, kFormatSmpte30Drop); }
BENCHMARK(BM_FormatTimeSmpte30Drop)->Arg(1)->Arg(1000);

}  // namespace
}  // namespace melo
