// The terminal back end on ncursesw: the screen in the terminal window, keys
// through the key decoder, xterm mouse reports, the bell.
#pragma once

#include "platform/terminal.h"

namespace melo {

const TerminalDriver& CursesTerminal();

// Asks for mouse reports from the next open on (the default); false leaves
// the mouse to the terminal.
void SetCursesMouse(bool enabled);

}  // namespace melo
