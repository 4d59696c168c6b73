#include "shell/termsize.h"

#include "shell/exitsteps.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kPollSliceMs = 50;  // short, so that SIGTERM is seen promptly

}  // namespace

void WaitForLargeEnoughTerminal(const TerminalDriver* driver) {
  if (!TerminalTooSmall()) return;
  RefreshScreen();  // which shows the notice while the terminal is too small
  while (TerminalTooSmall()) {
    // Keys are dropped; a resize that still does not fit shows the notice anew.
    if (driver->poll(kPollSliceMs).kind == InputKind::kResize) RedrawAfterResize();
    CheckTermination();
  }
  RedrawAfterResize();
}

}  // namespace melo
