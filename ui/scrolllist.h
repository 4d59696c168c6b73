// The scrolling list: a framed child window of entries the caller draws,
// with a one-column scroll bar beside it (an arrow button at each end and a
// position mark between them). The file directory dialog and the other
// pickers show their choices in one.
//
// The list knows only indexes; a callback draws the entries. With no entries
// the current index is 0 and names nothing.
#pragma once

#include <cstdint>

#include "ui/colours.h"
#include "ui/screen.h"

namespace melo {

// Draws entries first_index .. first_index + rows - 1 on list window rows
// first_row .. first_row + rows - 1, columns 1 to the last but one (inside
// the frame), the entry at current in reverse colours. The list has cleared
// those rows in its colours; rows may be fewer than the list shows, at the
// end of the entries.
using ScrollListDrawer = void (*)(Window* window, int first_row, int rows, int first_index, int current);

// Scroll bar characters.
constexpr uint8_t kScrollUpArrow = 30;
constexpr uint8_t kScrollDownArrow = 31;
constexpr uint8_t kScrollTrack = 176;
constexpr uint8_t kScrollMark = 219;

// Two presses on one entry within this many clock ticks are a double click.
constexpr uint32_t kListDoubleClickTicks = 9;

struct ScrollList {
  Window* window;  // the framed entries, a child of the owner
  Window* bar;     // the scroll bar, a child of the owner
  ScrollListDrawer draw;
  RoleColours colours;  // foreground and background; the mark in highlight
  int rows;             // entries shown at once
  int count;            // entries
  int current;
  int first;       // the first entry shown
  int last_press;  // the entry of the last press on an entry, -1 when the last was elsewhere
};

// Opens the list at row, col of the owner (relative to its top-left cell):
// a window of rows + 2 by cols + 2 with a single-line frame, showing rows
// entries of cols columns, and the scroll bar of rows + 2 at its right. The
// current index is cut into range and shown; both windows are drawn and
// shown. False, leaving nothing open, when the owner is null, rows or cols
// is below 1, or a window cannot be opened.
bool CreateScrollList(ScrollList* list, Window* owner, int cols, int rows, int row, int col,
                      const RoleColours& colours, int current, int count, ScrollListDrawer draw);
// Closes the scroll bar and the list window. Harmless on a closed list.
void DestroyScrollList(ScrollList* list);

// Draws and shows the entries and the scroll bar.
void RedrawScrollList(ScrollList* list);

// Makes the index (cut into range) current; when it was off the shown part
// the shown part is centred on it. Redraws.
void SetScrollListCurrent(ScrollList* list, int index);
// Changes the entry count and cuts the current and first indexes into range.
// Redraws.
void SetScrollListCount(ScrollList* list, int count);

// Up, Down, PgUp, PgDn, Home, End, Ctrl-Z (26: the shown part one row
// further down the entries) and Alt-Z (the shown part one row back): 1 for
// those keys, also where nothing can move, and 0 for any other key.
int ScrollListKey(ScrollList* list, int key);

// The mouse event WaitForEvent answered last (LastMouseEvent). A press of
// button 1 on an entry makes it current (-1 when it is the second press of a
// double click on that entry: the caller takes the entry as chosen); on the
// scroll bar the arrows scroll by one row (Alt-Z, Ctrl-Z) or, when the shown
// part is at that end already, go to the first or last entry; a press
// between an arrow and the mark pages; a press on the mark drags it until
// the button is released, the current entry following the mark. 1 when the
// list took the event, 0 for events outside it and any other kind.
int ScrollListMouse(ScrollList* list);

// The row of the position mark in the scroll bar window.
int ScrollListMarkRow(const ScrollList* list);

}  // namespace melo
