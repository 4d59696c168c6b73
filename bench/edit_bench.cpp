// Costs of the clipboard commands on a large song: Copy and Paste of
// 100,000 events over 16 tracks, and a Cut of the whole song through the
// event filter (every event tested, half of them taken).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "edit/criteria.h"
#include "edit/cutpaste.h"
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
constexpr uint32_t kEventsPerTrack = 6250;  // 100,000 over 16 tracks
constexpr uint32_t kStep = 30;              // a sixteenth at 120 ticks per quarter

// A fresh heap and song: 16 selected tracks of notes and controllers
// alternating, kStep ticks apart; the whole song is From..Thru.
bool FreshSong() {
  // What the last song left in its heap goes before the heap does.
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
      e[i] = i % 2 ? MakeEvent(i * kStep, 0xB0 | channel, 7, 100) : MakeEvent(i * kStep, 0x90 | channel, 60, 100, 20);
    }
    SelectTrack(t, true);
  }
  g_song.from = 0;
  g_song.thru = kEventsPerTrack * kStep;
  return true;
}

void BM_CopyOneHundredThousandEvents(benchmark::State& state) {
  if (!FreshSong()) state.SkipWithError("no song");
  for (auto _ : state) {
    CopyRange(g_song.from, g_song.thru, EdgeKind::kJagged, nullptr);
    benchmark::DoNotOptimize(g_song.clipboard[0].count);
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_CopyOneHundredThousandEvents)->Unit(benchmark::kMillisecond);

// The clipboard of a whole-song copy pasted once after the song's end, with
// the undo copies of the 16 tracks; the paste is taken back between runs.
void BM_PasteOneHundredThousandEvents(benchmark::State& state) {
  if (!FreshSong()) state.SkipWithError("no song");
  CopyRange(g_song.from, g_song.thru, EdgeKind::kJagged, nullptr);
  for (auto _ : state) {
    PasteClipboard(g_song.thru + kStep, 1, false, PasteHole::kNone, -1);
    state.PauseTiming();
    if (g_song.tracks[0].events.count != 2 * kEventsPerTrack) state.SkipWithError("paste incomplete");
    UndoCommand();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_PasteOneHundredThousandEvents)->Unit(benchmark::kMillisecond);

// Every event through the filter (meter lookup included); the notes go.
void BM_CutTheWholeSongWithAFilter(benchmark::State& state) {
  EventFilter notes;
  for (auto _ : state) {
    state.PauseTiming();
    if (!FreshSong()) state.SkipWithError("no song");
    ResetEventFilter(notes);
    notes.kinds = kFilterNotes;
    state.ResumeTiming();
    CutRange(g_song.from, g_song.thru, CutHole::kUseFilter, EdgeKind::kSharp, &notes);
    state.PauseTiming();
    if (g_song.clipboard[0].count != kEventsPerTrack / 2) state.SkipWithError("wrong cut");
    ClearUndo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kEventsPerTrack);
}
BENCHMARK(BM_CutTheWholeSongWithAFilter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
