#include "files/songreset.h"

#include "files/comments.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/region.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {

bool InitSongExtras() {
  InitSysxSlots();
  ClearRegions();
  return CreateComments();
}

bool ResetSong(bool send) {
  ClearTrackTable();
  EmptyClipboard();
  // Resetting the meter also selects measure:beat:tick.
  bool maps = ResetTempoMap(g_tempo, send) && ResetMeterMap(g_meter, send);
  ResetTransportSettings();
  g_song.from = 0;
  g_song.thru = 0;
  g_song.playing = false;
  g_song.recording = false;
  RecountSelectedTracks();
  ResetComments();
  ClearSysxSlots();
  ClearRegions();
  ComputeSongEnd();
  g_song.changed = false;
  return maps && g_comments.handle != kNullHandle;
}

}  // namespace melo
