/*
 * Gives a test an 80-column virtual terminal driven by a virtual clock. When StartVirtualScreen
 * fails, the clock source and MELOTERM stay set until StopVirtualScreen, which removes MELOTERM
 * rather than restoring an earlier value.
 */
#include "support/fixtures.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo::testing {

::testing::AssertionResult StartVirtualScreen(int rows) {
  VirtualReset(rows, 80);
  SetClockSource(VirtualClockNanoseconds);
  setenv("MELOTERM", "color", 1);
  if (!InitialiseScreen(&VirtualTerminal(), rows)) return ::testing::AssertionFailure() << "no screen";
  ResetInput();
  return ::testing::AssertionSuccess();
}

void StopVirtualScreen() {
  ResetInput();
  ShutdownScreen();
  SetClockSource(nullptr);
  unsetenv("MELOTERM");
}

}  // namespace melo::testing
