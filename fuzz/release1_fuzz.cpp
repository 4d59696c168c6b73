// Any bytes through the Release 1 translator. A song it loads must be sound
// (ordered streams and maps, From before Thru, times within 24 bits) and
// must be written as a work file that loads again.
#include <cstdint>
#include <vector>

#include "files/release1.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "fuzz/fuzz_support.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace {

[[noreturn]] void Fail(const char* what) { melo::fuzz::Fail("release1_fuzz", what); }

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // 1 MiB: a full event list of one track does not fit.
  melo::fuzz::QuietHeap("release1_fuzz", 1u << 20);
  if (!melo::InitSongExtras() || !melo::InitMeterMap(melo::g_meter, 4, 2, false) ||
      !melo::InitTempoMap(melo::g_tempo, melo::kInitialTempo, false)) {
    Fail("no song");
  }
}

void CheckSong() {
  using namespace melo;
  if (g_song.from > g_song.thru) Fail("From after Thru");
  if (g_song.settings.stop_time > kMaxTick) Fail("stop time beyond 24 bits");
  uint32_t end = 0;
  for (const Track& t : g_song.tracks) {
    const Event* e = StreamEvents(t.events);
    if ((e == nullptr) != (t.events.count == 0)) Fail("stream count without a block");
    for (uint32_t i = 0; i < t.events.count; ++i) {
      const int kind = EventKindOf(e[i]);
      if (kind < kNote || kind > kSysx) Fail("an event of no known kind");
      if (i > 0 && EventTime(e[i]) < EventTime(e[i - 1])) Fail("stream out of order");
    }
    if (t.events.count > 0 && EventTime(e[t.events.count - 1]) > end) end = EventTime(e[t.events.count - 1]);
  }
  if (end != g_song.song_end) Fail("song end not recomputed");
  const TempoEntry* tempo = TempoEntries(g_tempo);
  if (tempo == nullptr || g_tempo.count == 0 || tempo[0].start_tick != 0) Fail("tempo map without its first entry");
  for (int i = 0; i < g_tempo.count; ++i) {
    if (tempo[i].tempo < kMinTempo || tempo[i].tempo > kMaxTempo) Fail("tempo out of range");
    if (i > 0 && tempo[i].start_tick <= tempo[i - 1].start_tick) Fail("tempo map out of order");
  }
  const MeterEntry* meter = MeterEntries(g_meter);
  if (meter == nullptr || meter[0].beats == 0 || meter[0].unit > kMaxBeatUnit) Fail("unsound meter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const melo::Release1Status status = melo::TranslateRelease1(data, size);
  if (status != melo::Release1Status::kLoaded) return 0;
  CheckSong();
  std::vector<uint8_t> written;
  melo::EncodeWorkFile(written);
  if (melo::ReadWorkFileBytes(written.data(), written.size()).status != melo::WorkFileStatus::kOk)
    Fail("a translated song does not load from its work file");
  return 0;
}
