#include "ui/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace melo {
namespace {

constexpr int kCols = 80;
constexpr uint8_t kLightGreyOnBlack = 7;

const TerminalDriver* g_driver = nullptr;
DisplayOptions g_options = {false, false, OutputMethod::kDump};
int g_rows = 0;
Cell* g_screen = nullptr;  // g_rows x kCols, the composed picture
Cell* g_notice = nullptr;  // g_rows x kCols, what a too small terminal shows
Window* g_windows = nullptr;
Window* g_background = nullptr;
bool g_big_cursor = false;
int g_hide_count = 0;
int g_cursor_row = 0, g_cursor_col = 0;  // where the hardware cursor was put

bool SameWord(const char* word, size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

void PlaceCursor() {
  if (!g_driver) return;
  const bool visible = g_hide_count >= 0 && !TerminalTooSmall();
  g_driver->set_cursor(g_cursor_row, g_cursor_col, visible, g_big_cursor);
}

// The notice in the top-left corner, the part any terminal shows, over an
// empty screen.
constexpr int kNoticeRows = 4;
constexpr int kNoticeCols = 36;

void ComposeNotice() {
  for (int i = 0; i < g_rows * kCols; ++i) g_notice[i] = {' ', kLightGreyOnBlack};
  const uint8_t attr = ColourAttribute(15, 4, g_options.mono);
  char lines[2][kNoticeCols + 1];
  std::snprintf(lines[0], sizeof lines[0], "%s", "The terminal is too small.");
  std::snprintf(lines[1], sizeof lines[1], "Please make it at least %d x %d.", kCols, g_rows);
  for (int r = 0; r < kNoticeRows; ++r) {
    const char* text = r == 1 || r == 2 ? lines[r - 1] : "";
    const size_t length = std::strlen(text);
    for (int c = 0; c < kNoticeCols; ++c) {
      const size_t at = static_cast<size_t>(c - 1);
      const uint8_t ch = c >= 1 && at < length ? static_cast<uint8_t>(text[at]) : ' ';
      g_notice[r * kCols + c] = {ch, attr};
    }
  }
}

int Rows(const Window* w) { return w->last_row + 1; }
int Cols(const Window* w) { return w->last_col + 1; }

Cell Blank(const Window* w) { return {' ', w->attr}; }

void FillRow(Window* w, int row, int from_col) {
  for (int c = from_col; c < Cols(w); ++c) w->rows[row][c] = Blank(w);
}

// Copies the window and its visible children, clipped to the window's own
// rectangle, into the screen buffer.
void Compose(const Window* w, int top, int left, int bottom, int right) {
  if (w->flags & kWindowHidden) return;
  for (int r = 0; r < Rows(w); ++r) {
    int row = w->screen_row + r;
    if (row < top || row > bottom) continue;
    for (int c = 0; c < Cols(w); ++c) {
      int col = w->screen_col + c;
      if (col < left || col > right) continue;
      g_screen[row * kCols + col] = w->rows[r][c];
    }
  }
  for (const Window* child = w->children; child; child = child->sibling) Compose(child, top, left, bottom, right);
}

void ComposeWindow(const Window* w) {
  Compose(w, w->screen_row, w->screen_col, w->screen_row + w->last_row, w->screen_col + w->last_col);
}

// Oldest first: the list is most recent first.
void ComposeOldestFirst(const Window* w) {
  if (!w) return;
  ComposeOldestFirst(w->next);
  ComposeWindow(w);
}

void Present() {
  if (TerminalTooSmall()) {
    ComposeNotice();
    g_driver->present(g_notice, g_rows, kCols);
    return;
  }
  g_driver->present(g_screen, g_rows, kCols);
}

void FreeWindow(Window* w) {
  Window* child = w->children;
  while (child) {
    Window* next = child->sibling;
    FreeWindow(child);
    child = next;
  }
  w->~Window();
  delete[] reinterpret_cast<unsigned char*>(w);
}

// Takes the window out of whichever chain holds it (the open list or a
// parent's child list). False when it is in none.
bool UnlinkFromChildren(Window* parent, Window* w) {
  for (Window** link = &parent->children; *link; link = &(*link)->sibling) {
    if (*link == w) {
      *link = w->sibling;
      w->sibling = nullptr;
      return true;
    }
    if (UnlinkFromChildren(*link, w)) return true;
  }
  return false;
}

bool Contains(const Window* tree, const Window* w) {
  for (const Window* child = tree->children; child; child = child->sibling) {
    if (child == w || Contains(child, w)) return true;
  }
  return false;
}

bool Unlink(Window* w) {
  for (Window** link = &g_windows; *link; link = &(*link)->next) {
    if (*link == w) {
      *link = w->next;
      w->next = nullptr;
      return true;
    }
  }
  for (Window* open = g_windows; open; open = open->next) {
    if (UnlinkFromChildren(open, w)) return true;
  }
  return false;
}

// Moves the cursor to the next row, scrolling at the bottom when the window
// asks for it.
void LineFeed(Window* w) {
  w->cursor_col = 0;
  if (w->cursor_row < w->last_row) {
    ++w->cursor_row;
  } else if (w->flags & kWindowScroll) {
    ScrollUp(w, 1);
  }
}

void Output(Window* w, uint8_t ch) {
  switch (ch) {
    case 7:
      if (g_driver) g_driver->bell();
      return;
    case 8:
      if (w->cursor_col > 0) {
        --w->cursor_col;
      } else if (w->cursor_row > 0) {
        --w->cursor_row;
        w->cursor_col = w->last_col;
      } else if (w->flags & kWindowScroll) {
        ScrollDown(w, 1);
        w->cursor_col = w->last_col;
      }
      return;
    case 9: {
      int next = (w->cursor_col / 8 + 1) * 8;
      if (next > w->last_col) {
        LineFeed(w);
      } else {
        w->cursor_col = static_cast<uint8_t>(next);
      }
      return;
    }
    case 10:
      LineFeed(w);
      return;
    case 11:
      ScrollUp(w, 1);
      return;
    case 12:
      return;
    case 13:
      w->cursor_col = 0;
      return;
    default:
      break;
  }
  // The wrap waits for the next character, so that filling the last cell of
  // a window does not scroll it.
  if (w->cursor_col > w->last_col) LineFeed(w);
  w->rows[w->cursor_row][w->cursor_col] = {ch, w->attr};
  ++w->cursor_col;
}

}  // namespace

DisplayOptions ParseDisplayOptions(const char* words) {
  DisplayOptions options = {false, false, OutputMethod::kDump};
  if (!words) return options;  // no variable: a colour VGA, written directly
  int cursor = -1;             // -1: not given
  int method = -1;
  int index = 0;
  const char* p = words;
  while (*p && index < 3) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == '/') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '/') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (index == 0) {
      if (SameWord(start, length, "mono")) options.mono = true;
      // "color" and anything else keep the colour display.
    } else if (index == 1) {
      if (SameWord(start, length, "big")) cursor = 1;
      if (SameWord(start, length, "small")) cursor = 0;
    } else {
      static const char* const kMethods[] = {"dump", "snow", "bios", "ansi"};
      for (int m = 0; m < 4; ++m) {
        if (SameWord(start, length, kMethods[m])) method = m;
      }
    }
    ++index;
  }
  options.big_cursor = cursor < 0 ? options.mono : cursor == 1;
  if (method >= 0) {
    options.method = static_cast<OutputMethod>(method);
  } else {
    options.method = options.mono ? OutputMethod::kDump : OutputMethod::kSnow;
  }
  return options;
}

