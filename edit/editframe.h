// The frame every edit worker shares: the undo snapshot, the walk over the
// chosen tracks' ranges, the sort, the song end, the transport, the
// work-changed flag and the redraws.
#pragma once

#include <cstdint>

#include "edit/criteria.h"
#include "edit/edithooks.h"
#include "edit/undo.h"
#include "song/stream.h"
#include "song/tracks.h"

namespace melo {

// The song end is recomputed, playback re-reads the tracks, the work is
// marked changed, and the view, the file mark, the event counts and the
// position display are redrawn.
void AfterEventsChanged();

enum class EventTimes : uint8_t { kKept, kRewritten };

// The common frame: the undo snapshot of the chosen tracks (the command
// ends when the user declines to go on without it), then `rewrite` on each
// event in range of each chosen track; it answers whether the event was
// one the command works on. With rewritten times every such track is put
// back in time order, unless `sort_track` (given the track) says the
// order cannot have changed.
template <typename Rewrite, typename SortTrack>
void RewriteRanges(const char* name, uint32_t from, uint32_t thru, EventTimes times, Rewrite rewrite,
                   SortTrack sort_track) {
  if (thru < from) return;
  if (PrepareUndo(UndoTracks::kSelectedAndCurrent, name) == UndoPrepared::kDeclined) return;
  EditPleaseWait(true);
  for (int t = 0; t < kTrackCount; ++t) {
    uint32_t first = 0, end = 0;
    if (!TrackChosen(t) || !EventsInRange(t, from, thru, &first, &end)) continue;
    Stream& s = g_song.tracks[t].events;
    Event* e = StreamEvents(s);
    bool touched = false;
    for (uint32_t i = first; i < end; ++i) touched = rewrite(e[i]) || touched;
    if (touched && times == EventTimes::kRewritten && sort_track(t, end)) SortStream(s);
  }
  EditPleaseWait(false);
  AfterEventsChanged();
}

template <typename Rewrite>
void RewriteRanges(const char* name, uint32_t from, uint32_t thru, EventTimes times, Rewrite rewrite) {
  RewriteRanges(name, from, thru, times, rewrite, [](int, uint32_t) { return true; });
}

}  // namespace melo
