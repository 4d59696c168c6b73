#include "files/comments.h"
#include "files/songreset.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/fixtures.h"

namespace melo::testing {

void ForgetBlocksOfAGoneHeap() {
  for (Track& t : g_song.tracks) {
    SetTrackName(t.name, nullptr);
    SetTrackName(t.name2, nullptr);
    t = Track{};
  }
  for (Stream& s : g_song.clipboard) s = Stream{};
  for (SysxSlot& s : g_sysx) SetTrackName(s.name, nullptr);
  g_tempo = TempoMap{};
  g_meter = MeterMap{};
  g_comments = Comments{};
}

::testing::AssertionResult StartSongWithExtras(uint32_t dos_paragraphs) {
  ForgetBlocksOfAGoneHeap();
  HeapSetDosMemory(dos_paragraphs);
  if (!HeapCreate(0, kNoMaximum, 0)) return ::testing::AssertionFailure() << "no heap";
  if (!InitSongExtras()) return ::testing::AssertionFailure() << "no room for the song's extras";
  if (!InitMeterMap(g_meter, 4, 2, false) || !InitTempoMap(g_tempo, kInitialTempo, false))
    return ::testing::AssertionFailure() << "no room for the maps";
  return ::testing::AssertionSuccess();
}

}  // namespace melo::testing