DisplayOptions ReadDisplayOptions() {
  const char* words = std::getenv("MELOTERM");
  if (!words) words = std::getenv("TERM");
  return ParseDisplayOptions(words);
}

uint8_t ColourAttribute(int foreground, int background, bool mono) {
  int kept = foreground & 0x88;  // intensity and blink
  int fg = foreground & 7;
  int bg = background & 7;
  if (!mono) return static_cast<uint8_t>((bg << 4) | (foreground & 0x8F));
  // Monochrome: underline, normal or reverse video.
  if (bg != 0) return static_cast<uint8_t>(0x70 | kept);
  if (fg == 1) return static_cast<uint8_t>(1 | kept);
  if (fg != 0) return static_cast<uint8_t>(7 | kept);
  return static_cast<uint8_t>(kept);
}

Window* InitialiseScreen(const TerminalDriver* driver, int rows) {
  if (g_driver || !driver) return nullptr;
  if (rows != 25 && rows != 43 && rows != 50) return nullptr;
  g_options = ReadDisplayOptions();
  g_big_cursor = g_options.big_cursor;
  g_hide_count = 0;
  g_cursor_row = g_cursor_col = 0;
  g_screen = new (std::nothrow) Cell[static_cast<size_t>(rows) * kCols];
  g_notice = new (std::nothrow) Cell[static_cast<size_t>(rows) * kCols];
  if (!g_screen || !g_notice) {
    delete[] g_screen;
    delete[] g_notice;
    g_screen = g_notice = nullptr;
    return nullptr;
  }
  for (int i = 0; i < rows * kCols; ++i) g_screen[i] = {' ', kLightGreyOnBlack};
  g_rows = rows;
  if (!driver->open(rows, kCols)) {
    delete[] g_screen;
    delete[] g_notice;
    g_screen = g_notice = nullptr;
    g_rows = 0;
    return nullptr;
  }
  g_driver = driver;
  g_background = OpenWindow(0, 0, 0, 0);
  if (!g_background) {
    ShutdownScreen();
    return nullptr;
  }
  ClearWindow(g_background);
  ShowWindow(g_background);
  return g_background;
}

