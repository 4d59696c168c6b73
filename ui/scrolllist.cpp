#include "ui/scrolllist.h"

#include <algorithm>

#include "ui/input.h"

namespace melo {
namespace {

int LastFirst(const ScrollList* list) { return std::max(0, list->count - list->rows); }
int LastIndex(const ScrollList* list) { return std::max(0, list->count - 1); }

// Cuts the indexes into range and keeps the current entry in the shown part.
void Normalise(ScrollList* list) {
  list->current = std::clamp(list->current, 0, LastIndex(list));
  list->first = std::clamp(list->first, 0, LastFirst(list));
  if (list->current < list->first) list->first = list->current;
  if (list->current >= list->first + list->rows) list->first = list->current - list->rows + 1;
}

void Centre(ScrollList* list) {
  list->first = std::clamp(list->current - list->rows / 2, 0, LastFirst(list));
}

int TrackCells(const ScrollList* list) { return list->bar->last_row - 1; }

void DrawEntries(ScrollList* list) {
  Window* w = list->window;
  SetWindowColours(w, list->colours.foreground, list->colours.background);
  ClearWindow(w);
  DrawBox(w, 's');
  int shown = std::min(list->rows, list->count - list->first);
  if (shown > 0 && list->draw) list->draw(w, 1, shown, list->first, list->current);
  SetWindowColours(w, list->colours.foreground, list->colours.background);
}

void DrawBar(ScrollList* list) {
  Window* bar = list->bar;
  SetWindowColours(bar, list->colours.foreground, list->colours.background);
  ClearWindow(bar);
  PrintAt(bar, 0, 0, "%c", kScrollUpArrow);
  for (int r = 1; r < bar->last_row; ++r) PrintAt(bar, r, 0, "%c", kScrollTrack);
  PrintAt(bar, bar->last_row, 0, "%c", kScrollDownArrow);
  SetWindowColours(bar, list->colours.highlight, list->colours.background);
  PrintAt(bar, ScrollListMarkRow(list), 0, "%c", kScrollMark);
  SetWindowColours(bar, list->colours.foreground, list->colours.background);
}

// Moves the shown part by delta rows, the current entry with it. False when
// the shown part is at that end already.
bool Scroll(ScrollList* list, int delta) {
  int first = std::clamp(list->first + delta, 0, LastFirst(list));
  if (first == list->first) return false;
  list->current += first - list->first;
  list->first = first;
  Normalise(list);
  return true;
}

int Step(const ScrollList* list) { return std::max(1, list->rows - 1); }

void PageUp(ScrollList* list) {
  int step = Step(list);
  if (list->current - step <= 0) {
    list->current = 0;
    list->first = 0;
  } else {
    list->current -= step;
    list->first = std::max(0, list->first - step);
  }
  Normalise(list);
}

void PageDown(ScrollList* list) {
  int step = Step(list);
  if (list->current + step >= LastIndex(list)) {
    list->current = LastIndex(list);
    list->first = LastFirst(list);
  } else {
    list->current += step;
    list->first = std::min(LastFirst(list), list->first + step);
  }
  Normalise(list);
}

void GoHome(ScrollList* list) {
  list->current = 0;
  list->first = 0;
}

void GoEnd(ScrollList* list) {
  list->current = LastIndex(list);
  list->first = LastFirst(list);
}

// The entry whose place on the track is the cell.
int EntryAtTrackCell(const ScrollList* list, int cell) {
  int cells = TrackCells(list);
  if (cells <= 1 || list->count <= 1) return 0;
  cell = std::clamp(cell, 0, cells - 1);
  return (cell * (list->count - 1) + (cells - 1) / 2) / (cells - 1);
}

// Follows the mark until button 1 comes up; the current entry follows it
// with the least scrolling.
void DragMark(ScrollList* list) {
  PushEventMask(kEventRelease1 | kEventMove);
  for (;;) {
    if (WaitForEvent() != kMouseEventKey) continue;
    MouseReport event = LastMouseEvent();
    int row = event.row - list->bar->screen_row;
    int index = EntryAtTrackCell(list, row - 1);
    if (index != list->current) {
      list->current = index;
      Normalise(list);
      RedrawScrollList(list);
    }
    if (event.kind == kEventRelease1) break;
  }
  PopEventMask();
}

int BarPress(ScrollList* list, int row) {
  int mark = ScrollListMarkRow(list);
  if (row == 0) {
    if (!Scroll(list, -1)) GoHome(list);
  } else if (row == list->bar->last_row) {
    if (!Scroll(list, 1)) GoEnd(list);
  } else if (row < mark) {
    PageUp(list);
  } else if (row > mark) {
    PageDown(list);
  } else {
    DragMark(list);
    return 1;
  }
  RedrawScrollList(list);
  return 1;
}

}  // namespace

bool CreateScrollList(ScrollList* list, Window* owner, int cols, int rows, int row, int col,
                      const RoleColours& colours, int current, int count, ScrollListDrawer draw) {
  *list = ScrollList{};
  if (!owner || rows < 1 || cols < 1 || row < 0 || col < 0) return false;
  int screen_row = owner->screen_row + row;
  int screen_col = owner->screen_col + col;
  Window* window = OpenWindow(rows + 2, cols + 2, screen_row, screen_col);
  if (!window) return false;
  Window* bar = OpenWindow(rows + 2, 1, screen_row, screen_col + cols + 2);
  if (!bar) {
    CloseWindow(window);
    return false;
  }
  window->flags = kWindowLeaveCursor;
  bar->flags = kWindowLeaveCursor;
  AdoptWindow(owner, window);
  AdoptWindow(owner, bar);
  list->window = window;
  list->bar = bar;
  list->draw = draw;
  list->colours = colours;
  list->rows = rows;
  list->count = std::max(0, count);
  list->current = current;
  list->first = 0;
  list->last_press = -1;
  Normalise(list);
  if (list->current >= list->rows) Centre(list);
  RedrawScrollList(list);
  return true;
}

void DestroyScrollList(ScrollList* list) {
  CloseWindow(list->bar);
  CloseWindow(list->window);
  list->bar = nullptr;
  list->window = nullptr;
}

void RedrawScrollList(ScrollList* list) {
  if (!list->window) return;
  DrawEntries(list);
  DrawBar(list);
  ShowWindow(list->window);
  ShowWindow(list->bar);
}

void SetScrollListCurrent(ScrollList* list, int index) {
  list->current = std::clamp(index, 0, LastIndex(list));
  if (list->current < list->first || list->current >= list->first + list->rows) Centre(list);
  Normalise(list);
  RedrawScrollList(list);
}

void SetScrollListCount(ScrollList* list, int count) {
  list->count = std::max(0, count);
  Normalise(list);
  RedrawScrollList(list);
}

int ScrollListKey(ScrollList* list, int key) {
  switch (key) {
    case kKeyUp:
      if (list->current > 0) --list->current;
      break;
    case kKeyDown:
      if (list->current < LastIndex(list)) ++list->current;
      break;
    case kKeyPgUp:
      PageUp(list);
      break;
    case kKeyPgDn:
      PageDown(list);
      break;
    case kKeyHome:
      GoHome(list);
      break;
    case kKeyEnd:
      GoEnd(list);
      break;
    case 26:  // Ctrl-Z
      Scroll(list, 1);
      break;
    case 300:  // Alt-Z
      Scroll(list, -1);
      break;
    default:
      return 0;
  }
  Normalise(list);  // Up and Down scroll one row at the edges
  RedrawScrollList(list);
  return 1;
}

int ScrollListMouse(ScrollList* list) {
  if (!list->window) return 0;
  MouseReport event = LastMouseEvent();
  if (event.kind != kEventPress1) return 0;
  Window* w = list->window;
  int row = event.row - w->screen_row;
  int col = event.col - w->screen_col;
  if (row >= 0 && row <= w->last_row && col >= 0 && col <= w->last_col) {
    int index = list->first + row - 1;
    bool on_entry = row >= 1 && row <= list->rows && col >= 1 && col < w->last_col && index < list->count;
    if (!on_entry) {
      list->last_press = -1;
      return 1;
    }
    // Only a second press on the same entry can end a double click; the
    // click test then times the two last presses, both on this entry.
    bool twice = list->last_press == index && list->current == index &&
                 MouseDoubleClick(1, kListDoubleClickTicks);
    list->last_press = index;
    if (twice) return -1;
    if (index != list->current) {
      list->current = index;
      RedrawScrollList(list);
    }
    return 1;
  }
  Window* bar = list->bar;
  if (event.col == bar->screen_col && event.row >= bar->screen_row && event.row <= bar->screen_row + bar->last_row) {
    list->last_press = -1;
    return BarPress(list, event.row - bar->screen_row);
  }
  return 0;
}

int ScrollListMarkRow(const ScrollList* list) {
  int cells = TrackCells(list);
  if (cells <= 1 || list->count <= 1) return 1;
  // Rounded both ways, so that dragging the mark to a cell and reading it
  // back gives the same cell.
  return 1 + (list->current * (cells - 1) + (list->count - 1) / 2) / (list->count - 1);
}

}  // namespace melo
