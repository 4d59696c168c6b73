#include "edit/search.h"

#include "edit/editframe.h"
#include "edit/edithooks.h"
#include "song/errors.h"
#include "song/markers.h"
#include "song/stream.h"
#include "song/tracks.h"

namespace melo {

namespace {

constexpr FoundEvent kNothingFound = {-1, 0, 0};

EventFilter g_criteria{};
bool g_criteria_reset = true;  // before the first Search of the run
FoundEvent g_last = kNothingFound;

// The first event of [begin, end) of the track that passes, or -1.
int64_t FirstPassing(const Stream& s, uint32_t begin, uint32_t end, const EventFilter& criteria) {
  const Event* e = StreamEvents(s);
  for (uint32_t i = begin; i < end && i < s.count; ++i)
    if (EventPassesFilter(e[i], criteria)) return i;
  return -1;
}

// One track from `begin` to its end, then, wrapping on its own, from its
// start up to the last event at Now.
int64_t ScanWrapping(const Stream& s, uint32_t begin, uint32_t now, const EventFilter& criteria) {
  const int64_t forward = FirstPassing(s, begin, s.count, criteria);
  if (forward >= 0) return forward;
  return FirstPassing(s, 0, FindTimeEnd(s, now), criteria);
}

bool Searchable(int t) { return TrackChosen(t) && g_song.tracks[t].events.count > 0; }

FoundEvent Found(int track, int64_t index) {
  const Event& e = StreamEvents(g_song.tracks[track].events)[index];
  return FoundEvent{track, static_cast<uint32_t>(index), EventTime(e)};
}

// Now goes to the event found; without one, the error box.
FoundEvent Finish(FoundEvent found) {
  EditPleaseWait(false);
  g_last = found;
  if (found.track < 0) {
    ReportError("No matches found in selected tracks", "");
  } else {
    GoToTime(found.time);
  }
  return found;
}

// The last event found, while Now is still at it and it is still there.
bool LastFoundStands() {
  if (g_last.track < 0 || !Searchable(g_last.track) || g_last.time != g_song.settings.now) return false;
  const Stream& s = g_song.tracks[g_last.track].events;
  return g_last.index < s.count && EventTime(StreamEvents(s)[g_last.index]) == g_last.time;
}

// Search's order, except that the track of the event found last is
// scanned after that event and wraps only up to it: that event is found
// again only when nothing else passes.
FoundEvent ContinueAfter(const FoundEvent& last, const EventFilter& criteria) {
  const uint32_t now = last.time;
  for (int t = 0; t < kTrackCount; ++t) {
    if (!Searchable(t)) continue;
    const Stream& s = g_song.tracks[t].events;
    int64_t i = -1;
    if (t != last.track) {
      i = ScanWrapping(s, FindTime(s, now), now, criteria);
    } else if ((i = FirstPassing(s, last.index + 1, s.count, criteria)) < 0) {
      i = FirstPassing(s, 0, last.index, criteria);
    }
    if (i >= 0) return Found(t, i);
  }
  return Found(last.track, last.index);
}

FoundEvent ScanFromNow(const EventFilter& criteria) {
  const uint32_t now = g_song.settings.now;
  for (int t = 0; t < kTrackCount; ++t) {
    if (!Searchable(t)) continue;
    const Stream& s = g_song.tracks[t].events;
    const int64_t i = ScanWrapping(s, FindTime(s, now), now, criteria);
    if (i >= 0) return Found(t, i);
  }
  return kNothingFound;
}

// The first passing event at Now, in track order.
FoundEvent FirstAtNow(const EventFilter& criteria) {
  const uint32_t now = g_song.settings.now;
  for (int t = 0; t < kTrackCount; ++t) {
    if (!Searchable(t)) continue;
    const Stream& s = g_song.tracks[t].events;
    const int64_t i = FirstPassing(s, FindTime(s, now), FindTimeEnd(s, now), criteria);
    if (i >= 0) return Found(t, i);
  }
  return kNothingFound;
}

int32_t Clamp(int64_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : static_cast<int32_t>(v); }

int32_t Map(int64_t v, const EventFilter& s, const EventFilter& r, int entry, int32_t high) {
  const FilterRange& a = s.ranges[entry];
  const FilterRange& b = r.ranges[entry];
  return Clamp(MapRange(v, a.minimum, a.maximum, b.minimum, b.maximum), 0, high);
}

uint8_t MapKey(uint8_t key, const EventFilter& s, const EventFilter& r, int entry) {
  const uint8_t low = static_cast<uint8_t>(r.ranges[entry].minimum);
  if (!(low & 0x80)) return static_cast<uint8_t>(Map(key, s, r, entry, 127));
  int moved = key / 12 * 12 + (low & 0x7F) % 12;
  if (moved > 127) moved -= 12;  // the top octave stops at G
  return static_cast<uint8_t>(moved);
}

}  // namespace

EventFilter& SearchCriteria() {
  if (g_criteria_reset) {
    ResetEventFilter(g_criteria);
    g_criteria_reset = false;
  }
  return g_criteria;
}

void ForgetSearchCriteria() {
  g_criteria_reset = true;
  g_last = kNothingFound;
}

FoundEvent SearchFromNow(const EventFilter& criteria) {
  EditPleaseWait(true);
  return Finish(ScanFromNow(criteria));
}

FoundEvent SearchAgain(const EventFilter& criteria) {
  EditPleaseWait(true);
  if (LastFoundStands()) return Finish(ContinueAfter(g_last, criteria));
  const FoundEvent at_now = FirstAtNow(criteria);
  return Finish(at_now.track >= 0 ? ContinueAfter(at_now, criteria) : ScanFromNow(criteria));
}

int64_t MapRange(int64_t v, uint16_t smin, uint16_t smax, uint16_t rmin, uint16_t rmax) {
  if (smin == smax || rmin == rmax) return rmin;
  // 64 bits: two duration ranges multiply past 32.
  return rmin + (int64_t(rmax) - rmin) * (v - smin) / (int64_t(smax) - smin);
}

void MapEvent(Event& e, const EventFilter& s, const EventFilter& r) {
  const int kind = EventKindOf(e);
  if (kind < kNote || kind > kWheel) return;
  const int channel = Map(EventChannel(e), s, r, kFilterChannel, 15);
  e.status = static_cast<uint8_t>((e.status & 0xF0) | channel);
  switch (kind) {
    case kNote:
      e.data1 = MapKey(e.data1, s, r, kFilterNoteKey);
      e.data2 = static_cast<uint8_t>(Map(e.data2, s, r, kFilterNoteVelocity, 127));
      SetEventDuration(e, static_cast<uint16_t>(Map(EventDuration(e), s, r, kFilterNoteDuration, 65535)));
      break;
    case kKeyAft:
      e.data1 = MapKey(e.data1, s, r, kFilterKeyAftKey);
      e.data2 = static_cast<uint8_t>(Map(e.data2, s, r, kFilterKeyAftValue, 127));
      break;
    case kControl:
      e.data1 = static_cast<uint8_t>(Map(e.data1, s, r, kFilterControlNumber, 127));
      e.data2 = static_cast<uint8_t>(Map(e.data2, s, r, kFilterControlValue, 127));
      break;
    case kPatch:
      e.data1 = static_cast<uint8_t>(Map(e.data1, s, r, kFilterPatchNumber, 127));
      break;
    case kChanAft:
      e.data1 = static_cast<uint8_t>(Map(e.data1, s, r, kFilterChanAftAmount, 127));
      break;
    case kWheel: {
      const int value = Map(Join14(e.data1, e.data2), s, r, kFilterWheelValue, 16383);
      e.data1 = Low7(value);
      e.data2 = High7(value);
      break;
    }
  }
}

void ReplaceRange(uint32_t from, uint32_t thru, const EventFilter& search, const EventFilter& replacement) {
  RewriteRanges("Interpolate", from, thru, EventTimes::kKept, [&](Event& e) {
    if (!EventPassesFilter(e, search)) return false;
    MapEvent(e, search, replacement);
    return true;
  });
}

}  // namespace melo
