// The main screen layout for a screen of R rows: the menu bar on row 0, the
// view window (R - 9 rows x 78 columns at row 2, column 1), the status
// window (3 x 78 at row R - 6, column 1), the position window (2 x 80 at
// row R - 3) and the message line (row R - 1), on a background whose frame
// surrounds the view and status windows.
#pragma once

#include "ui/screen.h"

namespace melo {

// Draws the background frame and opens the windows below the menu bar; the
// message line's idle text is the product title.
// A window that cannot be opened is fatal: "Out of window memory".
void CreateMainWindows();
// False, with nothing left open, when a window cannot be opened.
bool TryCreateMainWindows();
void DestroyMainWindows();

Window* ViewWindow();  // null before CreateMainWindows

}  // namespace melo
