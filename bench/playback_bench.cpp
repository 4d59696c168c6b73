// What the program costs the processor while it plays and while it waits:
// the dense song (256 tracks, 100,000 events in chords of 32 long notes) is
// played in real time through the emulated card on its own thread, the
// driver and the playback engine, with the main thread in the input wait
// of the main loop running the transport check between polls, as the
// sequencer does; then the same wait with nothing playing. Reported per
// case: the process's CPU time (all threads: the card's thread and the main
// loop), the wall time, their ratio in percent, and the messages sent.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/driver.h"
#include "midi/playback.h"
#include "platform/midicard.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "ui/input.h"

namespace melo {
namespace {

std::atomic<uint64_t> g_sent{0};

void CountSend(void*, int, const uint8_t*, size_t, uint64_t) { g_sent.fetch_add(1, std::memory_order_relaxed); }

MidiBackend g_backend = {"bench", 1, nullptr, CountSend, nullptr, nullptr};

uint64_t ClockNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

uint64_t ProcessCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_usec) * 1000u; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

bool BuildSong() {
  HeapSetDosMemory(1u << 20);  // 16 MiB
  if (!HeapCreate(64, kNoMaximum, 0) || !SetTimeBase(120, false)) return false;
  InitTrackTable();
  g_meter = MeterMap{};
  g_tempo = TempoMap{};
  if (!ResetMeterMap(g_meter, false) || !InitTempoMap(g_tempo, 250, false)) return false;
  constexpr int kChord = 32, kChords = 100000 / kChord;
  for (int t = 0; t < kTrackCount; ++t) {
    const int count = kChords / kTrackCount + (t < kChords % kTrackCount ? 1 : 0);
    Track& track = g_song.tracks[t];
    Event* e = AllocStream(track.events, uint32_t(count * kChord));
    if (!e) return false;
    for (int c = 0; c < count; ++c)
      for (int j = 0; j < kChord; ++j)
        *e++ = MakeEvent(uint32_t(c * 96 + t % 96), uint8_t(0x90 | (t % 16)), uint8_t(30 + j + t % 5),
                         uint8_t(1 + (t * 7 + j) % 127), uint16_t(400 + (t % 7) * 50 + j));
    track.flags = 0;
  }
  ComputeSongEnd();
  return true;
}

bool StartCard() {
  static bool started = false;
  if (started) return true;
  if (!BuildSong() || !StartMidiCard(&g_backend)) return false;
  const MpuCallbacks callbacks = {PlaybackRequest, nullptr, nullptr, PlaybackClock, PlaybackMeasureEnd, nullptr};
  MpuInit(&EmulatedCardPorts(), 2, 0x330, callbacks);
  MpuSetSwitch32(1);
  MpuSetSwitch31(0);
  if (!MpuReset()) return false;
  ResetTransportSettings();
  g_midi.send_song_position = false;
  StartPlaybackEngine();
  started = true;
  // The card's thread ends before the program's statics go.
  std::atexit([] {
    StopPlaying();
    MpuShutdown();
    StopMidiCard();
  });
  return true;
}

// The main loop's wait: the transport check between polls, until `done`.
bool (*g_done)() = nullptr;
void WaitInTheMainLoop(bool (*done)()) {
  g_done = done;
  SetIdleHook(TransportCheck);
  SetKeyAvailableHook([] { return g_done(); });
  SetReadKeyHook([] { return int('x'); });
  WaitForEvent();
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  SetIdleHook(nullptr);
}

void Report(benchmark::State& state, uint64_t cpu, uint64_t wall, uint64_t sent) {
  state.SetIterationTime(double(wall) / 1e9);
  state.counters["cpu_ms"] = double(cpu) / 1e6;
  state.counters["wall_ms"] = double(wall) / 1e6;
  state.counters["cpu_percent"] = 100.0 * double(cpu) / double(wall);
  state.counters["messages"] = double(sent);
}

void BM_PlayingTheDenseSong(benchmark::State& state) {
  if (!StartCard()) {
    state.SkipWithError("no card or no room for the song");
    return;
  }
  for (auto _ : state) {
    SetNowMarker(0);
    const uint64_t sent = g_sent.load(), cpu = ProcessCpuNs(), wall = ClockNanoseconds();
    if (!PlayFromNow()) {
      state.SkipWithError("playing did not start");
      return;
    }
    WaitInTheMainLoop([] { return !g_song.playing; });
    Report(state, ProcessCpuNs() - cpu, ClockNanoseconds() - wall, g_sent.load() - sent);
  }
}
BENCHMARK(BM_PlayingTheDenseSong)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

uint64_t g_idle_until = 0;

void BM_IdleInTheMainLoop(benchmark::State& state) {
  if (!StartCard()) {
    state.SkipWithError("no card");
    return;
  }
  for (auto _ : state) {
    const uint64_t sent = g_sent.load(), cpu = ProcessCpuNs(), wall = ClockNanoseconds();
    g_idle_until = wall + 3'000'000'000u;
    WaitInTheMainLoop([] { return ClockNanoseconds() >= g_idle_until; });
    Report(state, ProcessCpuNs() - cpu, ClockNanoseconds() - wall, g_sent.load() - sent);
  }
}
BENCHMARK(BM_IdleInTheMainLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
