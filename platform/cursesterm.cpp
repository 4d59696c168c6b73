#include "platform/cursesterm.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/process.h"

namespace melo {
namespace {

// xterm's button-event tracking (presses, releases, drags) in SGR form.
constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";

// PC colour numbers (blue is 1, red 4) to curses colour numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN* g_screen = nullptr;
bool g_utf8 = false;
bool g_mouse_wanted = true;
bool g_mouse_on = false;
bool g_colours = false;
bool g_sixteen = false;  // 16 foreground colours; else bright is bold
bool g_dim = false;      // the terminal has a dim attribute
int g_rows = 0, g_cols = 0;
std::vector<Cell> g_shown;
bool g_valid = false;
KeyDecoder g_decoder;
std::deque<InputEvent> g_pending;  // keys decoded beyond the one returned
int g_cursor_row = 0, g_cursor_col = 0, g_cursor_shape = 1;

void WriteRaw(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  g_colours = true;
  g_sixteen = COLORS >= 16 && COLOR_PAIRS > 128;
  int foregrounds = g_sixteen ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      short curses_fg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
      init_pair(static_cast<short>(bg * foregrounds + fg + 1), curses_fg, kPcToCurses[bg]);
    }
  }
}

// The colour pair and the attributes for a PC attribute.
void Translate(uint8_t attr, short* pair, attr_t* attrs) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  *attrs = (attr & 128) ? A_BLINK : A_NORMAL;
  if (fg == kDimForeground && !g_sixteen) {
    // No grey of its own: dim text in the colour that stands out from the
    // background, else the bright black that is grey on most terminals.
    if (g_dim) {
      *attrs |= A_DIM;
      fg = bg == 7 ? 0 : 7;
    } else if (g_colours) {
      *attrs |= A_BOLD;
    }
  } else if (!g_sixteen && (fg & 8)) {
    *attrs |= A_BOLD;
  }
  if (!g_colours) {
    // Monochrome: a dark-on-light cell is reverse video.
    *pair = 0;
    if (bg != 0) *attrs |= A_REVERSE;
    return;
  }
  if (!g_sixteen) fg &= 7;
  *pair = static_cast<short>(bg * (g_sixteen ? 16 : 8) + fg + 1);
}

void Draw(int row, int col, Cell cell) {
  short pair;
  attr_t attrs;
  Translate(cell.attr, &pair, &attrs);
  if (g_utf8) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
    return;
  }
  Cp437Substitute sub = Cp437Fallback(cell.ch);
  chtype ch = sub.acs ? NCURSES_ACS(sub.acs) : static_cast<chtype>(static_cast<unsigned char>(sub.ascii));
  // In the last cell addch answers ERR for the wrap it cannot do, but the
  // character is placed all the same.
  mvaddch(row, col, ch | attrs | COLOR_PAIR(pair));
}

void PlaceCursor() {
  curs_set(g_cursor_shape);
  if (g_cursor_shape) move(g_cursor_row, g_cursor_col);
  refresh();
}

