// Single-event edits: inserting, deleting and changing one event of a
// track. Every caller that edits events one at a time (the Event view,
// later step entry) goes through these, so that the song end, the
// work-changed flag, the redraw request and the events-changed mark
// (which drops an undo that could no longer restore) follow each change.
#pragma once

#include <cstdint>

#include "song/stream.h"

namespace melo {

// Inserts e into the track at index (clamped to the stream's end). False,
// with nothing changed, when memory or the stream's size runs out.
bool InsertTrackEvent(int track, uint32_t index, const Event& e);
// Inserts e before the events of its own time; the index it landed at
// goes to *index (when not null).
bool InsertTrackEventInTime(int track, const Event& e, uint32_t* index);
// Removes the event at index; a copy goes to *removed (when not null).
// False when there is no such event.
bool DeleteTrackEvent(int track, uint32_t index, Event* removed);
// Replaces the event at index with e. A new time takes the event out and
// inserts it again before the events of equal time there, so the track
// stays in time order; the event's new index goes to *index. False when
// there is no such event.
bool ChangeTrackEvent(int track, uint32_t index, const Event& e, uint32_t* new_index);

}  // namespace melo
