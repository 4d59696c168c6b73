// What the Track and Event views share around their rows: the view colours,
// the scroll bar in the last column beside the rows, where a mouse event
// falls in the view window, and following the mouse while a button is held.
#pragma once

#include <cstdint>

#include "ui/input.h"
#include "ui/screen.h"

namespace melo {

// A view row's columns; the scroll bar takes the last of them.
constexpr int kViewRowColumns = 78;
constexpr int kViewBarColumn = kViewRowColumns - 1;

// Whether the window holds a view's rows from first_row on: false for none.
bool ViewWindowFits(const Window* window, int first_row);

// The view colours: normal, highlighted (the current row, the scroll mark)
// and the cursor's cell (reversed).
void ViewNormalColour(Window* window);
void ViewHighlightColour(Window* window);
void ViewCursorColour(Window* window);

// The scroll bar of the rows first_row .. first_row + height - 1: an arrow at
// each end, the cells between them, the mark on thumb_row when there is room.
void DrawViewBar(Window* window, int first_row, int height, int thumb_row);
// The window row of the mark for position out of total (0 .. total) on the
// bar of those rows: the first cell when there is one cell or nothing to
// scroll.
int ViewBarThumbRow(int first_row, int height, uint64_t position, uint64_t total);

enum ViewBarPart { kBarUpArrow, kBarDownArrow, kBarAboveThumb, kBarBelowThumb, kBarThumb };
// What a press on row (0 = the first of height rows) of the bar hits.
ViewBarPart ViewBarPartAt(int row, int first_row, int height, int thumb_row);

// The event's cell relative to the window's top-left cell; false when it is
// outside the window.
bool MouseInWindow(const Window* window, const MouseReport& event, int* row, int* col);

// Hands every mouse event to moved until the button of release comes up
// (that release included), the other input waiting.
void FollowMouseUntil(uint16_t release, void (*moved)(const MouseReport& event, void* context), void* context);
// While the left button is held each row the pointer moves up is a "+" for
// edit, each row down a "-"; redraw after each move.
void DragEdits(void (*edit)(int key), void (*redraw)());

}  // namespace melo
