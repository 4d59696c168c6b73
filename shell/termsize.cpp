#include "shell/termsize.h"

#include "shell/exitsteps.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kPollSliceMs = 50;  // short, so that SIGTERM is seen promptly

bool Fits(const TerminalDriver* driver) {
  TerminalSize size = driver->size();
  return size.rows >= ScreenRows() && size.cols >= ScreenCols();
}

}  // namespace

void WaitForLargeEnoughTerminal(const TerminalDriver* driver) {
  if (Fits(driver)) return;
  Window* notice = OpenWindow(4, 36, 0, 0);
  if (notice) {
    notice->flags |= kWindowLeaveCursor;
    SetWindowColours(notice, 15, 4);
    ClearWindow(notice);
    PrintAt(notice, 1, 1, "The terminal is too small.");
    PrintAt(notice, 2, 1, "Please make it at least %d x %d.", ScreenCols(), ScreenRows());
    ShowWindow(notice);
  }
  while (!Fits(driver)) {
    driver->poll(kPollSliceMs);  // keys wait for the screen to fit
    CheckTermination();
  }
  if (notice) CloseWindow(notice);
  driver->invalidate();
  RefreshScreen();
}

}  // namespace melo
