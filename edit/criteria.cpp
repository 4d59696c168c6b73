/*
 * Decides which tracks and events an edit command touches. A caller picks tracks with TrackChosen,
 * gets the index range of their events from EventsInRange, and may then put each event through
 * EventPassesFilter. That test reads the global meter map and counts ticks in the current time
 * base, so SharedEditFilter rescales the shared filter when it finds the base changed.
 */
#include "edit/criteria.h"

#include "song/meter.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

namespace {

constexpr uint16_t kHighestKey = 108;

EventFilter g_shared_filter{};
int g_shared_filter_base = 0;  // the time base its tick range is in; 0 before the first use

// Equal ends take the second branch and pass just that value. Ends given as 100 and 64 pass
// 64..100; with invert set, 63 and 101 pass instead.
bool InRange(uint16_t value, const FilterRange& r) {
  const bool inside = r.minimum < r.maximum ? (r.minimum <= value && value <= r.maximum)
                                            : (r.maximum <= value && value <= r.minimum);
  return r.invert ? !inside : inside;
}

// A key range whose minimum names a pitch class in any octave ignores its
// maximum and its invert flag.
bool KeyPasses(uint8_t key, const FilterRange& r) {
  const uint8_t low = static_cast<uint8_t>(r.minimum);
  // With a minimum of 129 the class is 129 & 0x7F = 1, so keys 1, 13 and 61 pass.
  if (low & 0x80) return key % 12 == (low & 0x7F);
  return InRange(key, r);
}

}  // namespace

bool TrackChosen(int track) {
  return track >= 0 && track < kTrackCount && (TrackSelected(track) || track == g_song.current_track);
}

bool EventsInRange(int track, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end) {
  return TrackRange(track, from, thru, first, end) != nullptr;
}

void ResetEventFilter(EventFilter& filter) {
  // The rows follow the order of FilterEntry. The last one, the tick's, gets its maximum below,
  // since that depends on the time base.
  static constexpr FilterRange kDefaults[kFilterEntries] = {
      {0, kHighestKey, 0}, {0, 127, 0},   {0, 65535, 0}, {0, kHighestKey, 0}, {0, 127, 0},
      {0, 127, 0},         {0, 127, 0},   {0, 127, 0},   {0, 127, 0},         {0, 16384, 0},
      {0, 15, 0},          {1, 99, 0},    {0, 0, 0},
  };
  filter.kinds = 0xFF;
  for (int i = 0; i < kFilterEntries; ++i) filter.ranges[i] = kDefaults[i];
  filter.ranges[kFilterTick].maximum = static_cast<uint16_t>(LargestTickInBeat());
}

bool EventPassesFilter(const Event& event, const EventFilter& filter) {
  const FilterRange* r = filter.ranges;
  // Tested first, so that an event on the wrong channel costs no meter map lookup.
  if (!InRange(static_cast<uint16_t>(EventChannel(event)), r[kFilterChannel])) return false;
  const MeasureBeatTick mbt = TimeToMbt(g_meter, EventTime(event));
  if (!InRange(static_cast<uint16_t>(mbt.beat), r[kFilterBeat])) return false;
  if (!InRange(static_cast<uint16_t>(mbt.tick), r[kFilterTick])) return false;
  switch (EventKindOf(event)) {
    case kNote:
      return (filter.kinds & kFilterNotes) && KeyPasses(event.data1, r[kFilterNoteKey]) &&
             InRange(event.data2, r[kFilterNoteVelocity]) && InRange(EventDuration(event), r[kFilterNoteDuration]);
    case kKeyAft:
      return (filter.kinds & kFilterKeyAft) && KeyPasses(event.data1, r[kFilterKeyAftKey]) &&
             InRange(event.data2, r[kFilterKeyAftValue]);
    case kControl:
      return (filter.kinds & kFilterControls) && InRange(event.data1, r[kFilterControlNumber]) &&
             InRange(event.data2, r[kFilterControlValue]);
    case kPatch:
      return (filter.kinds & kFilterPatches) && InRange(event.data1, r[kFilterPatchNumber]);
    case kChanAft:
      return (filter.kinds & kFilterChanAft) && InRange(event.data1, r[kFilterChanAftAmount]);
    case kWheel:
      return (filter.kinds & kFilterWheels) &&
             InRange(static_cast<uint16_t>(Join14(event.data1, event.data2)), r[kFilterWheelValue]);
    default:
      return true;
  }
}

// The tick range follows the time base, so that the default range still
// covers every tick of a beat after a change or a load at another base.
EventFilter& SharedEditFilter() {
  const int base = TimeBase();
  if (g_shared_filter_base == 0) {
    ResetEventFilter(g_shared_filter);
  } else if (g_shared_filter_base != base) {
    FilterRange& r = g_shared_filter.ranges[kFilterTick];
    const uint32_t highest = LargestTickInBeat();
    const uint32_t minimum = RescaleTicks(r.minimum, base, g_shared_filter_base);
    // Rescales the exclusive end, so that the last tick keeps its full width. From base 120 to
    // 240, 0..119 has end 120, which becomes 240 and gives 0..239; rescaling 119 itself would lose
    // tick 239.
    const uint32_t end = RescaleTicks(r.maximum + 1u, base, g_shared_filter_base);
    // Without the test for 0 the subtraction would wrap round, and the clamp below would open the
    // range up to the highest tick.
    const uint32_t maximum = end > 0 ? end - 1 : 0;
    r.minimum = static_cast<uint16_t>(minimum < highest ? minimum : highest);
    r.maximum = static_cast<uint16_t>(maximum < highest ? maximum : highest);
  }
  // Noted only after the rescaling, which needs the old base.
  g_shared_filter_base = base;
  return g_shared_filter;
}

}  // namespace melo
