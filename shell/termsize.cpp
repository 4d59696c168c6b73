#include "shell/termsize.h"

#include "shell/exitsteps.h"
#include "ui/screen.h"

namespace melo {

void WaitForLargeEnoughTerminal(const TerminalDriver* driver) {
  if (!TerminalTooSmall()) return;
  RefreshScreen();  // which shows the notice while the terminal is too small
  while (TerminalTooSmall()) {
    // Until a resize, a key (dropped) or a signal (SIGTERM) comes; a resize
    // that still does not fit shows the notice anew.
    if (driver->poll(-1).kind == InputKind::kResize) RedrawAfterResize();
    CheckTermination();
  }
  RedrawAfterResize();
}

}  // namespace melo
