// How exactly note-ons reach a JACK port: a dense passage at 192 ticks per
// quarter note and 250 beats per minute (one tick every 1.25 ms) is handed
// to the JACK back end tick by tick, each message at its due time, the way
// the card's thread does it (absolute-deadline sleeps on CLOCK_MONOTONIC,
// real-time priority when the system grants it). A private jackd (dummy
// driver, 48 kHz, 256-frame periods) runs the back end, and jack_midi_dump
// records the frame of every event. The timing error of a note-on is how
// far its frame lies from the ideal schedule: frames against due times are
// fitted with the server's rate (least squares) and a constant latency (the
// median), and the rest is the error. Reported in microseconds: mean, 99th
// percentile and maximum, with the machine idle and with every core busy,
// and with the server running without real-time scheduling (as the tests
// run it) and with it (as a musician runs it).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/jack_capture.h"
#include "platform/clock.h"
#include "platform/midicard.h"

namespace melo {
namespace {

constexpr uint64_t kTickNs = 1'250'000;  // 60 s / (250 beats * 192 ticks)
constexpr uint32_t kTicks = 192 * 4 * 2;  // two measures of 4/4

uint64_t Now() { return melo::ClockNanoseconds(); }  // CLOCK_MONOTONIC

void SleepUntil(uint64_t ns) {
  timespec t{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

struct Message {
  uint32_t tick;
  uint8_t bytes[3];
};

// Three voices on port 1: 32nd notes on channel 1, four-note chords in
// sixteenths on channel 2, and a note every 7 ticks on channel 3, so that
// messages fall at every position within the server's periods.
std::vector<Message> DensePassage() {
  std::vector<Message> messages;
  auto add = [&](uint32_t tick, uint8_t status, uint8_t key, uint8_t velocity) {
    messages.push_back({tick, {status, key, velocity}});
  };
  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    uint8_t melody = static_cast<uint8_t>(60 + (tick / 24) % 12);
    if (tick % 24 == 0) add(tick, 0x90, melody, 100);
    if (tick % 24 == 12) add(tick, 0x80, melody, 0);
    static const uint8_t kChord[] = {48, 52, 55, 59};
    for (uint8_t key : kChord) {
      if (tick % 48 == 0) add(tick, 0x91, key, 80);
      if (tick % 48 == 36) add(tick, 0x81, key, 0);
    }
    uint8_t high = static_cast<uint8_t>(72 + (tick / 7) % 5);
    if (tick % 7 == 0) add(tick, 0x92, high, 90);
    if (tick % 7 == 3) add(tick, 0x82, static_cast<uint8_t>(72 + (tick / 7) % 5), 0);
  }
  return messages;
}

// A private jackd, a jack_midi_dump on "Melodeck out 1", the back end.
struct Rig {
  bench::JackCapture capture;
  MidiBackend* backend = nullptr;
  std::string error;

  // The tests' server runs without real-time scheduling; a musician's has it.
  bool Start(bool real_time_server) {
    if (!capture.Start("bench", real_time_server, 256, "benchdump")) return Fail(capture.error());
    std::string notice;
    backend = OpenMidiBackend("jack", &notice);
    if (!backend) return Fail("the JACK back end did not open: " + notice);
    if (!capture.ConnectToDump("Melodeck:Melodeck out 1")) return Fail(capture.error());
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StopAll() {
    if (backend) backend->close(backend->self);
    backend = nullptr;
    if (!capture.Stop()) std::fprintf(stderr, "jackd did not end cleanly\n");
  }
};

bool AskRealTime() {
  sched_param p{};
  p.sched_priority = 80;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

void BM_JackNoteOnTiming(benchmark::State& state) {
  bool busy = state.range(0) != 0;
  Rig rig;
  if (!rig.Start(state.range(1) != 0)) {
    state.SkipWithError(rig.error.c_str());
    rig.StopAll();
    return;
  }
  std::vector<Message> passage = DensePassage();
  for (auto _ : state) {
    bench::BusyCores load(busy);
    uint64_t start = Now() + 300'000'000;
    bool real_time = false;
    std::thread sender([&] {
      real_time = AskRealTime();
      for (const Message& m : passage) {
        uint64_t due = start + m.tick * kTickNs;
        SleepUntil(due);
        rig.backend->send(rig.backend->self, 0, m.bytes, 3, due);
      }
    });
    sender.join();
    bool all = bench::PollFor(3, [&] { return rig.capture.DumpLines().size() >= passage.size(); });
    load.Stop();

    // jack_midi_dump -a: "FRAME: 90 3c 64 note on ...".
    std::vector<std::string> lines = rig.capture.DumpLines();
    std::vector<double> due_s, frames;
    size_t mismatched = 0;
    for (size_t i = 0; i < passage.size() && i < lines.size(); ++i) {
      unsigned long long frame = 0;
      unsigned b0 = 0, b1 = 0, b2 = 0;
      if (std::sscanf(lines[i].c_str(), " %llu: %x %x %x", &frame, &b0, &b1, &b2) != 4 ||
          b0 != passage[i].bytes[0] || b1 != passage[i].bytes[1] || b2 != passage[i].bytes[2]) {
        ++mismatched;
        continue;
      }
      if ((b0 & 0xF0) == 0x90 && b2 != 0) {
        due_s.push_back(static_cast<double>(passage[i].tick * kTickNs) / 1e9);
        frames.push_back(static_cast<double>(frame));
      }
    }
    bench::TimingErrors e = bench::MeasureTimingErrors(due_s, frames);
    state.counters["mean_us"] = e.mean_us;
    state.counters["p99_us"] = e.p99_us;
    state.counters["max_us"] = e.max_us;
    state.counters["note_ons"] = static_cast<double>(e.notes);
    state.counters["lost_or_wrong"] =
        static_cast<double>(mismatched + (all ? 0 : passage.size() - std::min(passage.size(), lines.size())));
    state.counters["frames_per_s"] = e.rate;
    state.counters["realtime_sender"] = real_time ? 1 : 0;
  }
  rig.StopAll();
}
BENCHMARK(BM_JackNoteOnTiming)
    ->ArgNames({"all_cores_busy", "realtime_server"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
