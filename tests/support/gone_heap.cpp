#include "files/comments.h"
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

}  // namespace melo::testing
