// What the built-in synthesizer costs while it plays nothing, live through a
// private PulseAudio server's null sink, for FluidSynth's own default
// buffer (64 x 16 frames) and for the program's: the process's CPU time as
// a percentage of one core, and its threads' wake-ups (voluntary context
// switches) per second, over three idle seconds after half a second to
// settle. The server's own cost is not counted.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/midibackend.h"
#include "support/pulse_server.h"

namespace melo {
namespace {

uint64_t ProcessCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_usec) * 1000u; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Voluntary context switches of every thread of this process so far.
uint64_t WakeUps() {
  uint64_t total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
    std::string key;
    uint64_t value;
    while (status >> key)
      if (key == "voluntary_ctxt_switches:" && status >> value) total += value;
  }
  closedir(tasks);
  return total;
}

void SleepMs(int ms) {
  timespec pause{ms / 1000, long(ms % 1000) * 1'000'000};
  nanosleep(&pause, nullptr);
}

void SynthIdle(benchmark::State& state, const char* buffer) {
  char dir[] = "/tmp/melo-synth-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  testing::PulseServer pulse;
  std::string why;
  if (!pulse.Start(dir, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  setenv("MELOAUDIOBUF", buffer, 1);
  for (auto _ : state) {
    std::string notice;
    MidiBackend* synth = OpenSynthBackend(SynthOptions{}, &notice, nullptr);
    if (!synth) {
      state.SkipWithError(notice.c_str());
      break;
    }
    SleepMs(500);
    uint64_t cpu = ProcessCpuNs(), wakes = WakeUps();
    SleepMs(3000);
    state.counters["idle_cpu_percent"] = double(ProcessCpuNs() - cpu) / 3e9 * 100;
    state.counters["wakeups_per_s"] = double(WakeUps() - wakes) / 3;
    synth->close(synth->self);
  }
  unsetenv("MELOAUDIOBUF");
  pulse.Stop();
  std::system((std::string("rm -rf ") + dir).c_str());
}

BENCHMARK_CAPTURE(SynthIdle, fluidsynth_default_64x16, "64x16")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SynthIdle, 512x8, "512x8")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SynthIdle, default_1024x8, "1024x8")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace melo
