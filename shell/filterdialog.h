// The event filter dialog: which kinds of events, and which values of
// them, an edit command works on.
#pragma once

#include "edit/criteria.h"

namespace melo {

// Runs the dialog with the prompt as its title. The fields edit the filter
// in place, so a cancelled dialog keeps the edits made before Escape.
// kDialogAccepted (13) or kDialogCancelled (0); the caller abandons its
// command on 0.
int EditEventFilter(EventFilter& filter, const char* prompt);

}  // namespace melo
