#include "shell/title.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/clock.h"
#include "shell/exitsteps.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kTitleWindowCols = 41;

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

// One wait for the rest of the time: a key, a resize or a signal (SIGTERM)
// ends it early.
TitleOutcome WaitForKeyOrTicks(const TerminalDriver* driver, uint32_t ticks) {
  const uint64_t end = NanosecondsToTicks(ClockNanoseconds()) + ticks;
  for (;;) {
    const uint64_t now = ClockNanoseconds();
    if (NanosecondsToTicks(now) >= end) break;
    const uint64_t left_ms = (TicksToNanoseconds(end) - std::min(now, TicksToNanoseconds(end)) + 999'999) / 1'000'000;
    InputEvent event = driver->poll(int(std::min<uint64_t>(std::max<uint64_t>(left_ms, 1), INT_MAX)));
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
