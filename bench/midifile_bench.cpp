// Importing and exporting a Standard MIDI file of about 10 MB spread over
// 256 tracks, beside midicsv reading the same file in the same run: the
// counter vs_midicsv is our throughput divided by midicsv's (above 1 is
// faster than midicsv).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/midifile.h"
#include "files/songreset.h"
#include "platform/files.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {
namespace {

constexpr uint32_t kNotesPerTrack = 6500;

struct BenchFile {
  std::vector<uint8_t> bytes;
  std::string path;
  double midicsv_seconds = 0;  // one reading of the file by midicsv; 0 when it could not run
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The song, its file and midicsv's time, once.
const BenchFile* File() {
  static BenchFile file;
  static bool built = false;
  if (built) return file.bytes.empty() ? nullptr : &file;
  built = true;
  HeapSetDosMemory(kDefaultDosParagraphs);
  if (!HeapCreate(0, kNoMaximum, 0) || !InitSongExtras() || !InitMeterMap(g_meter, 4, 2, false) ||
      !InitTempoMap(g_tempo, kInitialTempo, false) || !ResetSong(false))
    return nullptr;
  for (int t = 0; t < kTrackCount; ++t) {
    Event* e = AllocStream(g_song.tracks[t].events, kNotesPerTrack);
    if (e == nullptr) return nullptr;
    for (uint32_t i = 0; i < kNotesPerTrack; ++i)
      e[i] = MakeEvent(i * 30, uint8_t(0x90 | (t & 15)), uint8_t(36 + (i * 7) % 60), uint8_t(1 + i % 127),
                       uint16_t(20 + i % 90));
    g_song.tracks[t].flags = uint8_t(g_song.tracks[t].flags & ~kTrackMuted);
    SetTrackName(g_song.tracks[t].name, "Track name");
  }
  EncodeMidiFile(file.bytes);
  std::string dir = (std::filesystem::temp_directory_path() / "melo-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return nullptr;
  file.path = dir + "/BENCH.MID";
  int error = 0;
  if (!WriteFileAtomically(file.path, file.bytes.data(), file.bytes.size(), &error)) return nullptr;
  std::atexit([] { std::filesystem::remove_all(std::filesystem::path(file.path).parent_path()); });
  // The best of three readings by midicsv.
  const std::string command = "midicsv '" + file.path + "' /dev/null 2>/dev/null";
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      file.midicsv_seconds = 0;
      break;
    }
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    if (file.midicsv_seconds == 0 || s < file.midicsv_seconds) file.midicsv_seconds = s;
  }
  return &file;
}

void Report(benchmark::State& state, const BenchFile& file, double seconds) {
  const double bytes = double(file.bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
  state.counters["file_MB"] = bytes / 1e6;
  const double ours = bytes * double(state.iterations()) / seconds;
  state.counters["MB_per_s"] = ours / 1e6;
  if (file.midicsv_seconds > 0) {
    const double theirs = bytes / file.midicsv_seconds;
    state.counters["midicsv_MB_per_s"] = theirs / 1e6;
    state.counters["vs_midicsv"] = ours / theirs;
  }
}

void BM_MidiFileImport(benchmark::State& state) {
  const BenchFile* file = File();
  if (file == nullptr) return state.SkipWithError("no song");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (ImportMidiBytes(file->bytes.data(), file->bytes.size()).status != MidiFileStatus::kOk)
      return state.SkipWithError("import failed");
  }
  Report(state, *file, Seconds(std::chrono::steady_clock::now() - start));
}
BENCHMARK(BM_MidiFileImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The song as imported (the import above, or the built song), written out.
void BM_MidiFileExport(benchmark::State& state) {
  const BenchFile* file = File();
  if (file == nullptr) return state.SkipWithError("no song");
  std::vector<uint8_t> out;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    out.clear();
    EncodeMidiFile(out);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, *file, Seconds(std::chrono::steady_clock::now() - start));
}
BENCHMARK(BM_MidiFileExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// Through the file: the whole import from the disk.
void BM_MidiFileImportFromDisk(benchmark::State& state) {
  const BenchFile* file = File();
  if (file == nullptr) return state.SkipWithError("no song");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (ImportMidiFile(file->path).status != MidiFileStatus::kOk) return state.SkipWithError("import failed");
  }
  Report(state, *file, Seconds(std::chrono::steady_clock::now() - start));
}
BENCHMARK(BM_MidiFileImportFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace melo
