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
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/midicard.h"

extern char** environ;

namespace melo {
namespace {

constexpr uint64_t kTickNs = 1'250'000;  // 60 s / (250 beats * 192 ticks)
constexpr uint32_t kTicks = 192 * 4 * 8;  // eight measures of 4/4

uint64_t Now() { return melo::ClockNanoseconds(); }  // CLOCK_MONOTONIC

void SleepUntil(uint64_t ns) {
  timespec t{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

void SleepMs(int ms) { SleepUntil(Now() + static_cast<uint64_t>(ms) * 1'000'000); }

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

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunQuietly(const std::vector<std::string>& arguments) {
  pid_t pid = Spawn(arguments, "/dev/null");
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Polls about every 20 ms for at most `seconds`.
template <class Test>
bool PollFor(int seconds, Test test) {
  for (int tries = 0; tries < seconds * 50; ++tries) {
    if (test()) return true;
    SleepMs(20);
  }
  return false;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A private jackd, a jack_midi_dump on "Melodeck out 1", the back end.
struct Rig {
  pid_t jackd = -1, dump = -1;
  std::string dir, dump_path;
  MidiBackend* backend = nullptr;
  std::string error;

  // The tests' server runs without real-time scheduling; a musician's has it.
  bool Start(bool real_time_server) {
    char pattern[] = "/tmp/melo-jack-bench-XXXXXX";
    if (!mkdtemp(pattern)) return Fail("no temporary directory");
    dir = pattern;
    dump_path = dir + "/dump.txt";
    setenv("JACK_DEFAULT_SERVER", ("melo-bench-" + std::to_string(getpid())).c_str(), 1);
    std::vector<std::string> command = {"jackd", real_time_server ? "--realtime" : "--no-realtime"};
    for (const char* a : {"-d", "dummy", "-r", "48000", "-p", "256"}) command.push_back(a);
    jackd = Spawn(command, dir + "/jackd.txt");
    if (jackd <= 0) return Fail("jackd did not start");
    if (!PollFor(10, [] { return RunQuietly({"jack_lsp"}); })) return Fail("jackd did not answer jack_lsp");
    dump = Spawn({"jack_midi_dump", "-a", "benchdump"}, dump_path);
    std::string notice;
    backend = OpenMidiBackend("jack", &notice);
    if (!backend) return Fail("the JACK back end did not open: " + notice);
    auto connected = [] { return RunQuietly({"jack_connect", "Melodeck:Melodeck out 1", "benchdump:input"}); };
    if (!PollFor(10, connected)) return Fail("Melodeck out 1 could not be connected to jack_midi_dump");
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StopAll() {
    if (backend) backend->close(backend->self);
    backend = nullptr;
    Stop(dump);
    Stop(jackd);
    if (!dir.empty()) {
      std::remove(dump_path.c_str());
      std::remove((dir + "/jackd.txt").c_str());
      rmdir(dir.c_str());
    }
  }
};

struct Errors {
  double mean_us = 0, p99_us = 0, max_us = 0, rate = 0;
  size_t notes = 0;
};

// Note-ons only: frames against due times, the rate by least squares, the
// latency as the median of what is left, the error as the distance.
Errors Measure(const std::vector<double>& due_s, const std::vector<double>& frames) {
  Errors e;
  size_t n = due_s.size();
  e.notes = n;
  if (n < 2) return e;
  double mt = 0, mf = 0;
  for (size_t i = 0; i < n; ++i) mt += due_s[i], mf += frames[i];
  mt /= static_cast<double>(n);
  mf /= static_cast<double>(n);
  double stf = 0, stt = 0;
  for (size_t i = 0; i < n; ++i) {
    stf += (due_s[i] - mt) * (frames[i] - mf);
    stt += (due_s[i] - mt) * (due_s[i] - mt);
  }
  double rate = stf / stt;
  std::vector<double> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = frames[i] - rate * due_s[i];
  std::vector<double> sorted = offsets;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(n / 2), sorted.end());
  double latency = sorted[n / 2];
  std::vector<double> errors(n);
  for (size_t i = 0; i < n; ++i) errors[i] = std::fabs(offsets[i] - latency) / rate * 1e6;
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double x : errors) sum += x;
  e.mean_us = sum / static_cast<double>(n);
  e.p99_us = errors[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
  e.max_us = errors.back();
  e.rate = rate;
  return e;
}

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
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (busy)
      for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&stop] {
          volatile uint64_t x = 0;
          while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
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
    bool all = PollFor(10, [&] { return Lines(rig.dump_path).size() >= passage.size(); });
    stop = true;
    for (std::thread& t : load) t.join();

    // jack_midi_dump -a: "FRAME: 90 3c 64 note on ...".
    std::vector<std::string> lines = Lines(rig.dump_path);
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
    Errors e = Measure(due_s, frames);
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
