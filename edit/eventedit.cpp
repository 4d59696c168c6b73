#include "edit/eventedit.h"

#include <algorithm>
#include <cstring>

#include "edit/editframe.h"
#include "song/redraw.h"
#include "song/tracks.h"

namespace melo {
namespace {

bool ValidTrack(int track) { return track >= 0 && track < kTrackCount; }

// Not part of an undoable command: the mark drops an undo that could no
// longer restore; the rest is what every event change does.
void NoteEventChange(int track) {
  NoteEventsChanged(track);
  AfterEventsChanged();
}

}  // namespace

bool InsertTrackEvent(int track, uint32_t index, const Event& e) {
  if (!ValidTrack(track)) return false;
  Stream& s = g_song.tracks[track].events;
  if (index > s.count) index = s.count;
  if (!InsertEvent(s, index, e)) return false;
  NoteEventChange(track);
  return true;
}

bool InsertTrackEventInTime(int track, const Event& e, uint32_t* index) {
  if (!ValidTrack(track)) return false;
  const uint32_t at = FindTime(g_song.tracks[track].events, EventTime(e));
  if (!InsertTrackEvent(track, at, e)) return false;
  if (index) *index = at;
  return true;
}

bool DeleteTrackEvent(int track, uint32_t index, Event* removed) {
  if (!ValidTrack(track)) return false;
  Stream& s = g_song.tracks[track].events;
  if (index >= s.count) return false;
  if (removed) *removed = StreamEvents(s)[index];
  DeleteEvent(s, index);
  NoteEventChange(track);
  return true;
}

bool ChangeTrackEvent(int track, uint32_t index, const Event& e, uint32_t* new_index) {
  if (!ValidTrack(track)) return false;
  Stream& s = g_song.tracks[track].events;
  if (index >= s.count) return false;
  Event* events = StreamEvents(s);
  const Event changed = e;
  const uint32_t old_time = EventTime(events[index]);
  const uint32_t time = EventTime(changed);
  const auto earlier = [](const Event& a, uint32_t t) { return EventTime(a) < t; };
  // The event moves within its block, before the events of its new time:
  // nothing is allocated, so the change cannot fail half done.
  uint32_t at = index;
  if (time < old_time) {
    at = uint32_t(std::lower_bound(events, events + index, time, earlier) - events);
    std::memmove(events + at + 1, events + at, (index - at) * sizeof(Event));
  } else if (time > old_time) {
    at = uint32_t(std::lower_bound(events + index + 1, events + s.count, time, earlier) - events) - 1;
    std::memmove(events + index, events + index + 1, (at - index) * sizeof(Event));
  }
  events[at] = changed;
  if (new_index) *new_index = at;
  NoteEventChange(track);
  return true;
}

}  // namespace melo
