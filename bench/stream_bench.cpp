// Costs of the stream operations that run on whole songs: appending events
// one by one (typing, recording), merging (paste, undo) and searching by time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "song/heapmem.h"
#include "song/stream.h"

namespace melo {
namespace {

void FreshHeap(uint32_t paragraphs) {
  HeapSetDosMemory(paragraphs);
  HeapCreate(16, kNoMaximum, 0);
}

// `n` events at times first, first + step, ...
Stream MakeStream(uint32_t n, uint32_t first, uint32_t step) {
  Stream s;
  Event* e = AllocStream(s, n);
  if (e == nullptr) return s;
  for (uint32_t i = 0; i < n; ++i) e[i] = MakeEvent(first + i * step, 0x90, 60, 100, 120);
  return s;
}

// Appends range(0) events one at a time; reported per event, so that short
// and long streams compare directly.
void BM_InsertEventAtEnd(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  FreshHeap(kDefaultDosParagraphs);
  for (auto _ : state) {
    Stream s;
    for (uint32_t i = 0; i < n; ++i) {
      if (!InsertEvent(s, s.count, MakeEvent(i, 0x90, 60, 100, 120))) state.SkipWithError("insert failed");
    }
    benchmark::DoNotOptimize(s.count);
    state.PauseTiming();
    FreeStream(s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertEventAtEnd)->Arg(1000)->Arg(65535)->Unit(benchmark::kMicrosecond);

// Both sources consumed, counts adding up to range(0) + range(1). With
// range(2) = 1 the heap's free memory is smaller than the two streams
// together, so the merge only works by growing a source's own block.
void BM_MergeStreamsConsumed(benchmark::State& state) {
  const uint32_t na = uint32_t(state.range(0)), nb = uint32_t(state.range(1));
  const bool tight = state.range(2) != 0;
  // Tight: the streams plus room for the smaller one again and a little.
  const uint32_t paragraphs =
      tight ? (na + nb + (na < nb ? na : nb)) * 8 / kParagraphBytes + 64 : kDefaultDosParagraphs;
  // The large heap is made once, so that its pages are not first touched
  // inside the timing; the small one is made anew for every merge.
  if (!tight) FreshHeap(paragraphs);
  for (auto _ : state) {
    state.PauseTiming();
    if (tight) FreshHeap(paragraphs);
    Stream a = MakeStream(na, 0, 3);
    Stream b = MakeStream(nb, 1, 2);
    if (a.count != na || b.count != nb) {
      state.SkipWithError("setup failed");
      break;
    }
    if (tight && HeapFreeTotal() >= (na + nb) * 8) {
      state.SkipWithError("heap not tight");
      break;
    }
    Stream d;
    state.ResumeTiming();
    const bool ok = MergeStreams(d, a, true, b, true, 5);
    benchmark::DoNotOptimize(d.count);
    state.PauseTiming();
    FreeStream(a);
    FreeStream(b);
    FreeStream(d);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("merge failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (na + nb));
  state.SetLabel(tight ? "tight memory" : "ample memory");
}
// The set-up outside the timing (two streams, a heap) costs up to ten times
// the merge: a shorter timed total keeps each case to a few seconds.
BENCHMARK(BM_MergeStreamsConsumed)
    ->Args({32768, 32767, 0})
    ->Args({32768, 32767, 1})
    ->Args({60000, 5535, 1})
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);

// Two full streams: the merge is refused before any work, and the sources
// stay as they were, so they are made once (made anew for every refusal,
// they would take the whole run).
void BM_MergeStreamsOverTheLimit(benchmark::State& state) {
  FreshHeap(kDefaultDosParagraphs);
  Stream a = MakeStream(kMaxStreamEvents, 0, 3);
  Stream b = MakeStream(kMaxStreamEvents, 1, 2);
  const bool made = a.count == kMaxStreamEvents && b.count == kMaxStreamEvents;
  if (!made) state.SkipWithError("setup failed");
  for (auto _ : state) {
    Stream d;
    if (MergeStreams(d, a, true, b, true, 5)) {
      state.SkipWithError("merge over the limit succeeded");
      break;
    }
    benchmark::DoNotOptimize(d.count);
  }
  if (made && (a.count != kMaxStreamEvents || b.count != kMaxStreamEvents))
    state.SkipWithError("a refused merge changed a source");
  FreeStream(a);
  FreeStream(b);
  state.SetLabel("rejected");
}
BENCHMARK(BM_MergeStreamsOverTheLimit);

// Neither source consumed: a new block for the result.
void BM_MergeStreamsCopied(benchmark::State& state) {
  FreshHeap(kDefaultDosParagraphs);
  Stream a = MakeStream(32768, 0, 3);
  Stream b = MakeStream(32767, 1, 2);
  for (auto _ : state) {
    Stream d;
    if (!MergeStreams(d, a, false, b, false, 5)) state.SkipWithError("merge failed");
    state.PauseTiming();
    FreeStream(d);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMaxStreamEvents);
}
BENCHMARK(BM_MergeStreamsCopied)->Unit(benchmark::kMicrosecond);

void BM_FindTime(benchmark::State& state) {
  FreshHeap(kDefaultDosParagraphs);
  // Pairs of equal times, so the search must find the first of a run.
  Stream s;
  Event* e = AllocStream(s, kMaxStreamEvents);
  for (uint32_t i = 0; i < kMaxStreamEvents; ++i) e[i] = MakeEvent(i / 2 * 7, 0x90, 60, 100, 120);
  const uint32_t last = EventTime(e[kMaxStreamEvents - 1]);
  uint32_t tick = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindTime(s, tick));
    tick = (tick + 7919) % (last + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindTime);

}  // namespace
}  // namespace melo
