// The notepad keeps no copy of the text: every command works on the heap
// block itself, fetching its address again after anything that may move it.
// The current line is always open in the line editor; the keys that editor
// does not take as editing end it and are then the notepad's commands, so
// a typed key edits the line at once and the line is written back into the
// block whenever a command key ends the editing.
#include "ui/notepad.h"

#include <algorithm>
#include <cstring>

#include "song/errors.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/lineedit.h"
#include "ui/screen.h"

namespace melo {

static const char kModule[] = "notepad";

namespace {

constexpr int kCols = 80;
constexpr int kMinRows = 3;       // the frame and one line of text
constexpr int kFieldWidth = 77;   // what the line editor takes of a line
constexpr int kJoinLimit = 76;    // Ctrl-Enter fills the line up to this
constexpr uint8_t kEndMark = 21;  // drawn after the last line
constexpr uint8_t kLeftTee = 181;
constexpr uint8_t kRightTee = 198;
constexpr int kCtrlEnter = 10;
constexpr int kCtrlY = 25;
constexpr int kKeyF10 = kKeyF1 + 9;

// The keys that end the editing of a line and are commands of the notepad.
// Escape is one of them, so that leaving keeps what was typed on the line.
const int kCommandKeys[] = {kKeyEscape, kKeyF10,      kKeyUp,     kKeyDown,   kKeyPgUp, kKeyPgDn,
                            kKeyCtrlHome, kKeyCtrlEnd, kKeyEnter, kCtrlEnter, kCtrlY,  0};

struct Notepad {
  Handle block;
  uint32_t length;  // the LF and the NUL counted
  uint32_t max_length;
  const char* title;
  Window* window;
  int rows;     // of the window, frame included
  int first;    // the first line shown
  int current;  // the line the cursor is on
  int col;      // the cursor's column in that line
};

char* Text(const Notepad& np) { return static_cast<char*>(HeapAddress(np.block)); }

// The end of the lines: the offset of the NUL, just after the last LF.
uint32_t BodyEnd(const Notepad& np) { return np.length - 1; }

int LineCount(const Notepad& np) {
  const char* text = Text(np);
  return static_cast<int>(std::count(text, text + BodyEnd(np), '\n'));
}

int LastLine(const Notepad& np) { return LineCount(np) - 1; }

// The offset where a line starts; BodyEnd for the line after the last.
uint32_t LineStart(const Notepad& np, int line) {
  const char* text = Text(np);
  const uint32_t end = BodyEnd(np);
  uint32_t at = 0;
  for (int i = 0; i < line && at < end; ++i) {
    const void* lf = std::memchr(text + at, '\n', end - at);
    at = lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - text) + 1 : end;
  }
  return at;
}

// Characters of the line starting at `start`, its LF not counted.
uint32_t LineLength(const Notepad& np, uint32_t start) {
  const char* text = Text(np);
  const uint32_t end = BodyEnd(np);
  const void* lf = std::memchr(text + start, '\n', end - start);
  return lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - (text + start)) : end - start;
}

// A text the notepad can work on: LF NUL at the end, no NUL before them.
bool WellFormed(Handle block, uint32_t length) {
  const char* text = static_cast<const char*>(HeapAddress(block));
  if (length < 2 || length > HeapBlockBytes(block)) return false;
  if (text[length - 1] != '\0' || text[length - 2] != '\n') return false;
  return std::memchr(text, '\0', length - 1) == nullptr;
}

// Replaces `count` bytes at `at` by `size` bytes, growing or shrinking the
// block by the difference. A block that cannot grow (or a text that would
// pass the caller's limit) is "Not enough memory", and nothing changes.
bool Splice(Notepad& np, uint32_t at, uint32_t count, const char* bytes, uint32_t size) {
  const uint32_t new_length = np.length - count + size;
  const uint32_t tail = np.length - at - count;
  if (new_length > np.length) {
    if (new_length > np.max_length || !HeapResize(np.block, new_length)) {
      ReportError("Not enough memory", "");
      return false;
    }
  }
  char* text = Text(np);
  std::memmove(text + at + size, text + at + count, tail);
  std::memcpy(text + at, bytes, size);
  if (new_length < np.length) HeapResize(np.block, new_length);
  np.length = new_length;
  return true;
}

