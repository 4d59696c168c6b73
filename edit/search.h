// Search and replace: find the next event that meets a set of criteria and
// move Now to it, and rewrite the events of a range by mapping their values
// from the search ranges onto replacement ranges. Criteria and replacements
// are event filters (edit/criteria.h). Internal errors name the module
// "search".
#pragma once

#include <cstdint>

#include "edit/criteria.h"

namespace melo {

// The search criteria of the run: reset to the defaults before the first
// Search (and by Replace), kept between Searches otherwise.
EventFilter& SearchCriteria();
// Marks the criteria for resetting at the next Search (start-up, tests).
void ForgetSearchCriteria();

struct FoundEvent {
  int track;  // -1: nothing found
  uint32_t index;
  uint32_t time;
};

// Search: the tracks of the track criterion in number order, each from Now
// to its end and then, wrapping on its own, from its start up to Now; the
// first track that holds a passing event decides. Now moves to the event
// found; without one the error box says "No matches found in selected
// tracks".
FoundEvent SearchFromNow(const EventFilter& criteria);

// Search Again continues after the event it found last while Now is still
// at it (when Now has moved, after the first passing event at Now, in
// track order): the tracks in Search's order, except that the track of
// that event is scanned from the event after it and wraps only up to it.
// So it never stands still while another event passes; the event itself
// is found again only when nothing else passes.
FoundEvent SearchAgain(const EventFilter& criteria);

// v mapped from smin..smax onto rmin..rmax, truncating toward zero; rmin
// when either range is a single value. Not limited (a value outside the
// search range maps outside the replacement range): MapEvent keeps each
// result to its field.
int64_t MapRange(int64_t v, uint16_t smin, uint16_t smax, uint16_t rmin, uint16_t rmax);

// Maps the event's channel and values from the search ranges onto the
// replacement ranges (only their minimums and maximums count), each
// result limited to its field: keys, velocities and controller values
// 0..127, channels 0..15, durations 0..65,535, the wheel 0..16,383. A
// replacement key of the any-octave form moves the key to that pitch class
// within its octave (the octave below where its own has no such key).
// System Exclusive events stay as they are.
void MapEvent(Event& event, const EventFilter& search, const EventFilter& replacement);

// Replace (the Edit menu's Interpolate): MapEvent on every event from..thru
// of every chosen track that passes the search criteria, under an undo
// snapshot named "Interpolate". Times do not change.
void ReplaceRange(uint32_t from, uint32_t thru, const EventFilter& search, const EventFilter& replacement);

}  // namespace melo