bool Open(int rows, int cols) {
  if (g_screen) return true;
  if (rows <= 0 || cols <= 0) return false;
  // The user's character set decides between Unicode box drawing and the
  // line-drawing fallback; only the character type is taken from the locale,
  // so that numbers keep their format.
  std::setlocale(LC_CTYPE, "");
  g_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  g_screen = newterm(nullptr, stdout, stdin);
  if (!g_screen) return false;
  set_term(g_screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the key decoder reads the sequences itself
  meta(stdscr, TRUE);
  SetUpColours();
  g_dim = (termattrs() & A_DIM) != 0;
  g_rows = rows;
  g_cols = cols;
  g_shown.assign(static_cast<size_t>(rows) * cols, Cell{' ', 7});
  g_valid = false;
  g_decoder = MakeKeyDecoder(!g_utf8);
  g_pending.clear();
  erase();
  refresh();
  if (g_mouse_wanted) {
    WriteRaw(kMouseOn);
    g_mouse_on = true;
  }
  return true;
}

void Close() {
  if (!g_screen) return;
  if (g_mouse_on) WriteRaw(kMouseOff);
  g_mouse_on = false;
  curs_set(1);
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
}

void Present(const Cell* cells, int rows, int cols) {
  if (!g_screen) return;
  if (!g_valid) clearok(curscr, TRUE);
  int show_rows = rows < g_rows ? rows : g_rows, show_cols = cols < g_cols ? cols : g_cols;
  if (show_rows > LINES) show_rows = LINES;
  if (show_cols > COLS) show_cols = COLS;
  for (int r = 0; r < show_rows; ++r) {
    for (int c = 0; c < show_cols; ++c) {
      Cell& shown = g_shown[static_cast<size_t>(r) * g_cols + c];
      Cell cell = cells[static_cast<size_t>(r) * cols + c];
      if (g_valid && shown == cell) continue;
      shown = cell;
      Draw(r, c, cell);
    }
  }
  g_valid = true;
  PlaceCursor();
}

void Invalidate() { g_valid = false; }

void SetCursor(int row, int col, bool visible, bool big) {
  g_cursor_row = row;
  g_cursor_col = col;
  g_cursor_shape = visible ? (big ? 2 : 1) : 0;
  if (g_screen) PlaceCursor();
}

// Decoded keys go to the queue; true when something is there.
bool Take(int count, const uint16_t* keys) {
  for (int i = 0; i < count; ++i) g_pending.push_back({InputKind::kKey, keys[i], {}});
  return count > 0;
}

// Whether the terminal has gone (ssh dropped, tmux killed): its input
// hangs up, or is readable with nothing in it, which getch takes for "no key"
// at once, so that a wait for a key would spin.
bool InputGone() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int waiting = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0;
}

// A gone terminal ends the program as its hang-up signal does; until the
// program gets there a poll still takes its time instead of returning at once.
InputEvent HangUp(int timeout_ms) {
  RequestTermination(SIGHUP);
  const int ms = timeout_ms < 0 || timeout_ms > 100 ? 100 : timeout_ms;
  timespec pause = {0, static_cast<long>(ms) * 1000000L};
  nanosleep(&pause, nullptr);
  return {InputKind::kNone, 0, {}};
}

// May answer nothing before the timeout when a sequence was dropped.
InputEvent Poll(int timeout_ms) {
  InputEvent none = {InputKind::kNone, 0, {}};
  if (!g_screen) return none;
  uint16_t keys[2];
  int wait = timeout_ms;
  while (g_pending.empty()) {
    timeout(wait);
    int c = getch();
    if (c == ERR) {
      if (InputGone()) return HangUp(timeout_ms);
      if (!KeyDecoderWaiting(&g_decoder) || !Take(KeyDecoderTimeout(&g_decoder, keys), keys)) return none;
      break;
    }
    if (c == KEY_RESIZE) {
      g_valid = false;
      return {InputKind::kResize, 0, {}};
    }
    if (c < 0 || c > 255) continue;  // no other curses codes with keypad off
    if (Take(KeyDecoderFeed(&g_decoder, static_cast<uint8_t>(c), keys), keys)) break;
    InputEvent event = {InputKind::kMouse, 0, {}};
    if (KeyDecoderTakeMouse(&g_decoder, &event.mouse)) return event;
    wait = KeyDecoderWaiting(&g_decoder) ? kEscapeDelayMs : 0;
  }
  InputEvent event = g_pending.front();
  g_pending.pop_front();
  return event;
}

void Bell() {
  if (g_screen) {
    beep();
  } else {
    ConsoleBell();
  }
}

TerminalSize Size() {
  if (g_screen) return {LINES, COLS};
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {0, 0};
  return {ws.ws_row, ws.ws_col};
}

constexpr TerminalDriver kDriver = {Open, Close, Present, Invalidate, SetCursor, Poll, Bell, Size};

}  // namespace

const TerminalDriver& CursesTerminal() { return kDriver; }

void SetCursesMouse(bool enabled) { g_mouse_wanted = enabled; }

}  // namespace melo
