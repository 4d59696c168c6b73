#include "shell/title.h"

#include <cstring>

#include "platform/clock.h"
#include "shell/exitsteps.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kTitleWindowCols = 41;
constexpr int kPollSliceMs = 10;  // short, so that SIGTERM is seen promptly

// One frame: the window `rows` high, centred, with the title on its middle row.
Window* DrawFrame(int rows) {
  int top = (ScreenRows() - rows) / 2;
  int left = (ScreenCols() - kTitleWindowCols) / 2;
  Window* window = OpenWindow(rows, kTitleWindowCols, top, left);
  if (!window) return nullptr;
  window->flags |= kWindowLeaveCursor;
  SetWindowColours(window, 15, 1);
  ClearWindow(window);
  if (rows >= 3) DrawBox(window, 'd');
  int title_col = (kTitleWindowCols - static_cast<int>(std::strlen(kProductTitle))) / 2;
  PrintAt(window, (rows - 1) / 2, title_col, "%s", kProductTitle);
  return window;
}

}  // namespace

TitleOutcome WaitForKeyOrTicks(const TerminalDriver* driver, uint32_t ticks) {
  uint32_t start = BiosTicks();
  while (BiosTicks() - start < ticks) {
    InputEvent event = driver->poll(kPollSliceMs);
    // A key typed while the terminal is too small answers nothing unseen.
    if (event.kind == InputKind::kKey && !TerminalTooSmall()) return {true, event.key};
    if (event.kind == InputKind::kResize) RedrawAfterResize();
    CheckTermination();
  }
  return {false, 0};
}

TitleOutcome ShowTitleScreen(const TerminalDriver* driver) {
  TitleOutcome outcome = {false, 0};
  for (int rows = kTitleWindowRows; rows >= 1; --rows) {
    Window* window = DrawFrame(rows);
    // Without memory for a frame the title is simply left out.
    if (!window) break;
    RefreshScreen();
    CloseWindow(window);
    if (!outcome.key_pressed) outcome = WaitForKeyOrTicks(driver, kTitleTicksPerLine);
  }
  RefreshScreen();
  if (!outcome.key_pressed) outcome = WaitForKeyOrTicks(driver, kTitleWaitTicks);
  return outcome;
}

}  // namespace melo