int VisibleLines(const Notepad& np) { return np.rows - 2; }

// The first line shown that keeps the last line and the end mark in view.
int LastFirst(const Notepad& np) { return std::max(0, LineCount(np) + 1 - VisibleLines(np)); }

// Keeps the current line on the lines shown and the cursor on the line.
void Settle(Notepad& np) {
  np.current = std::clamp(np.current, 0, LastLine(np));
  np.first = std::max(np.first, 0);
  if (np.current < np.first) np.first = np.current;
  if (np.current > np.first + VisibleLines(np) - 1) np.first = np.current - VisibleLines(np) + 1;
  const uint32_t length = LineLength(np, LineStart(np, np.current));
  np.col = std::clamp(np.col, 0, static_cast<int>(std::min<uint32_t>(length, kFieldWidth)));
}

void Draw(const Notepad& np) {
  Window* w = np.window;
  ClearWindow(w);
  const char* text = Text(np);
  const uint32_t end = BodyEnd(np);
  uint32_t at = LineStart(np, np.first);
  for (int r = 0; r < VisibleLines(np); ++r) {
    if (at >= end) {
      PrintAt(w, 1 + r, 1, "%c", kEndMark);
      break;
    }
    const uint32_t length = LineLength(np, at);
    PrintAt(w, 1 + r, 1, "%.*s", static_cast<int>(std::min<uint32_t>(length, kCols)), text + at);
    at += length + 1;
  }
  DrawBox(w, 'd');
  PrintAt(w, 0, 2, "%cNOTEPAD: %s%c", kLeftTee, np.title, kRightTee);
  static const char kExitText[] = "Press ESCAPE or F10 to exit";
  const int exit_width = static_cast<int>(std::strlen(kExitText)) + 2;  // with the tees
  const int exit_col = (kCols - exit_width) / 2;
  PrintAt(w, np.rows - 1, exit_col, "%c%s%c", kLeftTee, kExitText, kRightTee);
  SetWindowCursor(w, 1 + np.current - np.first, 1 + np.col);
  ShowWindow(w);
}

// Edits the current line until a command key; the edited line replaces the
// old one in the block. A line longer than the editor's field keeps the
// characters beyond the field.
int EditCurrentLine(Notepad& np) {
  const uint32_t start = LineStart(np, np.current);
  const uint32_t old_length = LineLength(np, start);
  const uint32_t shown = std::min<uint32_t>(old_length, kFieldWidth);
  char line[kFieldWidth + 1];
  std::memcpy(line, Text(np) + start, shown);
  line[shown] = '\0';

  LineEditOptions options;
  options.width = kFieldWidth;
  options.end_keys = kCommandKeys;
  int cursor = np.col;
  const int key = EditLine(np.window, line, 1 + np.current - np.first, 1, options, &cursor);
  const uint32_t length = static_cast<uint32_t>(std::strlen(line));
  if (length != shown || std::memcmp(line, Text(np) + start, shown) != 0) {
    if (Splice(np, start, shown, line, length)) np.col = cursor;
  } else {
    np.col = cursor;
  }
  return key;
}

void MoveLines(Notepad& np, int delta) {
  const int target = np.current + delta;
  if (target < 0 || target > LastLine(np)) {
    Beep();
    return;
  }
  np.current = target;
}

void Page(Notepad& np, int direction) {
  const int page = std::max(1, np.rows - 3);
  np.current = std::clamp(np.current + direction * page, 0, LastLine(np));
  // Down the text the page stops where the end mark comes into view, so a
  // text shorter than the window does not scroll at all.
  np.first = std::clamp(np.first + direction * page, 0, std::max(np.first, LastFirst(np)));
}

void SplitLine(Notepad& np) {
  const uint32_t at = LineStart(np, np.current) + static_cast<uint32_t>(np.col);
  if (!Splice(np, at, 0, "\n", 1)) return;
  ++np.current;
  np.col = 0;
}

