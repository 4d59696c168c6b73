// The nine pull-down menus of the main menu bar: File, Realtime, Mark,
// GoTo, Edit, Track, View, Settings and KeyMacro. Each item has its label,
// letter, hotkey and handler as constant data, and a rule that says when it
// may run; the rules and the check marks are applied to the bar's item
// tables before every dispatch.
#pragma once

#include "ui/menubar.h"

namespace melo {

enum MenuNumber : int {
  kFileMenu,
  kRealtimeMenu,
  kMarkMenu,
  kGotoMenu,
  kEditMenu,
  kTrackMenu,
  kViewMenu,
  kSettingsMenu,
  kKeyMacroMenu,
  kMenuCount,
};

// Fills the item tables and opens the bar on screen row 0; false when its
// window cannot be opened. The bar does not run the handlers itself: the
// dispatcher does, once the menu has gone.
bool BuildMenuBar();
void DestroyMainMenuBar();
MenuBar* MainMenuBar();  // null before BuildMenuBar

// The item tables (filled by BuildMenuBar, or by FillMenuTables alone).
void FillMenuTables();
MenuTitle* MenuTitles();

// Recomputes every item's enabled state, its check mark and the Undo
// label from the transport flags, the interface, the clock and the song.
void UpdateMenus();

// The item whose key code is key, null when none has it.
const MenuItem* MenuItemForKey(int key);

// Without the interface, the hotkey of an item that needs it (F4, F3, ...)
// beeps and the message line says why: true. False for any other key, and
// whenever the interface is present.
bool RefusedForWantOfInterface(int key);

// The Realtime transport commands, also reached by P, R and W and the
// status window's buttons: each beeps when the interface is absent (saying
// why on the message line) or the transport is busy the other way.
void PlayCommand();
void RecordCommand();
void RewindCommand();

}  // namespace melo