void ShutdownScreen() {
  while (g_windows) {
    Window* w = g_windows;
    g_windows = w->next;
    FreeWindow(w);
  }
  g_background = nullptr;
  delete[] g_screen;
  delete[] g_notice;
  g_screen = g_notice = nullptr;
  g_rows = 0;
  if (g_driver) g_driver->close();
  g_driver = nullptr;
}

const DisplayOptions& ScreenOptions() { return g_options; }
const TerminalDriver* ScreenDriver() { return g_driver; }
int ScreenRows() { return g_rows; }
int ScreenCols() { return g_screen ? kCols : 0; }

Cell ScreenCell(int row, int col) {
  if (!g_screen || row < 0 || row >= g_rows || col < 0 || col >= kCols) return {' ', kLightGreyOnBlack};
  return g_screen[row * kCols + col];
}

bool TerminalTooSmall() {
  if (!g_driver || !g_screen) return false;
  const TerminalSize size = g_driver->size();
  return size.rows < g_rows || size.cols < kCols;
}

void RedrawAfterResize() {
  if (!g_driver) return;
  g_driver->invalidate();
  RefreshScreen();
  PlaceCursor();
}

Window* BackgroundWindow() { return g_background; }
Window* FrontWindow() { return g_windows; }

void SetCursorShape(bool big) {
  g_big_cursor = big;
  PlaceCursor();
}

void HideCursor() {
  --g_hide_count;
  PlaceCursor();
}

void ShowCursor() {
  ++g_hide_count;
  PlaceCursor();
}

