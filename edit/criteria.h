// What an edit command works on: which tracks, which stretch of time, and
// optionally which kinds and values of events. The views, the edit commands
// and the MSL runner all choose through these, so that a track, an event or
// a time counts the same everywhere.
#pragma once

#include <cstdint>

#include "song/stream.h"

namespace melo {

// The track criterion: every selected track, and the current track whether
// it is selected or not.
bool TrackChosen(int track);

// The time criterion, From and Thru both inclusive: the events of a chosen
// track from `from` to `thru` are [*first, *end). False (with both indices
// set) when the track holds none there.
bool EventsInRange(int track, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end);

// One range of the event filter. Values are compared as unsigned 16-bit
// numbers, and the two ends may come in either order.
struct FilterRange {
  uint16_t minimum;
  uint16_t maximum;
  uint16_t invert;  // non-zero: the value passes when it lies outside
};

enum FilterEntry : int {
  kFilterNoteKey,
  kFilterNoteVelocity,
  kFilterNoteDuration,
  kFilterKeyAftKey,
  kFilterKeyAftValue,
  kFilterControlNumber,
  kFilterControlValue,
  kFilterPatchNumber,
  kFilterChanAftAmount,
  kFilterWheelValue,  // 14 bits, 8192 is the centre
  kFilterChannel,     // 0..15
  kFilterBeat,        // within the measure, from 1
  kFilterTick,        // within the beat, from 0
  kFilterEntries,
};

// Bits of EventFilter::kinds; bits 6 and 7 are carried along unshown.
enum FilterKindBit : uint8_t {
  kFilterNotes = 1,
  kFilterKeyAft = 2,
  kFilterControls = 4,
  kFilterPatches = 8,
  kFilterChanAft = 16,
  kFilterWheels = 32,
};

struct EventFilter {
  uint8_t kinds;
  FilterRange ranges[kFilterEntries];
};

// A key minimum of 128 + pitch class stands for that class in any octave.
constexpr uint16_t kAnyOctaveKey = 128;

// Everything passes that has a key up to 108, a tick within the beat up to
// the time base's largest (LargestTickInBeat), and every kind.
void ResetEventFilter(EventFilter& filter);

// The channel of every event, its beat and tick in the meter map, then the
// tests of its kind; events of other kinds (System Exclusive) pass once the
// channel, beat and tick do.
bool EventPassesFilter(const Event& event, const EventFilter& filter);

// The one filter the edit commands share for the run, so that a filter set
// for one command is offered again to the next. Reset at start-up.
EventFilter& SharedEditFilter();

}  // namespace melo
