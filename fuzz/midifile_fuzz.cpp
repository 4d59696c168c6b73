// Any bytes through the Standard MIDI file reader. A file that loads must be
// written again and load from what was written with every event.
#include <cstdint>
#include <vector>

#include "files/midifile.h"
#include "files/songreset.h"
#include "fuzz/fuzz_support.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace {

[[noreturn]] void Fail(const char* what) { melo::fuzz::Fail("midifile_fuzz", what); }

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // 4 MiB: small enough that large tracks run out of memory too.
  melo::fuzz::QuietHeap("midifile_fuzz", 4u << 20);
  if (!melo::InitSongExtras() || !melo::InitMeterMap(melo::g_meter, 4, 2, false) ||
      !melo::InitTempoMap(melo::g_tempo, melo::kInitialTempo, false)) {
    Fail("no song");
  }
}

}  // namespace

// The counts of the tracks an export writes, in order.
std::vector<unsigned> ExportedCounts() {
  std::vector<unsigned> counts;
  for (const melo::Track& t : melo::g_song.tracks)
    if (!(t.flags & melo::kTrackMuted) && t.events.count > 0) counts.push_back(t.events.count);
  return counts;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const melo::MidiFileResult read = melo::ImportMidiBytes(data, size);
  if (read.status == melo::MidiFileStatus::kOk) {
    // Overlapping notes of one key may pair their note-offs differently
    // when read back, so the lengths can change; every event stays.
    const std::vector<unsigned> counts = ExportedCounts();
    std::vector<uint8_t> written;
    melo::EncodeMidiFile(written);
    const melo::MidiFileResult again = melo::ImportMidiBytes(written.data(), written.size());
    if (again.status != melo::MidiFileStatus::kOk) Fail("a written file does not load");
    if (ExportedCounts() != counts) Fail("a written file does not load every event");
  }
  return 0;
}
