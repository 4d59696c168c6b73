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
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/process.h"

// Last: its names of the terminal's capabilities are macros.
#include <term.h>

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
  g_sixteen = COLORS >= 16;
}

// ---------------------------------------------------------------- output
//
// The screen is written by the back end itself, not by curses' refresh:
// curses ends every refresh by setting the attributes back to normal, which
// costs bytes for each update and makes the next one set them again. Only
// the cells whose look changed are written, with the fewest moves and
// attribute changes that reach them; the terminal's state between updates
// is what the last one left. Curses still takes the terminal over and gives
// it back, and reads the keys.

// How a cell looks in this terminal: curses colour numbers (-1 for none)
// and the video attributes.
struct Look {
  short fg = -1, bg = -1;
  attr_t attrs = A_NORMAL;
};

bool operator==(const Look& a, const Look& b) { return a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs; }

Look Translate(uint8_t attr) {
  Look look;
  int fg = attr & 15, bg = (attr >> 4) & 7;
  look.attrs = (attr & 128) ? A_BLINK : A_NORMAL;
  if (fg == kDimForeground && !g_sixteen) {
    // No grey of its own: dim text in the colour that stands out from the
    // background, else the bright black that is grey on most terminals.
    if (g_dim) {
      look.attrs |= A_DIM;
      fg = bg == 7 ? 0 : 7;
    } else if (g_colours) {
      look.attrs |= A_BOLD;
    }
  } else if (!g_sixteen && (fg & 8)) {
    look.attrs |= A_BOLD;
  }
  if (!g_colours) {
    // Monochrome: a dark-on-light cell is reverse video.
    if (bg != 0) look.attrs |= A_REVERSE;
    return look;
  }
  look.fg = static_cast<short>(kPcToCurses[fg & 7] + (g_sixteen ? (fg & 8) : 0));
  look.bg = kPcToCurses[bg];
  return look;
}

// A blank shows only its background: its foreground, bold, dim and blink
// cannot be seen, so a change of them alone writes nothing.
bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

bool SameLook(Cell a, Cell b) {
  if (a == b) return true;
  if (!IsBlank(a.ch) || !IsBlank(b.ch)) return false;
  const Look x = Translate(a.attr), y = Translate(b.attr);
  return x.bg == y.bg && (x.attrs & A_REVERSE) == (y.attrs & A_REVERSE);
}

std::string g_out;             // what the update sends, written at once
int g_at_row = -1, g_at_col = -1;  // the terminal's cursor; -1 unknown
bool g_look_known = false;
Look g_look;                   // the terminal's current attributes when known
int g_alternate = -1;          // the line-drawing character set: 1 on, 0 off, -1 unknown
int g_shown_shape = -1;        // the cursor shape the terminal has

int Collect(int ch) {
  g_out.push_back(static_cast<char>(ch));
  return ch;
}

// A terminfo string with its padding; nothing when the terminal lacks it.
void Put(const char* capability) {
  if (capability && capability != reinterpret_cast<const char*>(-1)) tputs(capability, 1, Collect);
}

bool Has(const char* capability) { return capability && capability != reinterpret_cast<const char*>(-1); }

void SetLook(const Look& look) {
  if (g_look_known && g_look == look) return;
  // Attributes can only be switched off all at once, which takes the
  // colours with them.
  const attr_t kModes = A_BOLD | A_DIM | A_BLINK | A_REVERSE;
  if (!g_look_known || (g_look.attrs & kModes & ~look.attrs) != 0) {
    Put(exit_attribute_mode);
    g_look = Look{};
    g_look_known = true;
    g_alternate = -1;  // some terminals leave the line-drawing set with it
  }
  const attr_t added = look.attrs & ~g_look.attrs;
  if (added & A_BOLD) Put(enter_bold_mode);
  if (added & A_DIM) Put(enter_dim_mode);
  if (added & A_BLINK) Put(enter_blink_mode);
  if (added & A_REVERSE) Put(enter_reverse_mode);
  if (look.fg >= 0 && look.fg != g_look.fg) {
    if (Has(set_a_foreground))
      Put(tiparm(set_a_foreground, look.fg));
    else
      Put(tiparm(set_foreground, look.fg));
  }
  if (look.bg >= 0 && look.bg != g_look.bg) {
    if (Has(set_a_background))
      Put(tiparm(set_a_background, look.bg));
    else
      Put(tiparm(set_background, look.bg));
  }
  g_look = look;
}

