// The pull-down menu bar. The application hands over constant tables of
// titles and items; the bar draws them on its one-row window and runs a menu
// from an Alt+letter key or a mouse press on the bar until an item is chosen
// or the menu is closed.
//
// The current item of an open menu is always an enabled item that is not a
// separator; a menu with none has no current item (-1): Enter then closes
// it, and the mouse can still close it.
#pragma once

#include <cstdint>

#include "ui/screen.h"

namespace melo {

using MenuHandler = void (*)();

enum : uint8_t {
  kMenuEllipsis = 1,  // "..." follows the label: the command asks for more
  kMenuChecked = 2,   // a check mark before the label
  kMenuSeparator = 8,  // a separator line, as the label "-" is
};

constexpr uint8_t kMenuCheckMark = 251;
constexpr uint8_t kMenuSeparatorChar = 196;

struct MenuItem {
  const char* label;   // "-": a separator line (so is kMenuSeparator)
  int8_t mnemonic;     // index of the highlighted letter in label, -1 none
  const char* hotkey;  // shown at the right when key is not -1
  int16_t key;         // the key that runs the item from anywhere, -1 none
  uint8_t flags;
  MenuHandler handler;  // may be null
  uint8_t enabled;      // recomputed by the application before every dispatch
};

struct MenuTitle {
  const char* title;  // its first character is the letter that opens it
  MenuItem* items;
  int16_t count;
  uint8_t col;  // on the bar
};

struct MenuBar {
  Window* window;  // one row; its columns are screen columns from its left
  MenuTitle* titles;
  int count;
  bool run_handlers;  // RunMenuBar calls the chosen item's handler
};

constexpr int kMenuClosed = -1;

// Opens the bar's window (one row across the screen at row), in the menu
// colours, and draws it at rest. False when the window cannot be opened.
bool CreateMenuBar(MenuBar* bar, MenuTitle* titles, int count, int row, bool run_handlers);
void DestroyMenuBar(MenuBar* bar);

// Draws the titles in the menu colours and shows the bar. With a current
// title (0 ..) only its first letter is in the hotkey colour; at rest (-1)
// every title's first letter is.
void DrawMenuBar(const MenuBar* bar, int current);

// The title a mouse column falls on: the last whose column is not beyond
// it; -1 left of the first.
int MenuTitleAt(const MenuBar* bar, int screen_col);
// The title an Alt+letter key or a plain letter opens, -1 when none.
int MenuTitleForKey(const MenuBar* bar, int key);

// The screen rectangle the title's pulled-down menu takes (moved left when
// it would pass the right edge of the screen).
struct MenuPlace {
  int row, col, rows, cols;
};
MenuPlace MenuPlacement(const MenuBar* bar, int title);

// Runs the menu bar from a key (Alt+letter or a letter) or kMouseEventKey
// (a press on the bar in LastMouseEvent): title * 256 + item for a chosen
// item, kMenuClosed when the menu was closed or the event opens none. When
// the bar runs handlers, the chosen item's handler is called after the menu
// has gone, if the item is enabled and has one.
int RunMenuBar(MenuBar* bar, int key);

}  // namespace melo
