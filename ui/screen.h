// The screen manager: the display options, the composed screen, and the
// windows (off-screen character buffers stacked on the screen) with text
// output, boxes and colours. It draws only through a TerminalDriver, handed
// over at initialisation, and knows nothing of music.
//
// Windows are listed most recent first; the first one, made by
// InitialiseScreen, is the full-screen background window and lives until
// ShutdownScreen. A window appears on the display only when it is shown
// (ShowWindow) or the whole screen is refreshed (RefreshScreen).
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal.h"

namespace melo {

// How the screen is written. Every method draws through the terminal driver;
// the choice is kept for the settings.
enum class OutputMethod : uint8_t { kDump, kSnow, kBios, kAnsi };

struct DisplayOptions {
  bool mono;        // monochrome attribute mapping
  bool big_cursor;  // block cursor, else the underline
  OutputMethod method;
};

// The options from up to three words split at blanks, commas and slashes:
// "color"/"mono", "big"/"small", "dump"/"snow"/"bios"/"ansi", each matched
// in its own place. Null words: no variable was set.
DisplayOptions ParseDisplayOptions(const char* words);
// The options from MELOTERM when it is set, else from TERM.
DisplayOptions ReadDisplayOptions();

// The attribute of a colour pair (foreground 0-15, bit 7 blink; background
// 0-7) on a colour or a monochrome display.
uint8_t ColourAttribute(int foreground, int background, bool mono);

// Window flags.
enum : uint8_t {
  kWindowLeaveCursor = 1,  // Show does not place the hardware cursor
  kWindowScroll = 2,       // output past the last row scrolls the window
  kWindowHidden = 4,       // not composed onto the screen
};

struct Window {
  Window* next;      // the next open window, older
  Window* children;  // composed over this window, in list order
  Window* sibling;   // the next child of the same parent
  uint8_t cursor_row, cursor_col;
  uint8_t last_row, last_col;      // rows - 1, columns - 1
  uint8_t screen_row, screen_col;  // the top-left cell on the screen
  uint8_t attr, foreground, background;
  uint8_t flags;
  Cell** rows;  // one pointer per row into the cells that follow the record
};

// Opens the driver for a screen of rows (25, 43 or 50) x 80 cells and makes
// the background window, light grey on black and cleared, shown. Null when
// the rows are not one of those, the driver cannot open, or memory is short.
Window* InitialiseScreen(const TerminalDriver* driver, int rows);
// Frees every window and gives the terminal back. Harmless when not open.
void ShutdownScreen();

const DisplayOptions& ScreenOptions();
// The driver handed to InitialiseScreen; null while the screen is not open.
const TerminalDriver* ScreenDriver();
int ScreenRows();
int ScreenCols();
Cell ScreenCell(int row, int col);  // the composed screen; blank outside
Window* BackgroundWindow();
Window* FrontWindow();  // the most recent open window

// A terminal smaller than the screen cannot show it: while the driver
// reports such a size, every present shows only a notice asking for a
// larger terminal (the composed screen is kept underneath) and the cursor
// is hidden. False while the screen is not open.
bool TerminalTooSmall();
// After a resize: everything is written again, and the cursor put back.
void RedrawAfterResize();

// Cursor shape and visibility: visible while the hide counter is 0 or more.
void SetCursorShape(bool big);
void HideCursor();
void ShowCursor();

// Rows or columns 0 reach the bottom or right edge. Null for negative values,
// a window that does not fit, or short memory. The cells are undefined until
// the window is cleared.
Window* OpenWindow(int rows, int cols, int screen_row, int screen_col);
// Moves an open window (not the background) to the end of a parent's child
// list; it is then composed with the parent and closed with it.
bool AdoptWindow(Window* parent, Window* child);
// Unlinks and frees the window and its children; the background stays.
void CloseWindow(Window* window);
void ShowWindow(Window* window);
// Puts the hardware cursor at the window's cursor, whatever the window's
// flags say: for an entry in a window that otherwise leaves it alone.
void PlaceWindowCursor(const Window* window);
void RefreshScreen();

void SetWindowColours(Window* window, int foreground, int background);
void SwapWindowColours(Window* window);  // reverse video

void ClearWindow(Window* window);  // and homes the cursor
void ClearToEndOfLine(Window* window);
void ClearToEndOfWindow(Window* window);
void DeleteChar(Window* window);
void DeleteRow(Window* window);
void InsertChar(Window* window);
void InsertRow(Window* window);
void ScrollUp(Window* window, int rows);
void ScrollDown(Window* window, int rows);

// A frame from first to last row and column in the window's attribute:
// style 'd'/'D' double lines, 's'/'S' single, any other character for the
// sides and corners with horizontal for the top and bottom (0: the style
// character). False, drawing nothing, when it does not fit in the window.
bool DrawBox(Window* window, int first_row, int last_row, int first_col, int last_col, char style,
             uint8_t horizontal = 0);
bool DrawBox(Window* window, char style, uint8_t horizontal = 0);  // the whole window

// False (nothing changes) when the position is outside the window.
bool SetWindowCursor(Window* window, int row, int col);

// Text at the cursor in the current attribute, with control characters.
// After the last column the cursor waits there (cursor_col = columns) and
// the next character goes to the start of the next row.
void PutString(Window* window, const char* text);
void PutChar(Window* window, uint8_t ch);
// Text for a field `width` characters wide: as it is when it fits, else cut
// and ended with "..." (the screen's characters have no ellipsis).
std::string FitToWidth(const std::string& text, int width);
// Formatted text at row, col, without control handling, cut at the end of
// the row; the cursor does not move. The count of characters written, -1
// when the position is outside the window.
int PrintAt(Window* window, int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace melo
