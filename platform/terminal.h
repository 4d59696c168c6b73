// The terminal driver: the one interface through which the screen manager
// reaches a display, a keyboard and a mouse. The ncurses back end and the
// virtual terminal used by the tests both fill a TerminalDriver; the screen
// manager holds a pointer to one and calls only through it.
//
// Who calls what: the screen manager calls open once at start-up and close on
// every exit path; it composes its windows into a rows x cols array of Cells
// and hands the whole array to present, which writes only the cells that
// differ from what the terminal already shows. poll is its only source of
// keys and mouse events. Nothing in a driver knows about windows or music.
#pragma once

#include <cstdint>

namespace melo {

// One character cell as in PC text mode: a code page 437 character and an
// attribute (bits 0-3 foreground 0-15, bits 4-6 background 0-7, bit 7 blink).
struct Cell {
  uint8_t ch;
  uint8_t attr;
};

inline bool operator==(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

// Dark grey, the foreground of dim text (disabled menu items): a back end
// whose terminal has no grey of its own draws it with the dim attribute.
constexpr int kDimForeground = 8;

constexpr uint8_t MakeAttribute(int foreground, int background, bool blink = false) {
  return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) | (blink ? 128 : 0));
}

enum class InputKind : uint8_t {
  kNone,    // nothing arrived within the timeout
  kKey,     // key holds a key code (below)
  kMouse,   // mouse holds the event
  kResize,  // the terminal changed size; ask size() and present again
};

enum class MouseAction : uint8_t { kPress, kRelease, kMotion };

struct MouseEvent {
  MouseAction action;
  uint8_t button;  // 1 or 2; for motion the button held, 0 when none
  int row;         // screen cell, from 0
  int col;
};

struct InputEvent {
  InputKind kind;
  uint16_t key;
  MouseEvent mouse;
};

struct TerminalSize {
  int rows;
  int cols;
};

struct TerminalDriver {
  // Takes over the terminal for a screen of rows x cols cells and clears it.
  // False when the terminal cannot be used (nothing is changed then).
  bool (*open)(int rows, int cols);
  // Gives the terminal back as it was found. Harmless when not open.
  void (*close)();
  // Shows the composed screen (rows x cols cells, row by row), writing only
  // the cells that changed since the last present.
  void (*present)(const Cell* cells, int rows, int cols);
  // Forgets what the terminal shows, so that the next present writes every
  // cell (after a shell escape or a resize).
  void (*invalidate)();
  // Places the hardware cursor; big is the block cursor, else the underline.
  void (*set_cursor)(int row, int col, bool visible, bool big);
  // The next input event, waiting at most timeout_ms (0: do not wait,
  // negative: wait until one comes).
  InputEvent (*poll)(int timeout_ms);
  // The speaker: every tone and beep becomes the terminal bell.
  void (*bell)();
  // The terminal's current size in cells; it may be smaller than the screen.
  TerminalSize (*size)();
};

// Key codes: a plain key is its ASCII code; a key whose ASCII byte is 0 is
// 256 + its PC scan code.
enum : uint16_t {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeyShiftTab = 271,
  kKeyAltQ = 272,  // Alt + letters: see AltLetterKey
  kKeyF1 = 315,    // F1-F10 315-324
  kKeyHome = 327,
  kKeyUp = 328,
  kKeyPgUp = 329,
  kKeyLeft = 331,
  kKeyRight = 333,
  kKeyEnd = 335,
  kKeyDown = 336,
  kKeyPgDn = 337,
  kKeyInsert = 338,
  kKeyDelete = 339,
  kKeyShiftF1 = 340,  // 340-349
  kKeyCtrlF1 = 350,   // 350-359
  kKeyAltF1 = 360,    // 360-369
  kKeyCtrlLeft = 371,
  kKeyCtrlRight = 372,
  kKeyCtrlEnd = 373,
  kKeyCtrlPgDn = 374,
  kKeyCtrlHome = 375,
  kKeyAlt1 = 376,  // Alt-1 .. Alt-9 376-384, Alt-0 385
  kKeyAlt0 = 385,
  kKeyCtrlPgUp = 388,
};

// Alt + a letter (either case): the key code from the letter's scan code,
// 0 for anything that is not a letter.
constexpr uint16_t AltLetterKey(char c) {
  // Scan codes of A-Z on the PC keyboard.
  constexpr uint8_t kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return 0;
  return static_cast<uint16_t>(256 + kScan[c - 'A']);
}

// The letter of an Alt + letter key code ('A'..'Z'), 0 for any other key.
constexpr char AltKeyLetter(int key) {
  for (char c = 'A'; c <= 'Z'; ++c)
    if (AltLetterKey(c) == key) return c;
  return 0;
}

// Alt + a digit: Alt-1 376 .. Alt-9 384, Alt-0 385; 0 for anything else.
constexpr uint16_t AltDigitKey(char c) {
  if (c == '0') return kKeyAlt0;
  if (c < '1' || c > '9') return 0;
  return static_cast<uint16_t>(kKeyAlt1 + (c - '1'));
}

}  // namespace melo
