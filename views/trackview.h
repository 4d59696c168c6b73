// The Track view: one row per track (256, scrolled) showing and editing
// every track parameter in place; the place where tracks are selected.
// Its routines fill the Track view's entry of the view table.
#pragma once

#include "ui/screen.h"
#include "views/viewtable.h"

namespace melo {

const ViewRoutines& TrackViewRoutines();

struct TrackViewState {
  int top;     // track in the first row
  int row;     // cursor row in the window
  int column;  // 0..10
};
// The view's state (kept between openings); the current track is
// g_song.current_track = top + row.
TrackViewState& TrackViewPosition();

// Whether the space bar selects the current track as "," does (the start-up
// option B) instead of going to the main loop for play and stop. The shell
// sets it at start-up.
void SetTrackViewSpaceSelects(bool on);

// What the view calls to switch hotkey expansion off while a track name is
// typed and back on afterwards, so that a name can hold a hotkey's letter.
// The shell sets it at start-up; null (the default) switches nothing.
void SetTrackViewExpansionSwitch(void (*set_expansion)(bool on));

}  // namespace melo
