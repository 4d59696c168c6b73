#include "views/eventlist.h"

#include <algorithm>

#include "edit/criteria.h"

namespace melo {
namespace {

const Stream& EntryStream(const EventList& list, int i) { return g_song.tracks[list.entries[i].track].events; }

// The entry that holds the current track (always listed), else the first.
int CurrentTrackEntry(const EventList& list) {
  for (int i = 0; i < list.count; ++i)
    if (list.entries[i].track == g_song.current_track) return i;
  return 0;
}

// The entry whose event at its position comes first: the earliest time,
// on equal times the earlier entry.
void PickCurrent(EventList& list) {
  int best = -1;
  uint32_t best_time = 0;
  for (int i = 0; i < list.count; ++i) {
    const Stream& s = EntryStream(list, i);
    const uint32_t p = list.entries[i].position;
    if (p >= s.count) continue;
    const uint32_t t = EventTime(StreamEvents(s)[p]);
    if (best < 0 || t < best_time) {
      best = i;
      best_time = t;
    }
  }
  list.end_row = best < 0;
  list.current = best < 0 ? CurrentTrackEntry(list) : best;
}

}  // namespace

void BuildEventList(EventList& list) {
  list.count = 0;
  for (int t = 0; t < kTrackCount; ++t)
    if (TrackChosen(t)) list.entries[list.count++] = {t, 0};
  PickCurrent(list);
}

void PositionEventList(EventList& list, uint32_t time) {
  for (int i = 0; i < list.count; ++i) list.entries[i].position = FindTime(EntryStream(list, i), time);
  PickCurrent(list);
}

void PositionAtEvent(EventList& list, int entry, uint32_t index) {
  if (entry < 0 || entry >= list.count) return;
  const Stream& own = EntryStream(list, entry);
  if (index >= own.count) {
    ClampEventList(list);
    return;
  }
  const uint32_t time = EventTime(StreamEvents(own)[index]);
  // Earlier entries put their events of this time before it, later ones after.
  for (int i = 0; i < list.count; ++i) {
    const Stream& s = EntryStream(list, i);
    list.entries[i].position = i == entry ? index : i < entry ? FindTimeEnd(s, time) : FindTime(s, time);
  }
  list.current = entry;
  list.end_row = false;
}

bool StepEventList(EventList& list) {
  if (list.end_row) return false;
  ++list.entries[list.current].position;
  PickCurrent(list);
  return true;
}

bool StepEventListBack(EventList& list) {
  int best = -1;
  uint32_t best_time = 0;
  for (int i = 0; i < list.count; ++i) {
    const uint32_t p = list.entries[i].position;
    if (p == 0) continue;
    const uint32_t t = EventTime(StreamEvents(EntryStream(list, i))[p - 1]);
    if (best < 0 || t >= best_time) {
      best = i;
      best_time = t;
    }
  }
  if (best < 0) return false;
  --list.entries[best].position;
  list.current = best;
  list.end_row = false;
  return true;
}

const Event* CurrentListEvent(const EventList& list) {
  if (list.end_row || list.count == 0) return nullptr;
  const EventListEntry& e = list.entries[list.current];
  const Stream& s = EntryStream(list, list.current);
  return e.position < s.count ? StreamEvents(s) + e.position : nullptr;
}

int CurrentListTrack(const EventList& list) {
  return list.count > 0 ? list.entries[list.current].track : g_song.current_track;
}

uint32_t ListRowNumber(const EventList& list) {
  uint32_t n = 0;
  for (int i = 0; i < list.count; ++i) n += list.entries[i].position;
  return n;
}

uint32_t ListedEventCount(const EventList& list) {
  uint32_t n = 0;
  for (int i = 0; i < list.count; ++i) n += EntryStream(list, i).count;
  return n;
}

void PositionAtRowNumber(EventList& list, uint32_t number) {
  const uint32_t total = ListedEventCount(list);
  if (number >= total) {
    for (int i = 0; i < list.count; ++i) list.entries[i].position = EntryStream(list, i).count;
    PickCurrent(list);
    return;
  }
  // The latest time whose earlier events number at most `number`, then
  // steps through the events of that time.
  uint32_t low = 0, high = kMaxTick;
  const auto before = [&](uint32_t t) {
    uint32_t n = 0;
    for (int i = 0; i < list.count; ++i) n += FindTime(EntryStream(list, i), t);
    return n;
  };
  while (low < high) {
    const uint32_t mid = low + (high - low + 1) / 2;
    if (before(mid) <= number) low = mid;
    else high = mid - 1;
  }
  PositionEventList(list, low);
  for (uint32_t n = ListRowNumber(list); n < number && StepEventList(list); ++n) {
  }
}

void ClampEventList(EventList& list) {
  for (int i = 0; i < list.count; ++i)
    list.entries[i].position = std::min<uint32_t>(list.entries[i].position, EntryStream(list, i).count);
  PickCurrent(list);
}

}  // namespace melo