// The cells between the cursor and col on its row written again as the
// terminal shows them, when that is shorter than a move: each must look the
// same in the current attributes (a blank on the same background, or a
// character in exactly these attributes). False when they cannot.
bool RewriteGap(int row, int col, size_t move_bytes) {
  if (!g_look_known || row >= g_rows || col > g_cols) return false;
  std::string text;
  for (int c = g_at_col; c < col; ++c) {
    const Cell shown = g_shown[static_cast<size_t>(row) * g_cols + c];
    const Look look = Translate(shown.attr);
    if (IsBlank(shown.ch)) {
      if (look.bg != g_look.bg || (look.attrs & A_REVERSE) != (g_look.attrs & A_REVERSE)) return false;
      text.push_back(' ');
    } else if (g_utf8 && look == g_look) {
      AppendUtf8(&text, Cp437ToUnicode(shown.ch));
    } else {
      return false;
    }
    if (text.size() >= move_bytes) return false;
  }
  if (!g_utf8 && g_alternate != 0) return false;  // blanks only in the plain set
  g_out += text;
  return true;
}

void MoveTo(int row, int col) {
  if (row == g_at_row && col == g_at_col) return;
  if (row == g_at_row && col > g_at_col && g_at_col >= 0 && Has(parm_right_cursor)) {
    const char* move = tiparm(parm_right_cursor, col - g_at_col);
    if (!move || !RewriteGap(row, col, std::strlen(move))) Put(move);
  } else {
    Put(tiparm(cursor_address, row, col));
  }
  g_at_row = row;
  g_at_col = col;
}

void SetAlternate(bool on) {
  if (g_alternate == (on ? 1 : 0)) return;
  Put(on ? enter_alt_charset_mode : exit_alt_charset_mode);
  g_alternate = on ? 1 : 0;
}

void PutCell(Cell cell) {
  if (g_utf8) {
    AppendUtf8(&g_out, Cp437ToUnicode(cell.ch));
    return;
  }
  const Cp437Substitute sub = Cp437Fallback(cell.ch);
  const chtype drawn = sub.acs ? NCURSES_ACS(sub.acs) : static_cast<chtype>(static_cast<unsigned char>(sub.ascii));
  SetAlternate((drawn & A_ALTCHARSET) != 0);
  g_out.push_back(static_cast<char>(drawn & A_CHARTEXT));
}

// The cell at row, col; afterwards the cursor stands one column on, or
// nowhere known after the last column (terminals differ in the wrap).
void Draw(int row, int col, Cell cell) {
  // A terminal that scrolls when its last cell is written keeps that cell.
  if (auto_right_margin && !eat_newline_glitch && row == LINES - 1 && col == COLS - 1) return;
  MoveTo(row, col);
  SetLook(Translate(cell.attr));
  PutCell(cell);
  ++g_at_col;
  if (g_at_col >= COLS) g_at_row = g_at_col = -1;
}

void Send() {
  if (g_out.empty()) return;
  std::fflush(stdout);
  const char* data = g_out.data();
  size_t left = g_out.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal that is gone takes nothing more
    data += n;
    left -= size_t(n);
  }
  g_out.clear();
}

// The hardware cursor where the screen wants it, in its shape; curses sets
// the shape (and remembers it for the end).
void PlaceCursor() {
  if (g_cursor_shape != 0) MoveTo(g_cursor_row, g_cursor_col);
  Send();
  if (g_shown_shape != g_cursor_shape) {
    curs_set(g_cursor_shape);
    g_shown_shape = g_cursor_shape;
  }
}

