// Costs of the transforms on the largest song they meet: Quantize,
// Transpose (plain and with harmonic math) and Replace over 16 full tracks
// of 65,535 events, each with the undo copies of the 16 tracks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "edit/criteria.h"
#include "edit/search.h"
#include "edit/transform.h"
#include "edit/undo.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {
namespace {

constexpr int kTracks = 16;
constexpr uint32_t kEventsPerTrack = kMaxStreamEvents;
constexpr uint32_t kStep = 17;  // off the grid, so that quantizing moves events

// A fresh heap and song: 16 selected tracks of notes and controllers
// alternating, kStep ticks apart; the whole song is From..Thru.
bool FreshSong() {
  ClearUndo();
  EmptyClipboard();
  ClearTrackTable();
  FreeMeterMap(g_meter);
  FreeTempoMap(g_tempo);
  HeapSetDosMemory(kDefaultDosParagraphs);
  if (!HeapCreate(16, kNoMaximum, 0) || !StoreTimeBase(120)) return false;
  g_meter = MeterMap{};
  g_tempo = TempoMap{};
  if (!ResetMeterMap(g_meter, false) || !ResetTempoMap(g_tempo, false)) return false;
  InitialiseUndo();
  for (int t = 0; t < kTracks; ++t) {
    Event* e = AllocStream(g_song.tracks[t].events, kEventsPerTrack);
    if (e == nullptr) return false;
    for (uint32_t i = 0; i < kEventsPerTrack; ++i) {
      const uint8_t channel = static_cast<uint8_t>(t & 15);
      e[i] = i % 2 ? MakeEvent(i * kStep, 0xB0 | channel, 7, 100)
                   : MakeEvent(i * kStep, 0x90 | channel, static_cast<uint8_t>(36 + i % 48), 100, 25);
    }
    SelectTrack(t, true);
  }
  g_song.from = 0;
  g_song.thru = kEventsPerTrack * kStep;
  return true;
}

// Each run starts from the unquantized song: Undo takes the last run back
// outside the timing.
void BM_QuantizeSixteenTracksOf65535Events(benchmark::State& state) {
  if (!FreshSong()) state.SkipWithError("no song");
  const QuantizeSettings sixteenths = {NoteValueTicks(16), true, true, 100};
  for (auto _ : state) {
    QuantizeRange(g_song.from, g_song.thru, sixteenths, nullptr);
    state.PauseTiming();
    if (EventTime(StreamEvents(g_song.tracks[0].events)[2]) != 30) state.SkipWithError("not quantized");
    UndoCommand();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_QuantizeSixteenTracksOf65535Events)->Unit(benchmark::kMillisecond);

void BM_TransposeSixteenTracksOf65535Events(benchmark::State& state) {
  if (!FreshSong()) state.SkipWithError("no song");
  const bool harmonic = state.range(0) != 0;
  for (auto _ : state) {
    TransposeRange(g_song.from, g_song.thru, 7, harmonic, nullptr);
    benchmark::DoNotOptimize(StreamEvents(g_song.tracks[0].events)[0].data1);
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_TransposeSixteenTracksOf65535Events)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every event through the search criteria (meter lookup included), the
// velocities of the notes mapped onto 64..127.
void BM_ReplaceSixteenTracksOf65535Events(benchmark::State& state) {
  if (!FreshSong()) state.SkipWithError("no song");
  EventFilter search, replacement;
  ResetEventFilter(search);
  ResetEventFilter(replacement);
  replacement.ranges[kFilterNoteVelocity] = FilterRange{64, 127, 0};
  for (auto _ : state) {
    ReplaceRange(g_song.from, g_song.thru, search, replacement);
    benchmark::DoNotOptimize(StreamEvents(g_song.tracks[0].events)[0].data2);
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_ReplaceSixteenTracksOf65535Events)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
