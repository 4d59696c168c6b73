// What a start of the sequencer costs: `melodeck --convert` of a small MIDI
// file (about 50 KB, written here) against midicsv reading the same file,
// each a whole run of the program, start-up included; and `melodeck
// --help`, which does nothing else. A program that loads libraries it does
// not need (the synthesizer's, and with it SDL, X11 and the audio
// libraries) shows here as a slower start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(char((value >> (8 * i)) & 0xFF));
}

void PutVariable(std::string* out, uint32_t value) {
  char bytes[5];
  int n = 0;
  bytes[n++] = char(value & 0x7F);
  while (value >>= 7) bytes[n++] = char(0x80 | (value & 0x7F));
  while (n) out->push_back(bytes[--n]);
}

std::string Track(const std::string& events) {
  std::string track = "MTrk";
  Put(&track, uint32_t(events.size() + 4), 4);
  return track + events + std::string("\x00\xFF\x2F\x00", 4);
}

// Format 1 at 120 ticks a beat: a tempo track and four tracks of 1,600
// notes each, about 50 KB.
std::string SmallSong() {
  std::string song = "MThd";
  Put(&song, 6, 4);
  Put(&song, 1, 2);
  Put(&song, 5, 2);
  Put(&song, 120, 2);
  song += Track(std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7));
  for (int t = 0; t < 4; ++t) {
    std::string events;
    for (int n = 0; n < 1600; ++n) {
      uint8_t key = uint8_t(36 + (n * 7 + t * 5) % 60);
      PutVariable(&events, n == 0 ? 0 : 30);
      events += char(0x90 + t);
      events += char(key);
      events += char(64 + n % 60);
      PutVariable(&events, 90);
      events += char(key);  // running status: a note-on of velocity 0 ends it
      events += char(0);
    }
    song += Track(events);
  }
  return song;
}

struct Files {
  std::string dir, midi;
};

const Files& SongFiles() {
  static Files files = [] {
    Files f;
    char dir[] = "/tmp/melo-convert-bench-XXXXXX";
    if (mkdtemp(dir)) f.dir = dir;
    f.midi = f.dir + "/SONG.MID";
    std::string song = SmallSong();
    if (FILE* out = std::fopen(f.midi.c_str(), "wb")) {
      std::fwrite(song.data(), 1, song.size(), out);
      std::fclose(out);
    }
    return f;
  }();
  return files;
}

// Runs the program to its end, its output thrown away; its exit status.
int Run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int started = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void RunEach(benchmark::State& state, const std::vector<std::string>& argv) {
  if (SongFiles().dir.empty()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  for (auto _ : state) {
    if (Run(argv) != 0) {
      state.SkipWithError((argv[0] + " failed").c_str());
      break;
    }
  }
}

void MelodeckConvert(benchmark::State& state) {
  RunEach(state, {MELODECK_BIN, "--convert", SongFiles().midi, SongFiles().dir + "/SONG.WRK"});
}
void Midicsv(benchmark::State& state) { RunEach(state, {"midicsv", SongFiles().midi, SongFiles().dir + "/song.csv"}); }
void MelodeckHelp(benchmark::State& state) { RunEach(state, {MELODECK_BIN, "--help"}); }

// Wall time: the work is the child's, which the CPU clock of this process
// does not count, so a CPU-time minimum would run for minutes.
BENCHMARK(MelodeckConvert)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(Midicsv)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(MelodeckHelp)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

}  // namespace
