// The merged event list of the Event view: the chosen tracks, each with its
// own position in its stream, stepped in time order as one list. A step
// costs a few comparisons per listed track, never a scan of the events.
//
// The current event is the event at the current entry's position. Every
// entry's position counts its events that come before the current row, so
// the row's number in the merged list is the sum of the positions. After
// the last event of all tracks comes the end row.
#pragma once

#include <cstdint>

#include "song/stream.h"
#include "song/tracks.h"

namespace melo {

struct EventListEntry {
  int track;
  uint32_t position;
};

struct EventList {
  int count = 0;
  int current = 0;  // entry index; on the end row the current track's entry
  bool end_row = true;
  EventListEntry entries[kTrackCount];
};

// The chosen tracks (edit/criteria.h) in number order, every position 0.
void BuildEventList(EventList& list);
// Every entry at the first of its events at or after time; the current
// entry is the one whose event there comes first.
void PositionEventList(EventList& list, uint32_t time);
// Makes event `index` of entry `entry` the current event.
void PositionAtEvent(EventList& list, int entry, uint32_t index);
// One step; false (nothing moved) at the end row / at the first event.
bool StepEventList(EventList& list);
bool StepEventListBack(EventList& list);

// The current event, null on the end row (valid until the heap moves).
const Event* CurrentListEvent(const EventList& list);
int CurrentListTrack(const EventList& list);
// The row's number in the merged list, and the number of listed events.
uint32_t ListRowNumber(const EventList& list);
uint32_t ListedEventCount(const EventList& list);
// Puts the list at its row `number` (the end row beyond the last event).
void PositionAtRowNumber(EventList& list, uint32_t number);
// Keeps every position inside its stream after the streams changed.
void ClampEventList(EventList& list);

}  // namespace melo
