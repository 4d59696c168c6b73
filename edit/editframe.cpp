#include "edit/editframe.h"

#include "song/redraw.h"
#include "song/tracks.h"

namespace melo {

void AfterEventsChanged() {
  ComputeSongEnd();
  NoteTracksChanged();
  g_song.changed = true;
  // The views, the status window's counts and file mark, and the position
  // display, whose scale follows the song's end.
  RequestRedraw(kRedrawView | kRedrawFileName | kRedrawEventCounts | kRedrawMarkers);
}

}  // namespace melo
