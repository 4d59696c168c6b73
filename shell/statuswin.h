// The status window: three rows under the view area showing the tempo, the
// meter, the key, the event counts, the transport letter, the file name,
// the punch, shuttle and solo marks, and the Play, Record and Rewind mouse
// buttons. Each field is drawn when its redraw bit (song/redraw.h) is asked.
#pragma once

#include <cstdint>

#include "ui/screen.h"

namespace melo {

// The mouse buttons are plain one-row buttons on row 1, in the columns no
// field uses (13-47): "Play" at 24, "Record" at 30, "Rewind" at 38.
constexpr int kStatusButtonRow = 1;
constexpr int kPlayButtonCol = 24;
constexpr int kRecordButtonCol = 30;
constexpr int kRewindButtonCol = 38;

// Opens the window (3 rows x 78 columns at screen_row, column 1), cleared in
// the status colours, with its buttons; the fields are drawn by the first
// DrawStatus. Opening again replaces the window. False when a window cannot
// be opened.
bool CreateStatusWindow(int screen_row);
void DestroyStatusWindow();
Window* StatusWindow();

// Draws the fields named by bits (RedrawBits) into the window without
// refreshing the screen; bits that name no status field are ignored.
void DrawStatus(uint16_t bits);

// The status button under a screen cell: 'P' Play, 'R' Record, 'W' Rewind,
// 0 when none.
int StatusButtonAt(int screen_row, int screen_col);

}  // namespace melo