// Pulls the start of the next line onto the end of this one while this one
// stays within kJoinLimit; what is pulled leaves the next line.
void PullNextLine(Notepad& np) {
  if (np.current >= LastLine(np)) {
    Beep();
    return;
  }
  const uint32_t start = LineStart(np, np.current);
  const uint32_t length = LineLength(np, start);
  const uint32_t next = LineLength(np, start + length + 1);
  const uint32_t room = length < kJoinLimit ? kJoinLimit - length : 0;
  const uint32_t pulled = std::min(room, next);
  if (pulled == 0) {
    Beep();
    return;
  }
  char* text = Text(np);
  const uint32_t lf = start + length;
  std::memmove(text + lf, text + lf + 1, pulled);
  text[lf + pulled] = '\n';
}

bool DeleteLine(Notepad& np) {
  const uint32_t start = LineStart(np, np.current);
  const char* text = Text(np);
  const void* lf = std::memchr(text + start, '\n', BodyEnd(np) - start);
  if (!lf) {
    MELO_INTERNAL_ERROR("deleteLine()");
    return false;
  }
  const uint32_t count = static_cast<uint32_t>(static_cast<const char*>(lf) - (text + start)) + 1;
  return Splice(np, start, count, "", 0);
}

}  // namespace

uint16_t EditNotepad(Handle block, uint16_t length, int row, int rows, const char* title) {
  return EditNotepad(block, length, row, rows, title, kNotepadMaxLength);
}

uint16_t EditNotepad(Handle block, uint16_t length, int row, int rows, const char* title, uint32_t max_length) {
  if (block == kNullHandle || HeapAddress(block) == nullptr) {
    MELO_INTERNAL_ERROR("Null handle in notepad");
    return length;
  }
  if (!WellFormed(block, length)) {
    MELO_INTERNAL_ERROR("Bad text in notepad");
    return length;
  }
  Window* window = rows >= kMinRows ? OpenWindow(rows, kCols, row, 0) : nullptr;
  if (!window) {
    MELO_INTERNAL_ERROR("Out of window memory");
    return length;
  }
  const RoleColours& colours = Colours(kViewColours);
  SetWindowColours(window, colours.foreground, colours.background);

  Notepad np = {};
  np.block = block;
  np.length = length;
  np.max_length = std::min(max_length, kNotepadMaxLength);
  np.title = title ? title : "";
  np.window = window;
  np.rows = rows;

  PushHelpTopic("NOTEPAD");
  PushEventMask(kEventKey);
  // The terminal's cursor stays visible from line to line, once placed.
  bool cursor_shown = false;
  for (bool done = false; !done;) {
    Settle(np);
    Draw(np);
    if (!cursor_shown) {
      ShowCursor();
      cursor_shown = true;
    }
    const int key = EditCurrentLine(np);
    switch (key) {
      case 0:
      case kKeyEscape:
      case kKeyF10:
        done = true;
        break;
      case kKeyUp:
        MoveLines(np, -1);
        break;
      case kKeyDown:
        MoveLines(np, 1);
        break;
      case kKeyPgUp:
        Page(np, -1);
        break;
      case kKeyPgDn:
        Page(np, 1);
        break;
      case kKeyCtrlHome:
        np.current = np.first = 0;
        break;
      case kKeyCtrlEnd:
        np.current = LastLine(np);
        if (np.current > np.first + VisibleLines(np) - 1) np.first = LastFirst(np);
        break;
      case kKeyEnter:
        SplitLine(np);
        break;
      case kCtrlEnter:
        PullNextLine(np);
        break;
      case kCtrlY:
        if (np.current >= LastLine(np))
          Beep();
        else
          DeleteLine(np);
        break;
      case kMouseEventKey:
        break;
      default:  // Alt+letters end the line editor but are no command here
        Beep();
        break;
    }
  }
  if (cursor_shown) HideCursor();
  PopEventMask();
  PopHelpTopic();
  CloseWindow(window);
  RefreshScreen();
  return static_cast<uint16_t>(np.length);
}

}  // namespace melo
