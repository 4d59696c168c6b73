// The four views as a table of routines: the main loop runs the current
// view, which handles its own keys and returns the first key it does not
// handle. Views that are not built yet have no entry (null routines): the
// main loop shows an empty frame in the view area and answers with
// NotYetImplemented when one is chosen.
#pragma once

#include "ui/screen.h"

namespace melo {

enum ViewNumber : int { kTrackView = 0, kEventView = 1, kMeasureView = 2, kNoteView = 3, kViewCount = 4 };

struct ViewRoutines {
  // Opens the view in the view window; false when it cannot (the Event
  // view with no track to show): the previous view is then opened again.
  bool (*open)(Window* view_window);
  // Runs until a key the view does not handle; returns that key (or
  // kMouseEventKey for a mouse event it leaves to the main loop).
  int (*run)();
  // Stores the view's state before another view opens.
  void (*leave)();
  // Redraws the view's contents / its position after Now moved.
  void (*refresh)();
  void (*refresh_position)();
};

// The table the main loop uses; an entry with null open is not built.
extern ViewRoutines g_views[kViewCount];

// Fills the table with the views that are built; plain_space is the
// start-up option that gives the space bar its plain meaning in the views,
// set_macro_expansion switches hotkey expansion off and on where a view
// takes text that must not expand (null: nothing to switch).
void InstallViews(bool plain_space, void (*set_macro_expansion)(bool on));

}  // namespace melo
