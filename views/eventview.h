// The Event view: the events of the chosen tracks merged in time order,
// one per row, edited field by field in place; single events are inserted,
// deleted, put back at Now and heard. Its routines fill the Event view's
// entry of the view table.
#pragma once

#include "ui/screen.h"
#include "views/eventlist.h"
#include "views/viewtable.h"

namespace melo {

const ViewRoutines& EventViewRoutines();

struct EventViewState {
  int row;    // cursor row among the event rows
  int field;  // 0..6: TRK, CH, TIME, KIND, data 1, data 2, data 3
};
// The view's state (kept between openings).
EventViewState& EventViewPosition();
// The merged list the view shows (for tests).
const EventList& EventViewList();

// Whether the space bar auditions (the start-up option B) instead of going
// to the main loop. Tab auditions in any case.
void SetEventViewSpaceAuditions(bool on);

// The "do not follow" switch (Ctrl-L in the view): while on, the view keeps
// its place while the song plays. The header shows "NoFollow" meanwhile.
bool EventViewFollowsNow();

// How long after the last auto-repeat of the audition key the note ends,
// in clock ticks: a little longer than a terminal's repeat delay.
constexpr uint32_t kAuditionReleaseTicks = 13;

}  // namespace melo
