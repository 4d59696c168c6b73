// What the program costs the processor while it plays and while it waits:
// the dense song (256 tracks, 100,000 events in chords of 32 long notes) is
// played in real time through the emulated card on its own thread, the
// driver and the playback engine, with the main thread in the input wait
// of the main loop (the main loop's own idle work and wait times, on a
// terminal that blocks in poll() as the real one does and never has a
// key), as the sequencer does; then the same wait with nothing playing.
// Reported per case: the process's CPU time, the wall time, their ratio in
// percent, the messages sent, and for each thread (the main loop's, the
// card's, any other) its share of a core and its wake-ups a second (context
// switches, from /proc/self/task/*/schedstat and status).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver.h"
#include "midi/playback.h"
#include "platform/midicard.h"
#include "platform/process.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

std::atomic<uint64_t> g_sent{0};

void CountSend(void*, int, const uint8_t*, size_t, uint64_t) { g_sent.fetch_add(1, std::memory_order_relaxed); }

MidiBackend g_backend = {"bench", 1, nullptr, CountSend, nullptr, nullptr, nullptr};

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

// A terminal that shows nothing and never has a key: its poll blocks in
// poll() as the real terminal's does, on a pipe nobody writes and the
// signal wake-up, for the timeout the main loop gives it.
int g_silent[2] = {-1, -1};
InputEvent SilentPoll(int timeout_ms) {
  pollfd wait[2] = {{g_silent[0], POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  ::poll(wait, wait[1].fd >= 0 ? 2 : 1, timeout_ms);
  return {InputKind::kNone, 0, {}};
}
const TerminalDriver kSilentTerminal = {
    [](int, int) { return true; },  []() {}, [](const Cell*, int, int) {}, []() {}, [](int, int, bool, bool) {},
    SilentPoll,                     []() {}, []() { return TerminalSize{25, 80}; }};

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
  if (::pipe(g_silent) != 0 || !InitialiseScreen(&kSilentTerminal, 25)) return false;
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

// The main loop's wait, with its own idle work (the transport check, the
// wait it allows), until `done`; a timer thread stands in for the key that
// ends it (the key-available hook is asked after every wake-up).
bool (*g_done)() = nullptr;
void WaitInTheMainLoop(bool (*done)()) {
  g_done = done;
  SetIdleHook([] {
    TransportCheck();
    IdleDueIn(TransportCheckDueMs());  // the main loop's wait, auto-save off
  });
  SetKeyAvailableHook([] { return g_done(); });
  SetReadKeyHook([] { return int('x'); });
  WaitForEvent();
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  SetIdleHook(nullptr);
}

// Each thread's run time (ns) and context switches, by name.
struct ThreadUse {
  uint64_t run_ns = 0;
  uint64_t switches = 0;
};
std::map<std::string, ThreadUse> ThreadUses() {
  std::map<std::string, ThreadUse> uses;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return uses;
  const int main_tid = int(getpid());
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (std::atoi(entry->d_name) == main_tid) name = "main";
    if (name != "main" && name != "melo-card") name = "other";
    ThreadUse& use = uses[name];
    uint64_t run_ns = 0;
    std::ifstream(dir + "/schedstat") >> run_ns;
    use.run_ns += run_ns;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      unsigned long long n = 0;
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %llu", &n) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %llu", &n) == 1)
        use.switches += n;
    }
  }
  closedir(tasks);
  return uses;
}

struct Measure {
  uint64_t sent, cpu, wall;
  std::map<std::string, ThreadUse> threads;
  Measure() : sent(g_sent.load()), cpu(ProcessCpuNs()), wall(ClockNanoseconds()), threads(ThreadUses()) {}
};

void Report(benchmark::State& state, const Measure& before) {
  const Measure after;
  const double wall = double(after.wall - before.wall);
  state.SetIterationTime(wall / 1e9);
  state.counters["cpu_ms"] = double(after.cpu - before.cpu) / 1e6;
  state.counters["wall_ms"] = wall / 1e6;
  state.counters["cpu_percent"] = 100.0 * double(after.cpu - before.cpu) / wall;
  state.counters["messages"] = double(after.sent - before.sent);
  for (const auto& [name, use] : after.threads) {
    const auto was = before.threads.find(name);
    const ThreadUse old = was == before.threads.end() ? ThreadUse{} : was->second;
    state.counters[name + "_cpu_percent"] = 100.0 * double(use.run_ns - old.run_ns) / wall;
    state.counters[name + "_wakeups_per_s"] = double(use.switches - old.switches) / (wall / 1e9);
  }
}

void BM_PlayingTheDenseSong(benchmark::State& state) {
  if (!StartCard()) {
    state.SkipWithError("no card or no room for the song");
    return;
  }
  for (auto _ : state) {
    SetNowMarker(0);
    const Measure before;
    if (!PlayFromNow()) {
      state.SkipWithError("playing did not start");
      return;
    }
    WaitInTheMainLoop([] { return !g_song.playing; });
    Report(state, before);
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
    const Measure before;
    g_idle_until = before.wall + 3'000'000'000u;
    // The key that ends the wait: a signal wakes the wait, as SIGWINCH
    // would, and the key-available hook then says yes.
    std::thread key([] {
      const timespec until{time_t(g_idle_until / 1'000'000'000u), long(g_idle_until % 1'000'000'000u)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
      }
      WakeOnSignal();
    });
    WaitInTheMainLoop([] { return ClockNanoseconds() >= g_idle_until; });
    key.join();
    Report(state, before);
  }
}
BENCHMARK(BM_IdleInTheMainLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