void ForgetTerminalState() {
  g_at_row = g_at_col = -1;
  g_look_known = false;
  g_alternate = -1;
  g_shown_shape = -1;
  g_out.clear();
}

// The resize signal goes to curses' own handler, which makes the next getch
// report the resize, and then wakes a wait for input (SignalWakeFd). In
// that order: on another thread (the card's, a back end's) the handler
// runs while the wait goes on, and a wait woken first would find no resize.
struct sigaction g_curses_resize = {};
bool g_resize_chained = false;

void OnResize(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& next = g_curses_resize;
  if (next.sa_flags & SA_SIGINFO) {
    if (next.sa_sigaction) next.sa_sigaction(signal_number, info, context);
  } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
    next.sa_handler(signal_number);
  }
  WakeOnSignal();
}

void ChainResizeSignal() {
  SignalWakeFd();
  struct sigaction ours = {};
  if (::sigaction(SIGWINCH, nullptr, &g_curses_resize) != 0) return;
  ours.sa_sigaction = OnResize;
  ours.sa_mask = g_curses_resize.sa_mask;
  ours.sa_flags = (g_curses_resize.sa_flags & ~SA_RESETHAND) | SA_SIGINFO;
  g_resize_chained = ::sigaction(SIGWINCH, &ours, nullptr) == 0;
}

void UnchainResizeSignal() {
  if (g_resize_chained) ::sigaction(SIGWINCH, &g_curses_resize, nullptr);
  g_resize_chained = false;
}

// Waits up to timeout_ms (negative: without limit) until the terminal has
// input or a signal asks for something; getch then only takes what is there.
void WaitForInput(int timeout_ms) {
  pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (::poll(wait, wait[1].fd >= 0 ? 2 : 1, timeout_ms) > 0 && wait[1].revents) DrainSignalWake();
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
  ChainResizeSignal();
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
  ForgetTerminalState();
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
  // Curses believes the attributes normal: it is told nothing of ours.
  if (g_alternate != 0) Put(exit_alt_charset_mode);
  Put(exit_attribute_mode);
  Send();
  curs_set(1);
  endwin();
  UnchainResizeSignal();
  delscreen(g_screen);
  g_screen = nullptr;
  ForgetTerminalState();
}

void Present(const Cell* cells, int rows, int cols) {
  if (!g_screen) return;
  int show_rows = rows < g_rows ? rows : g_rows, show_cols = cols < g_cols ? cols : g_cols;
  if (show_rows > LINES) show_rows = LINES;
  if (show_cols > COLS) show_cols = COLS;
  if (!g_valid) {
    // Whatever the terminal shows now (a shell's output, a resize) goes.
    SetLook(Translate(7));
    Put(clear_screen);
    g_at_row = g_at_col = -1;
  }
  for (int r = 0; r < show_rows; ++r) {
    for (int c = 0; c < show_cols; ++c) {
      Cell& shown = g_shown[static_cast<size_t>(r) * g_cols + c];
      const Cell cell = cells[static_cast<size_t>(r) * cols + c];
      if (g_valid && SameLook(shown, cell)) continue;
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
  if (g_pending.empty() && timeout_ms != 0) WaitForInput(timeout_ms);
  int wait = 0;
  while (g_pending.empty()) {
    timeout(wait);
    int c = getch();
    if (c == ERR) {
      if (InputGone()) return HangUp(timeout_ms);
      if (!KeyDecoderWaiting(&g_decoder) || !Take(KeyDecoderTimeout(&g_decoder, keys), keys)) return none;
      break;
    }
    if (c == KEY_RESIZE) {
      // Curses' windows took the new size and count as changed: marked
      // drawn, so that no later getch refreshes them over the screen.
      wnoutrefresh(stdscr);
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
