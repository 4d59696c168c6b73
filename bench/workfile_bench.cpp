// Saving and loading a large song: 256 tracks of 4,000 events (about 8 MB),
// in memory and through a file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/songreset.h"
#include "files/workfile.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {
namespace {

constexpr uint32_t kEventsPerTrack = 4000;

// The song is built once; loading it again leaves the same song.
bool BuildSong() {
  // A failed attempt leaves this false, so the next benchmark starts again from a new heap.
  static bool built = false;
  if (built) return true;
  HeapSetDosMemory(kDefaultDosParagraphs);
  // The chain stops at the first failure. The heap is made first because the event blocks below
  // come from it.
  if (!HeapCreate(0, kNoMaximum, 0) || !InitSongExtras() || !InitMeterMap(g_meter, 4, 2, false) ||
      !InitTempoMap(g_tempo, kInitialTempo, false) || !ResetSong(false)) {
    return false;
  }
  for (int t = 0; t < kTrackCount; ++t) {
    Event* e = AllocStream(g_song.tracks[t].events, kEventsPerTrack);
    if (e == nullptr) return false;
    for (uint32_t i = 0; i < kEventsPerTrack; ++i) {
      // Events stand 60 ticks apart, so a track's last one is at 3999 * 60 = 239,940. The keys
      // cycle through 36..95, and the channel repeats every 16 tracks: track 17 uses channel 1.
      e[i] = MakeEvent(i * 60, uint8_t(0x90 | (t & 15)), uint8_t(36 + i % 60), 100, 50);
    }
    SetTrackName(g_song.tracks[t].name, "Track name");
  }
  built = true;
  return true;
}

std::string TempPath() {
  // Stays empty when the directory cannot be made, so a later call tries again. Once set, the
  // write and read benchmarks share the one file.
  static std::string path;
  if (path.empty()) {
    // A modifiable string, because mkdtemp writes the chosen name over the X's in place.
    std::string dir = (std::filesystem::temp_directory_path() / "melo-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return "";
    path = dir + "/BENCH.WRK";
    // Registered after `path` is constructed, so at exit it runs before `path` is destroyed and
    // can still read it.
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
  }
  return path;
}

void BM_WorkFileEncode(benchmark::State& state) {
  if (!BuildSong()) return state.SkipWithError("no song");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    EncodeWorkFile(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["file_bytes"] = double(out.size());
}
BENCHMARK(BM_WorkFileEncode)->Unit(benchmark::kMillisecond);

// Includes flushing the file to the disk before it replaces the old one.
void BM_WorkFileWrite(benchmark::State& state) {
  if (!BuildSong()) return state.SkipWithError("no song");
  const std::string path = TempPath();
  std::vector<uint8_t> bytes;
  // Encoded only to learn the byte count for the throughput; WriteWorkFile is given just the path.
  EncodeWorkFile(bytes);
  for (auto _ : state) {
    if (WriteWorkFile(path).status != WorkFileStatus::kOk) return state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// Wall-clock time, since waiting for the disk uses hardly any CPU time.
BENCHMARK(BM_WorkFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkFileReadBytes(benchmark::State& state) {
  if (!BuildSong()) return state.SkipWithError("no song");
  std::vector<uint8_t> bytes;
  EncodeWorkFile(bytes);
  for (auto _ : state) {
    if (ReadWorkFileBytes(bytes.data(), bytes.size()).status != WorkFileStatus::kOk) {
      return state.SkipWithError("read failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_WorkFileReadBytes)->Unit(benchmark::kMillisecond);

void BM_WorkFileRead(benchmark::State& state) {
  if (!BuildSong()) return state.SkipWithError("no song");
  const std::string path = TempPath();
  // Written here, outside the timing, so that this benchmark also works when a filter runs it
  // alone.
  if (WriteWorkFile(path).status != WorkFileStatus::kOk) return state.SkipWithError("write failed");
  const auto size = int64_t(std::filesystem::file_size(path));
  for (auto _ : state) {
    if (ReadWorkFile(path).status != WorkFileStatus::kOk) return state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_WorkFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace melo
