// How exactly note-ons played through the card and the driver reach JACK: a
// dense passage at 192 ticks per quarter note and 250 beats per minute (one
// tick every 1.25 ms) is answered, item by item, to the data requests of
// three play tracks by a minimal host in the driver's request callback; the
// real-time card (its own thread on CLOCK_MONOTONIC, real-time priority when
// the system grants it) plays it on the JACK back end, each track on its own
// port. A private jackd (dummy driver, 48 kHz, 256-frame periods) runs the
// back end, and one jack_midi_dump, connected to the three ports, records
// the frame of every event. The timing error of a note-on is how far its
// frame lies from the ideal schedule: frames against due times are fitted
// with the server's rate (least squares) and a constant latency (the
// median), and the rest is the error. Reported in microseconds: mean, 99th
// percentile and maximum, with the machine idle and with every core busy,
// and with the server running without real-time scheduling (as the tests
// run it) and with it (as a musician runs it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <string>
#include <thread>
#include <vector>

#include "midi/driver.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"

extern char** environ;

namespace melo {
namespace {

constexpr int kTempo = 250;
constexpr int kTimeBase = 192;
constexpr double kTickSeconds = 60.0 / (kTempo * kTimeBase);  // 1.25 ms
constexpr uint32_t kTicks = kTimeBase * 4 * 8;                  // eight measures of 4/4
constexpr int kVoices = 3;                                      // play tracks 0-2, ports 1-3
constexpr uint8_t kDataEnd = 0xFC;
constexpr uint8_t kNothingFor240 = 0xF8;  // instead of a timing byte: 240 ticks pass

void SleepMs(int ms) {
  timespec pause{ms / 1000, long(ms % 1000) * 1'000'000};
  nanosleep(&pause, nullptr);
}

// The cores this process may run on (taskset narrows them), one busy loop
// each for "all cores busy".
int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&cores));
}

struct Message {
  uint32_t tick;  // after the lead-in
  uint8_t bytes[3];
};

// Three voices, one per play track and port, each on its own channel: 16th
// notes, four-note chords in eighths (four items due in one tick), and a
// note every 7 ticks, so that messages fall at every position within the
// server's periods.
std::vector<Message> Voice(int voice) {
  std::vector<Message> m;
  auto add = [&](uint32_t tick, uint8_t status, uint8_t key, uint8_t velocity) {
    m.push_back({tick, {status, key, velocity}});
  };
  static const uint8_t kChord[] = {48, 52, 55, 59};
  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    if (voice == 0) {
      const uint8_t key = uint8_t(60 + (tick / 48) % 12);
      if (tick % 48 == 0) add(tick, 0x90, key, 100);
      if (tick % 48 == 24) add(tick, 0x80, key, 0);
    } else if (voice == 1) {
      for (uint8_t key : kChord) {
        if (tick % 96 == 0) add(tick, 0x91, key, 80);
        if (tick % 96 == 72) add(tick, 0x81, key, 0);
      }
    } else {
      const uint8_t key = uint8_t(72 + (tick / 7) % 5);
      if (tick % 7 == 0) add(tick, 0x92, key, 90);
      if (tick % 7 == 3) add(tick, 0x82, key, 0);
    }
  }
  return m;
}

// The host: each play track's answers in order, a lead-in of 240 ticks
// first (so that the first notes are not answered at the moment play
// starts), then the data end; every other track and the conductor end at
// once. Touched only inside the handler or a command exchange.
std::vector<Message> g_voices[kVoices];
size_t g_next[9];
bool g_lead_in_given[kVoices];

