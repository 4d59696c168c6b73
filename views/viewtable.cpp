#include "views/viewtable.h"

#include "views/eventview.h"
#include "views/trackview.h"

namespace melo {

ViewRoutines g_views[kViewCount] = {};

void InstallViews(bool plain_space, void (*set_macro_expansion)(bool on)) {
  g_views[kTrackView] = TrackViewRoutines();
  SetTrackViewSpaceSelects(plain_space);
  SetTrackViewExpansionSwitch(set_macro_expansion);
  g_views[kEventView] = EventViewRoutines();
  SetEventViewSpaceAuditions(plain_space);
}

}  // namespace melo
