// The region memory window: the ten slots of song/region.h with their From,
// Thru and name, where the user memorizes, names and recalls them. Help
// topic "REGION MEMORY WINDOW".
//
// 18 rows x 70 columns at row 0, column 2, double frame: the heading on row
// 1, the list (a framed child window, the slots on its rows 1-10) below it,
// and the buttons "Memorize", "Name", "Recall" and "Exit" on rows 14-16.
// Keys: a digit recalls that slot and closes; Enter or R recalls the slot
// under the cursor and closes; M memorizes From, Thru and the selection into
// it; N edits its name; Escape or X closes; Up, Down, Home and End move the
// cursor. A press on a slot moves the cursor there, a double click recalls
// it; the buttons act as their letters.
#pragma once

namespace melo {

// Screen rows and columns of the parts, for the mouse and for tests.
constexpr int kRegionWindowRow = 0;
constexpr int kRegionWindowCol = 2;
constexpr int kRegionWindowRows = 18;
constexpr int kRegionWindowCols = 70;
constexpr int kRegionHeadingRow = 1;  // inside the window, from column 2
constexpr int kRegionFirstSlotRow = 3;  // screen row of slot 0
constexpr int kRegionSlotCol = 4;       // screen column where a slot's line starts
constexpr int kRegionNameCol = kRegionSlotCol + 31;  // screen column of the name
constexpr int kRegionButtonRow = 15;    // screen row of the button labels
constexpr int kRegionDoubleClickTicks = 9;

// Runs the window until it closes. Memorizing or naming a slot changes the
// work (the work-changed flag and redraw value 32); on closing the view and
// the From and Thru display are asked to redraw (kRedrawMarkers). When a
// window cannot be opened: internal error "Not enough memory" (module
// "region"), and nothing happens.
void RunRegionWindow();

// The slot the cursor starts on; kept from one opening to the next.
int RegionWindowCursor();
// For a new work and tests: the cursor back to slot 0.
void ResetRegionWindowCursor();

// The heading and a slot's line as the window shows them.
void FormatRegionHeading(char* out, int size);
void FormatRegionLine(int slot, char* out, int size);

}  // namespace melo
