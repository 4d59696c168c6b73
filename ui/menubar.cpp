#include "ui/menubar.h"

#include <algorithm>
#include <cstring>

#include "ui/colours.h"
#include "ui/input.h"

namespace melo {
namespace {

constexpr uint16_t kPresses = kEventPress1 | kEventPress2;
constexpr uint16_t kReleases = kEventRelease1 | kEventRelease2;

// How one pulled-down menu was left.
constexpr int kLeftClosed = -1;
constexpr int kLeftForTitle = -2;  // another title is current: pull it down

char Upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool IsSeparator(const MenuItem& item) {
  return !item.label || std::strcmp(item.label, "-") == 0 || (item.flags & kMenuSeparator);
}
bool Selectable(const MenuItem& item) { return item.enabled && !IsSeparator(item); }

bool HasHotkey(const MenuItem& item) { return item.key != -1 && item.hotkey; }

int Mnemonic(const MenuItem& item) {
  if (IsSeparator(item) || item.mnemonic < 0) return -1;
  return item.mnemonic < static_cast<int>(std::strlen(item.label)) ? item.mnemonic : -1;
}

// Text in an attribute of its own; the window's colours stay.
void PrintIn(Window* w, uint8_t attr, int row, int col, const char* text) {
  uint8_t kept = w->attr;
  w->attr = attr;
  PrintAt(w, row, col, "%s", text);
  w->attr = kept;
}

void PrintCharIn(Window* w, uint8_t attr, int row, int col, char ch) {
  const char text[2] = {ch, 0};
  PrintIn(w, attr, row, col, text);
}

void UseMenuColours(Window* w) {
  const RoleColours& c = Colours(kMenuColours);
  SetWindowColours(w, c.foreground, c.background);
}

// The next selectable item from `from` in direction dir, wrapping; from
// itself when it is the only one; -1 when the menu has none. from -1 starts
// before the first item (or after the last, going up).
int NextSelectable(const MenuTitle& title, int from, int dir) {
  int n = title.count;
  if (n <= 0) return -1;
  if (from < 0) from = dir > 0 ? -1 : n;
  for (int step = 1; step <= n; ++step) {
    int i = ((from + dir * step) % n + n) % n;
    if (Selectable(title.items[i])) return i;
  }
  return -1;
}

int NextMnemonic(const MenuTitle& title, int current, int key) {
  int n = title.count;
  for (int step = 1; step <= n; ++step) {
    int i = ((current + step) % n + n) % n;
    const MenuItem& item = title.items[i];
    int m = Mnemonic(item);
    if (Selectable(item) && m >= 0 && Upper(item.label[m]) == Upper(key)) return i;
  }
  return -1;
}

void DrawMenu(Window* menu, const MenuTitle& title, int current) {
  UseMenuColours(menu);
  ClearWindow(menu);
  DrawBox(menu, 's');
  uint8_t normal = RoleAttribute(kMenuColours);
  uint8_t hotkey = RoleHighlightAttribute(kMenuColours);
  uint8_t reverse = RoleReverseAttribute(kMenuColours);
  uint8_t dim = RoleDimAttribute(kMenuColours);
  int inner = menu->last_col - 1;
  for (int i = 0; i < title.count && i < menu->last_row - 1; ++i) {
    const MenuItem& item = title.items[i];
    int row = i + 1;
    if (IsSeparator(item)) {
      for (int c = 1; c <= inner; ++c) PrintCharIn(menu, normal, row, c, static_cast<char>(kMenuSeparatorChar));
      continue;
    }
    uint8_t attr = i == current ? reverse : item.enabled ? normal : dim;
    for (int c = 1; c <= inner; ++c) PrintCharIn(menu, attr, row, c, ' ');
    if (item.flags & kMenuChecked) PrintCharIn(menu, attr, row, 1, static_cast<char>(kMenuCheckMark));
    PrintIn(menu, attr, row, 2, item.label);
    if (item.flags & kMenuEllipsis) PrintIn(menu, attr, row, 2 + static_cast<int>(std::strlen(item.label)), "...");
    if (HasHotkey(item)) {
      int length = static_cast<int>(std::strlen(item.hotkey));
      PrintIn(menu, attr, row, menu->last_col - 1 - length, item.hotkey);
    }
    int m = Mnemonic(item);
    if (item.enabled && i != current && m >= 0) PrintCharIn(menu, hotkey, row, 2 + m, item.label[m]);
  }
}

// The item on the screen cell (inside the frame), -1 when none.
int ItemAt(const Window* menu, int count, int row, int col) {
  int r = row - menu->screen_row, c = col - menu->screen_col;
  if (c < 1 || c >= menu->last_col || r < 1 || r > count || r >= menu->last_row) return -1;
  return r - 1;
}

// The title under a screen cell on the bar, -1 off the bar.
int BarTitleAt(const MenuBar* bar, int row, int col) {
  const Window* w = bar->window;
  if (!w || row != w->screen_row || col < w->screen_col || col > w->screen_col + w->last_col) return -1;
  return MenuTitleAt(bar, col);
}

// Pulls down the menu of *title and runs it: the chosen item, kLeftClosed,
// or kLeftForTitle with the new title in *title. *down follows the mouse
// buttons: while one is down, releases and moves count too.
int PullDown(MenuBar* bar, int* title, bool* down) {
  const MenuTitle& menu_title = bar->titles[*title];
  MenuPlace place = MenuPlacement(bar, *title);
  Window* menu = OpenWindow(place.rows, place.cols, place.row, place.col);
  if (!menu) {
    Beep();
    return kLeftClosed;
  }
  menu->flags |= kWindowLeaveCursor;
  int current = NextSelectable(menu_title, -1, 1);
  DrawMenuBar(bar, *title);
  DrawMenu(menu, menu_title, current);
  RefreshScreen();  // the menu pulled down before this one goes
  int result = kLeftClosed;
  for (;;) {
    MenuHelp(*title, current);
    SetEventMask(static_cast<uint16_t>(kEventKey | kPresses | (*down ? kReleases | kEventMove : 0)));
    int key = WaitForEvent();
    int next = current;
    if (key == kMouseEventKey) {
      MouseReport event = LastMouseEvent();
      int item = ItemAt(menu, menu_title.count, event.row, event.col);
      int bar_title = BarTitleAt(bar, event.row, event.col);
      bool over_enabled = item >= 0 && Selectable(menu_title.items[item]);
      if (event.kind & kReleases) {
        *down = false;
        if (over_enabled) {
          result = item;
          break;
        }
        // A click on the title leaves its menu open for the keys or a
        // second click; any other release closes it.
        if (bar_title != *title) break;
        continue;
      }
      if (event.kind & kPresses) *down = true;
      if (bar_title >= 0 && bar_title != *title) {
        *title = bar_title;
        result = kLeftForTitle;
        break;
      }
      if (over_enabled) next = item;
    } else if (key == kKeyUp || key == kKeyDown) {
      int found = NextSelectable(menu_title, current, key == kKeyUp ? -1 : 1);
      if (found >= 0) next = found;
    } else if (key == kKeyEnter) {
      if (current < 0) break;
      if (!Selectable(menu_title.items[current])) {
        Beep();
        continue;
      }
      result = current;
      break;
    } else if (key == kKeyEscape) {
      break;
    } else if (key == kKeyLeft || key == kKeyRight) {
      *title = (*title + (key == kKeyLeft ? bar->count - 1 : 1)) % bar->count;
      result = kLeftForTitle;
      break;
    } else {
      int by_key = -1;
      for (int i = 0; i < menu_title.count && by_key < 0; ++i) {
        if (menu_title.items[i].key == key) by_key = i;
      }
      int chosen = by_key;
      if (by_key < 0 && key > ' ' && key < 127) chosen = NextMnemonic(menu_title, current, key);
      if (chosen >= 0 && Selectable(menu_title.items[chosen])) {
        result = chosen;
        break;
      }
      Beep();
    }
    if (next != current) {
      current = next;
      DrawMenu(menu, menu_title, current);
      ShowWindow(menu);
    }
  }
  CloseWindow(menu);
  return result;
}

}  // namespace

bool CreateMenuBar(MenuBar* bar, MenuTitle* titles, int count, int row, bool run_handlers) {
  *bar = MenuBar{nullptr, titles, count, run_handlers};
  Window* w = OpenWindow(1, 0, row, 0);
  if (!w) return false;
  w->flags = kWindowLeaveCursor;
  bar->window = w;
  DrawMenuBar(bar, -1);
  return true;
}

void DestroyMenuBar(MenuBar* bar) {
  CloseWindow(bar->window);
  bar->window = nullptr;
}

void DrawMenuBar(const MenuBar* bar, int current) {
  Window* w = bar->window;
  if (!w) return;
  UseMenuColours(w);
  ClearWindow(w);
  uint8_t normal = RoleAttribute(kMenuColours);
  uint8_t hotkey = RoleHighlightAttribute(kMenuColours);
  for (int i = 0; i < bar->count; ++i) {
    const MenuTitle& title = bar->titles[i];
    if (!title.title || !title.title[0]) continue;
    PrintIn(w, normal, 0, title.col, title.title);
    if (current < 0 || current == i) PrintCharIn(w, hotkey, 0, title.col, title.title[0]);
  }
  ShowWindow(w);
}

int MenuTitleAt(const MenuBar* bar, int screen_col) {
  int col = screen_col - (bar->window ? bar->window->screen_col : 0);
  int found = -1;
  for (int i = 0; i < bar->count; ++i) {
    if (bar->titles[i].col <= col) found = i;
  }
  return found;
}

int MenuTitleForKey(const MenuBar* bar, int key) {
  int letter = AltKeyLetter(key);
  if (!letter && key > ' ' && key < 127) letter = Upper(key);
  if (!letter) return -1;
  for (int i = 0; i < bar->count; ++i) {
    const char* text = bar->titles[i].title;
    if (text && text[0] && Upper(text[0]) == letter) return i;
  }
  return -1;
}

MenuPlace MenuPlacement(const MenuBar* bar, int title) {
  const MenuTitle& t = bar->titles[title];
  int longest_label = 0, longest_hotkey = 0;
  for (int i = 0; i < t.count; ++i) {
    const MenuItem& item = t.items[i];
    if (IsSeparator(item)) continue;
    int length = static_cast<int>(std::strlen(item.label)) + (item.flags & kMenuEllipsis ? 3 : 0);
    longest_label = std::max(longest_label, length);
    if (HasHotkey(item)) longest_hotkey = std::max(longest_hotkey, static_cast<int>(std::strlen(item.hotkey)));
  }
  MenuPlace place;
  place.rows = t.count + 2;
  place.cols = longest_label + longest_hotkey + 6;
  int bar_row = bar->window ? bar->window->screen_row : 0;
  int bar_col = bar->window ? bar->window->screen_col : 0;
  place.row = bar_row + 1;
  place.col = bar_col + t.col;
  if (place.col + place.cols > ScreenCols()) place.col = std::max(0, ScreenCols() - place.cols);
  return place;
}

int RunMenuBar(MenuBar* bar, int key) {
  if (!bar->titles || bar->count <= 0) return kMenuClosed;
  int title = -1;
  bool down = false;
  if (key == kMouseEventKey) {
    MouseReport event = LastMouseEvent();
    if (!(event.kind & kPresses)) return kMenuClosed;
    title = BarTitleAt(bar, event.row, event.col);
    down = true;
  } else {
    title = MenuTitleForKey(bar, key);
  }
  if (title < 0) return kMenuClosed;
  PushEventMask(kEventKey | kPresses);
  int item = kLeftForTitle;
  while (item == kLeftForTitle) item = PullDown(bar, &title, &down);
  PopEventMask();
  DrawMenuBar(bar, -1);
  RefreshScreen();
  if (item < 0) return kMenuClosed;
  const MenuItem& chosen = bar->titles[title].items[item];
  if (bar->run_handlers && chosen.enabled && chosen.handler) chosen.handler();
  return title * 256 + item;
}

}  // namespace melo
