#include "shell/layout.h"

#include "shell/errors.h"
#include "shell/position.h"
#include "shell/statuswin.h"
#include "shell/title.h"
#include "ui/colours.h"
#include "ui/message.h"

namespace melo {

namespace {

constexpr int kViewTop = 2;
constexpr int kViewRowsBelow = 9;  // the view window has R - 9 rows
constexpr int kStatusFromBottom = 6;
constexpr int kPositionFromBottom = 3;
constexpr int kInnerCols = 78;

// Double-line joints where the status window meets the view's frame.
constexpr uint8_t kLeftJoint = 204;
constexpr uint8_t kRightJoint = 185;
constexpr uint8_t kDoubleVertical = 186;

Window* g_view = nullptr;

// The frame around the view window and down the sides of the status window.
void DrawBackgroundFrame() {
  Window* background = BackgroundWindow();
  if (!background) return;
  const RoleColours& border = Colours(kBorderColours);
  SetWindowColours(background, border.foreground, border.background);
  ClearWindow(background);
  int rows = ScreenRows();
  int divider = rows - kStatusFromBottom - 1;
  DrawBox(background, kViewTop - 1, divider, 0, ScreenCols() - 1, 'd');
  PrintAt(background, divider, 0, "%c", kLeftJoint);
  PrintAt(background, divider, ScreenCols() - 1, "%c", kRightJoint);
  for (int row = divider + 1; row < rows - kPositionFromBottom; ++row) {
    PrintAt(background, row, 0, "%c", kDoubleVertical);
    PrintAt(background, row, ScreenCols() - 1, "%c", kDoubleVertical);
  }
}

}  // namespace

bool TryCreateMainWindows() {
  int rows = ScreenRows();
  DrawBackgroundFrame();
  g_view = OpenWindow(rows - kViewRowsBelow, kInnerCols, kViewTop, 1);
  if (!g_view) return false;
  g_view->flags |= kWindowLeaveCursor;
  const RoleColours& colours = Colours(kViewColours);
  SetWindowColours(g_view, colours.foreground, colours.background);
  ClearWindow(g_view);
  if (CreateStatusWindow(rows - kStatusFromBottom)) {
    if (CreatePositionWindow(rows - kPositionFromBottom)) {
      if (InitialiseMessages(rows - 1, kProductTitle)) return true;
      DestroyPositionWindow();
    }
    DestroyStatusWindow();
  }
  CloseWindow(g_view);
  g_view = nullptr;
  return false;
}

void CreateMainWindows() {
  if (!TryCreateMainWindows()) Fatal("Out of window memory", "");
}

void DestroyMainWindows() {
  ShutdownMessages();
  DestroyPositionWindow();
  DestroyStatusWindow();
  if (g_view) CloseWindow(g_view);
  g_view = nullptr;
}

Window* ViewWindow() { return g_view; }

}  // namespace melo
