#include "views/viewframe.h"

#include "ui/colours.h"
#include "ui/scrolllist.h"

namespace melo {

bool ViewWindowFits(const Window* window, int first_row) {
  return window && window->last_col + 1 >= kViewRowColumns && window->last_row >= first_row;
}

void ViewNormalColour(Window* window) {
  const RoleColours& c = Colours(kViewColours);
  SetWindowColours(window, c.foreground, c.background);
}
void ViewHighlightColour(Window* window) {
  const RoleColours& c = Colours(kViewColours);
  SetWindowColours(window, c.highlight, c.background);
}
void ViewCursorColour(Window* window) {
  const RoleColours& c = Colours(kViewColours);
  SetWindowColours(window, c.background, c.foreground & 7);
}

void DrawViewBar(Window* window, int first_row, int height, int thumb_row) {
  ViewNormalColour(window);
  PrintAt(window, first_row, kViewBarColumn, "%c", kScrollUpArrow);
  for (int r = 1; r < height - 1; ++r) PrintAt(window, first_row + r, kViewBarColumn, "%c", kScrollTrack);
  if (height > 1) PrintAt(window, first_row + height - 1, kViewBarColumn, "%c", kScrollDownArrow);
  if (height > 2) {
    ViewHighlightColour(window);
    PrintAt(window, thumb_row, kViewBarColumn, "%c", kScrollMark);
    ViewNormalColour(window);
  }
}

int ViewBarThumbRow(int first_row, int height, uint64_t position, uint64_t total) {
  const int cells = height - 2;
  if (cells <= 1 || total == 0) return first_row + 1;
  return first_row + 1 + int((position * uint64_t(cells - 1) + total / 2) / total);
}

ViewBarPart ViewBarPartAt(int row, int first_row, int height, int thumb_row) {
  const int window_row = first_row + row;
  if (row == 0) return kBarUpArrow;
  if (row == height - 1) return kBarDownArrow;
  if (window_row < thumb_row) return kBarAboveThumb;
  if (window_row > thumb_row) return kBarBelowThumb;
  return kBarThumb;
}

bool MouseInWindow(const Window* window, const MouseReport& event, int* row, int* col) {
  *row = event.row - window->screen_row;
  *col = event.col - window->screen_col;
  return *row >= 0 && *row <= window->last_row && *col >= 0 && *col <= window->last_col;
}

void FollowMouseUntil(uint16_t release, void (*moved)(const MouseReport& event, void* context), void* context) {
  PushEventMask(uint16_t(release | kEventMove));
  for (;;) {
    if (WaitForEvent() != kMouseEventKey) continue;
    const MouseReport event = LastMouseEvent();
    moved(event, context);
    if (event.kind == release) break;
  }
  PopEventMask();
}

namespace {

struct EditDrag {
  void (*edit)(int key);
  void (*redraw)();
  int last_row;
};

void EditDragMoved(const MouseReport& event, void* context) {
  EditDrag& drag = *static_cast<EditDrag*>(context);
  for (; drag.last_row > event.row; --drag.last_row) drag.edit('+');
  for (; drag.last_row < event.row; ++drag.last_row) drag.edit('-');
  drag.redraw();
}

}  // namespace

void DragEdits(void (*edit)(int key), void (*redraw)()) {
  EditDrag drag = {edit, redraw, LastMouseEvent().row};
  FollowMouseUntil(kEventRelease1, EditDragMoved, &drag);
}

}  // namespace melo