void AnswerRequest(uint8_t which) {
  const int track = which == 0xF9 ? 8 : which - 0xF0;
  if (track < 0 || track >= kVoices) {
    MpuReplyTrackData(track, 0, 1, kDataEnd, 0, 0);
    return;
  }
  if (!g_lead_in_given[track]) {
    g_lead_in_given[track] = true;
    MpuReplyTrackData(track, kNothingFor240, 0, 0, 0, 0);
    return;
  }
  const std::vector<Message>& voice = g_voices[track];
  size_t& next = g_next[track];
  if (next >= voice.size()) {
    MpuReplyTrackData(track, 0, 1, kDataEnd, 0, 0);
    return;
  }
  const uint32_t previous = next == 0 ? 0 : voice[next - 1].tick;
  const Message& m = voice[next++];
  MpuReplyTrackData(track, uint8_t(m.tick - previous), 3, m.bytes[0], m.bytes[1], m.bytes[2]);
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

// Polls about every 20 ms for at most `seconds`.
template <class Test>
bool PollFor(int seconds, Test test) {
  for (int tries = 0; tries < seconds * 50; ++tries) {
    if (test()) return true;
    SleepMs(20);
  }
  return test();
}

// jack_midi_dump closes its client on SIGINT (killed otherwise, it can make
// the server die of SIGPIPE at its own stop, which then never gives back
// its slot among the servers a user may run); jackd stops on SIGTERM.
void Stop(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  int status = 0;
  if (!PollFor(5, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A private jackd, the back end, the card on it and the driver on the
// card, and one jack_midi_dump on "Melodeck out 1" to "3".
struct Rig {
  pid_t jackd = -1, dump = -1;
  std::string dir, dump_path;
  MidiBackend* backend = nullptr;
  bool card = false;
  std::string error;

  bool Start(bool real_time_server) {
    char pattern[] = "/tmp/melo-card-bench-XXXXXX";
    if (!mkdtemp(pattern)) return Fail("no temporary directory");
    dir = pattern;
    dump_path = dir + "/dump.txt";
    setenv("JACK_DEFAULT_SERVER", ("melo-card-bench-" + std::to_string(getpid())).c_str(), 1);
    std::vector<std::string> command = {"jackd", real_time_server ? "--realtime" : "--no-realtime"};
    for (const char* a : {"-d", "dummy", "-r", "48000", "-p", "256"}) command.push_back(a);
    jackd = Spawn(command, dir + "/jackd.txt");
    if (jackd <= 0) return Fail("jackd did not start");
    if (!PollFor(10, [] { return RunQuietly({"jack_lsp"}); })) return Fail("jackd did not answer jack_lsp");
    dump = Spawn({"jack_midi_dump", "-a", "benchdump"}, dump_path);
    std::string notice;
    backend = OpenMidiBackend("jack", &notice);
    if (!backend) return Fail("the JACK back end did not open: " + notice);
    for (int port = 1; port <= kVoices; ++port) {
      const std::string from = "Melodeck:Melodeck out " + std::to_string(port);
      if (!PollFor(10, [&] { return RunQuietly({"jack_connect", from, "benchdump:input"}); }))
        return Fail(from + " could not be connected to jack_midi_dump");
    }
    if (!StartMidiCard(backend)) return Fail("the card's thread did not start");
    card = true;
    const MpuCallbacks callbacks = {AnswerRequest, nullptr, nullptr, nullptr, nullptr, nullptr};
    MpuInit(&EmulatedCardPorts(), 2, 0x330, callbacks);
    if (!MpuReset()) return Fail("the card did not answer the reset");
    if (MpuPortCount() < kVoices) return Fail("fewer than three ports");
    if (!MpuSetTempo(kTempo) || !MpuSetTimeBase(kTimeBase)) return Fail("tempo or time base refused");
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StopAll() {
    if (card) {
      MpuShutdown();
      StopMidiCard();
    }
    card = false;
    if (backend) backend->close(backend->self);
    backend = nullptr;
    Stop(dump, SIGINT);
    Stop(jackd, SIGTERM);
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
  const size_t n = due_s.size();
  e.notes = n;
  if (n < 2) return e;
  double mt = 0, mf = 0;
  for (size_t i = 0; i < n; ++i) mt += due_s[i], mf += frames[i];
  mt /= double(n);
  mf /= double(n);
  double stf = 0, stt = 0;
  for (size_t i = 0; i < n; ++i) {
    stf += (due_s[i] - mt) * (frames[i] - mf);
    stt += (due_s[i] - mt) * (due_s[i] - mt);
  }
  const double rate = stf / stt;
  std::vector<double> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = frames[i] - rate * due_s[i];
  std::vector<double> sorted = offsets;
  std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
  const double latency = sorted[n / 2];
  std::vector<double> errors(n);
  for (size_t i = 0; i < n; ++i) errors[i] = std::fabs(offsets[i] - latency) / rate * 1e6;
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double x : errors) sum += x;
  e.mean_us = sum / double(n);
  e.p99_us = errors[size_t(std::ceil(0.99 * double(n))) - 1];
  e.max_us = errors.back();
  e.rate = rate;
  return e;
}

struct Captured {
  unsigned long long frame;
  unsigned bytes[3];
};

// jack_midi_dump -a: "FRAME: 90 3c 64 note on ...". The channel messages
// of each voice (its channel), in order; MIDI clock, Start and Stop left out.
std::vector<Captured> CapturedVoice(const std::vector<std::string>& lines, int voice) {
  std::vector<Captured> out;
  for (const std::string& line : lines) {
    Captured c{};
    if (std::sscanf(line.c_str(), " %llu: %x %x %x", &c.frame, &c.bytes[0], &c.bytes[1], &c.bytes[2]) != 4) continue;
    if (c.bytes[0] < 0xF0 && int(c.bytes[0] & 0x0F) == voice) out.push_back(c);
  }
  return out;
}

size_t MessagesOfPassage() {
  size_t n = 0;
  for (const std::vector<Message>& v : g_voices) n += v.size();
  return n;
}

void BM_CardNoteOnTiming(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  for (int v = 0; v < kVoices; ++v) g_voices[v] = Voice(v);
  Rig rig;
  if (!rig.Start(state.range(1) != 0)) {
    state.SkipWithError(rig.error.c_str());
    rig.StopAll();
    return;
  }
  const size_t expected = MessagesOfPassage();
  for (auto _ : state) {
    std::fill(std::begin(g_next), std::end(g_next), size_t{0});
    std::fill(std::begin(g_lead_in_given), std::end(g_lead_in_given), false);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (busy)
      for (int i = 0; i < UsableCores(); ++i)
        load.emplace_back([&stop] {
          volatile uint64_t x = 0;
          while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    MpuClearAllEnd();
    MpuPrepareStart(0);
    MpuStartPlay(0);
    const bool ended = PollFor(30, [] { return MpuAllEnd() != 0; });
    MpuStopPlay();
    auto channel_lines = [&] {
      size_t n = 0;
      for (int v = 0; v < kVoices; ++v) n += CapturedVoice(Lines(rig.dump_path), v).size();
      return n;
    };
    PollFor(10, [&] { return channel_lines() >= expected; });
    stop = true;
    for (std::thread& t : load) t.join();

    const std::vector<std::string> lines = Lines(rig.dump_path);
    std::vector<double> due_s, frames;
    size_t wrong = 0, lost = 0;
    for (int v = 0; v < kVoices; ++v) {
      const std::vector<Captured> got = CapturedVoice(lines, v);
      const std::vector<Message>& want = g_voices[v];
      lost += want.size() - std::min(want.size(), got.size());
      for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        const Message& m = want[i];
        const Captured& c = got[i];
        if (c.bytes[0] != m.bytes[0] || c.bytes[1] != m.bytes[1] || c.bytes[2] != m.bytes[2]) {
          ++wrong;
          continue;
        }
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0) {
          due_s.push_back(m.tick * kTickSeconds);
          frames.push_back(double(c.frame));
        }
      }
    }
    const Errors e = Measure(due_s, frames);
    state.counters["mean_us"] = e.mean_us;
    state.counters["p99_us"] = e.p99_us;
    state.counters["max_us"] = e.max_us;
    state.counters["note_ons"] = double(e.notes);
    state.counters["lost_or_wrong"] = double(lost + wrong);
    state.counters["all_ended"] = ended ? 1 : 0;
    state.counters["frames_per_s"] = e.rate;
    state.counters["realtime_card"] = MidiCardHasRealTimePriority() ? 1 : 0;
  }
  rig.StopAll();
}
BENCHMARK(BM_CardNoteOnTiming)
    ->ArgNames({"all_cores_busy", "realtime_server"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