Window* OpenWindow(int rows, int cols, int screen_row, int screen_col) {
  if (!g_screen || rows < 0 || cols < 0 || screen_row < 0 || screen_col < 0) return nullptr;
  if (rows == 0) rows = g_rows - screen_row;
  if (cols == 0) cols = kCols - screen_col;
  if (rows <= 0 || cols <= 0 || screen_row + rows > g_rows || screen_col + cols > kCols) return nullptr;
  // The record, the row pointers and the cells in one block.
  static_assert(sizeof(Window) % alignof(Cell*) == 0);
  size_t size = sizeof(Window) + sizeof(Cell*) * rows + sizeof(Cell) * rows * cols;
  unsigned char* block = new (std::nothrow) unsigned char[size];
  if (!block) return nullptr;
  Window* w = new (block) Window{};
  w->rows = reinterpret_cast<Cell**>(block + sizeof(Window));
  Cell* cells = reinterpret_cast<Cell*>(block + sizeof(Window) + sizeof(Cell*) * rows);
  for (int r = 0; r < rows; ++r) w->rows[r] = cells + r * cols;
  w->last_row = static_cast<uint8_t>(rows - 1);
  w->last_col = static_cast<uint8_t>(cols - 1);
  w->screen_row = static_cast<uint8_t>(screen_row);
  w->screen_col = static_cast<uint8_t>(screen_col);
  w->foreground = 7;
  w->background = 0;
  w->attr = kLightGreyOnBlack;
  w->flags = kWindowScroll;
  w->next = g_windows;
  g_windows = w;
  return w;
}

bool AdoptWindow(Window* parent, Window* child) {
  if (!parent || !child || parent == child || child == g_background) return false;
  // Only a top-level open window can become a child.
  bool top_level = false;
  for (Window* w = g_windows; w; w = w->next) top_level |= w == child;
  if (!top_level) return false;
  if (Contains(child, parent)) return false;  // would make a loop
  Unlink(child);
  Window** link = &parent->children;
  while (*link) link = &(*link)->sibling;
  *link = child;
  return true;
}

void CloseWindow(Window* window) {
  if (!window || window == g_background) return;
  if (Unlink(window)) FreeWindow(window);
}

void ShowWindow(Window* window) {
  if (!window || !g_driver) return;
  ComposeWindow(window);
  Present();
  if (!(window->flags & kWindowLeaveCursor)) PlaceWindowCursor(window);
}

void PlaceWindowCursor(const Window* window) {
  if (!window || !g_driver) return;
  g_cursor_row = window->screen_row + window->cursor_row;
  // Past a full row the cursor waits for the wrap on the last column.
  g_cursor_col = window->screen_col + std::min<int>(window->cursor_col, window->last_col);
  PlaceCursor();
}

void RefreshScreen() {
  if (!g_driver) return;
  ComposeOldestFirst(g_windows);
  Present();
}

void SetWindowColours(Window* window, int foreground, int background) {
  window->foreground = static_cast<uint8_t>(foreground);
  window->background = static_cast<uint8_t>(background);
  window->attr = ColourAttribute(foreground, background, g_options.mono);
}

void SwapWindowColours(Window* window) { SetWindowColours(window, window->background, window->foreground); }

void ClearWindow(Window* window) {
  for (int r = 0; r < Rows(window); ++r) FillRow(window, r, 0);
  window->cursor_row = window->cursor_col = 0;
}

// FillRow and the moves below do nothing while the cursor waits past the
// last column.
void ClearToEndOfLine(Window* window) { FillRow(window, window->cursor_row, window->cursor_col); }

void ClearToEndOfWindow(Window* window) {
  FillRow(window, window->cursor_row, window->cursor_col);
  for (int r = window->cursor_row + 1; r < Rows(window); ++r) FillRow(window, r, 0);
}

void DeleteChar(Window* window) {
  if (window->cursor_col > window->last_col) return;
  Cell* row = window->rows[window->cursor_row];
  for (int c = window->cursor_col; c < window->last_col; ++c) row[c] = row[c + 1];
  row[window->last_col] = Blank(window);
}

void InsertChar(Window* window) {
  if (window->cursor_col > window->last_col) return;
  Cell* row = window->rows[window->cursor_row];
  for (int c = window->last_col; c > window->cursor_col; --c) row[c] = row[c - 1];
  row[window->cursor_col] = Blank(window);
}

void DeleteRow(Window* window) {
  for (int r = window->cursor_row; r < window->last_row; ++r) {
    std::memcpy(window->rows[r], window->rows[r + 1], sizeof(Cell) * Cols(window));
  }
  FillRow(window, window->last_row, 0);
}

