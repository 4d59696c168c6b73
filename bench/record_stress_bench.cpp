// Recording under a flood of input: jack_player plays 10,000 MIDI messages
// a second for ten seconds (note-ons and their note-offs in turn, one every
// 4.8 frames at 48 kHz) into "Melodeck in" of the JACK back end on a private
// jackd (dummy driver, 1024-frame periods, as the tests run it); the
// real-time card records them, the driver hands the record data to live
// recording, which pairs every note-on with its note-off. Counted: the
// notes recorded against those played (each note's key and velocity must
// be the one played, in order), what the JACK back end and the card's FIFO
// dropped, and, with the machine idle, the CPU this process used while the
// flood lasted (user and system time against the wall clock, per cent of
// one core); then the same with every core busy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/jack_capture.h"
#include "bench/jack_card.h"
#include "midi/driver.h"
#include "midi/liverec.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"
#include "song/heapmem.h"
#include "song/stream.h"
#include "song/timebase.h"

namespace melo {
namespace {

constexpr int kRate = 10000;  // messages a second
constexpr int kSeconds = 10;
constexpr uint32_t kNotes = kRate * kSeconds / 2;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void EndEveryTrack(uint8_t which) {
  MpuReplyTrackData(which == 0xF9 ? 8 : which - 0xF0, 0, 1, 0xFC, 0, 0);
}

// A private jackd, jack_player on it, the back end, the card and the driver.
struct Rig {
  bench::JackCapture capture;
  FILE* player = nullptr;
  std::string player_log;
  bench::JackCard jack;
  std::string error;

  bool Start() {
    if (!capture.Start("record-bench", false, 1024, "recorddump")) return Fail(capture.error());
    char log[] = "/tmp/melodeck-player-XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return Fail("no file for the player's answers");
    close(fd);
    player_log = log;
    player = popen(("exec " JACK_PLAYER_BIN " recbench > " + player_log + " 2>&1").c_str(), "w");
    if (!player) return Fail("jack_player did not start");
    if (!bench::PollFor(10, [&] { return Says("ready") || Says("error"); }) || !Says("ready"))
      return Fail("jack_player did not open its clients");
    if (!jack.OpenBackend(error)) return false;
    if (!bench::RunQuietly({"jack_connect", "recbench:out", "Melodeck:Melodeck in"}))
      return Fail("recbench:out could not be connected to Melodeck in");
    if (!jack.StartCard({EndEveryTrack, LiveRecordByte, nullptr, nullptr, nullptr, nullptr}, error)) return false;
    return true;
  }
  bool Says(const std::string& word) {
    for (const std::string& line : bench::Lines(player_log))
      if (line.compare(0, word.size(), word) == 0) return true;
    return false;
  }
  void Tell(const std::string& line) {
    std::fputs((line + "\n").c_str(), player);
    std::fflush(player);
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StopAll() {
    jack.Stop();
    if (player) {
      Tell("quit");
      pclose(player);
    }
    player = nullptr;
    if (!player_log.empty()) std::remove(player_log.c_str());
    if (!capture.Stop()) std::fprintf(stderr, "jackd did not end cleanly\n");
  }
};

// Notes recorded in order with the keys and velocities the player plays.
uint32_t NotesAsPlayed(const Stream& take) {
  const Event* e = StreamEvents(take);
  uint32_t good = 0;
  for (uint32_t i = 0; i < take.count && good < kNotes; ++i) {
    if (e[i].status == 0x90 && e[i].data1 == 36 + good % 60 && e[i].data2 == 1 + good % 127) ++good;
  }
  return good;
}

void BM_RecordTenThousandMessagesASecond(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  HeapSetDosMemory(kDefaultDosParagraphs);
  if (!HeapCreate(4096, kNoMaximum, 0) || !SetTimeBase(120, false)) {
    state.SkipWithError("no heap");
    return;
  }
  Rig rig;
  if (!rig.Start()) {
    state.SkipWithError(rig.error.c_str());
    rig.StopAll();
    return;
  }
  double cpu_percent = 0, recorded = 0, as_played = 0, late = 0, dropped = 0;
  for (auto _ : state) {
    Stream take;
    if (!BeginLiveRecord(take, int32_t(kNotes + 1000), 0, uint8_t(MpuRunningStatus()))) {
      state.SkipWithError("no room for the take");
      break;
    }
    bench::BusyCores load(busy);
    MpuStartRecord(0);
    const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    rig.Tell("stream " + std::to_string(kRate) + " " + std::to_string(kSeconds));
    const bool played = bench::PollFor(kSeconds + 30, [&] { return rig.Says("played"); });
    const double cpu1 = CpuSeconds(), wall1 = WallSeconds();
    // What the last cycle brought reaches the card, then the data end.
    bench::PollFor(2, [] { return LiveRecordCount() >= kNotes; });
    MpuStopRecord();
    bench::PollFor(2, [] { return LiveRecordDataEnd(); });
    load.Stop();
    recorded = EndLiveRecord();
    as_played = NotesAsPlayed(take);
    FreeStream(take);
    cpu_percent = 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
    for (const std::string& line : bench::Lines(rig.player_log)) {
      unsigned n = 0;
      if (std::sscanf(line.c_str(), "played %u", &n) == 1) late = n;
    }
    dropped = double(MidiBackendDropped(rig.jack.backend));
    if (!played) state.SkipWithError("the player did not finish");
  }
  state.counters["notes_played"] = kNotes;
  state.counters["notes_recorded"] = recorded;
  state.counters["notes_as_played"] = as_played;
  state.counters["lost"] = kNotes - as_played;
  state.counters["player_late"] = late;
  state.counters["backend_dropped"] = dropped;
  // The busy loops are this process's threads too: its CPU means nothing then.
  if (!busy) state.counters["cpu_percent"] = cpu_percent;
  rig.StopAll();
}
BENCHMARK(BM_RecordTenThousandMessagesASecond)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace melo
