#include "views/viewtable.h"

#include "views/trackview.h"

namespace melo {

ViewRoutines g_views[kViewCount] = {};

void InstallViews(bool plain_space) {
  g_views[kTrackView] = TrackViewRoutines();
  SetTrackViewSpaceSelects(plain_space);
}

}  // namespace melo