void InsertRow(Window* window) {
  for (int r = window->last_row; r > window->cursor_row; --r) {
    std::memcpy(window->rows[r], window->rows[r - 1], sizeof(Cell) * Cols(window));
  }
  FillRow(window, window->cursor_row, 0);
}

void ScrollUp(Window* window, int rows) {
  if (rows <= 0) return;
  if (rows > Rows(window)) rows = Rows(window);
  for (int r = 0; r + rows < Rows(window); ++r) {
    std::memcpy(window->rows[r], window->rows[r + rows], sizeof(Cell) * Cols(window));
  }
  for (int r = Rows(window) - rows; r < Rows(window); ++r) FillRow(window, r, 0);
}

void ScrollDown(Window* window, int rows) {
  if (rows <= 0) return;
  if (rows > Rows(window)) rows = Rows(window);
  for (int r = window->last_row; r - rows >= 0; --r) {
    std::memcpy(window->rows[r], window->rows[r - rows], sizeof(Cell) * Cols(window));
  }
  for (int r = 0; r < rows; ++r) FillRow(window, r, 0);
}

bool DrawBox(Window* window, int first_row, int last_row, int first_col, int last_col, char style,
             uint8_t horizontal) {
  if (first_row < 0 || first_col < 0 || last_row > window->last_row || last_col > window->last_col ||
      first_row >= last_row || first_col >= last_col) {
    return false;
  }
  uint8_t side = static_cast<uint8_t>(style), top = horizontal ? horizontal : side;
  uint8_t corners[4] = {side, side, side, side};  // top left, top right, bottom left, bottom right
  if (style == 'd' || style == 'D') {
    top = 205;
    side = 186;
    corners[0] = 201, corners[1] = 187, corners[2] = 200, corners[3] = 188;
  } else if (style == 's' || style == 'S') {
    top = 196;
    side = 179;
    corners[0] = 218, corners[1] = 191, corners[2] = 192, corners[3] = 217;
  }
  for (int c = first_col + 1; c < last_col; ++c) {
    window->rows[first_row][c] = {top, window->attr};
    window->rows[last_row][c] = {top, window->attr};
  }
  for (int r = first_row + 1; r < last_row; ++r) {
    window->rows[r][first_col] = {side, window->attr};
    window->rows[r][last_col] = {side, window->attr};
  }
  window->rows[first_row][first_col] = {corners[0], window->attr};
  window->rows[first_row][last_col] = {corners[1], window->attr};
  window->rows[last_row][first_col] = {corners[2], window->attr};
  window->rows[last_row][last_col] = {corners[3], window->attr};
  return true;
}

bool DrawBox(Window* window, char style, uint8_t horizontal) {
  return DrawBox(window, 0, window->last_row, 0, window->last_col, style, horizontal);
}

bool SetWindowCursor(Window* window, int row, int col) {
  if (row < 0 || col < 0 || row > window->last_row || col > window->last_col) return false;
  window->cursor_row = static_cast<uint8_t>(row);
  window->cursor_col = static_cast<uint8_t>(col);
  return true;
}

void PutString(Window* window, const char* text) {
  for (; *text; ++text) Output(window, static_cast<uint8_t>(*text));
}

void PutChar(Window* window, uint8_t ch) { Output(window, ch); }

std::string FitToWidth(const std::string& text, int width) {
  if (width <= 0) return "";
  if (static_cast<int>(text.size()) <= width) return text;
  if (width <= 3) return text.substr(0, static_cast<size_t>(width));
  return text.substr(0, static_cast<size_t>(width - 3)) + "...";
}

int PrintAt(Window* window, int row, int col, const char* format, ...) {
  if (row < 0 || col < 0 || row > window->last_row || col > window->last_col) return -1;
  char text[256];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return 0;
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  int written = 0;
  for (int c = col; c <= window->last_col && written < length; ++c, ++written) {
    window->rows[row][c] = {static_cast<uint8_t>(text[written]), window->attr};
  }
  return written;
}

}  // namespace melo
