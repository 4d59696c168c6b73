// The title screen of start-up: a window with the product title opens and
// shrinks away line by line, then the program waits about two seconds, a
// key ending the wait early.
#pragma once

#include <cstdint>

#include "platform/terminal.h"

namespace melo {

constexpr char kProductTitle[] = MELO_PRODUCT_TITLE;  // set by the build, for --version too
constexpr int kTitleWindowRows = 9;      // the window as it opens
constexpr uint32_t kTitleTicksPerLine = 2;
constexpr uint32_t kTitleWaitTicks = 36;  // about two seconds

struct TitleOutcome {
  bool key_pressed;  // a key ended the wait; it was consumed
  uint16_t key;
};

// Waits until `ticks` BIOS ticks have passed or a key arrives, polling the
// driver (other events are dropped, and so are keys while the terminal is
// too small to show the screen).
TitleOutcome WaitForKeyOrTicks(const TerminalDriver* driver, uint32_t ticks);

// Shows the title on the open screen, whose input comes from `driver`, and
// waits. A key during the shrinking also ends the wait.
TitleOutcome ShowTitleScreen(const TerminalDriver* driver);

}  // namespace melo
