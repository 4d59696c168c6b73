// A terminal smaller than the screen at start-up: start-up waits, with the
// screen manager's notice asking for a larger window, until the terminal
// has been resized to fit.
#pragma once

#include "platform/terminal.h"

namespace melo {

// Returns at once when the terminal already fits the open screen; otherwise
// shows the notice in the top-left corner (the part any terminal shows) and
// waits for resizes until it fits, then redraws the whole screen. Keys
// typed meanwhile are dropped.
void WaitForLargeEnoughTerminal(const TerminalDriver* driver);

}  // namespace melo
