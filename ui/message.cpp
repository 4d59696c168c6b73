// The message line lives in its own one-row window made once the screen is
// open; the Please Wait box is made at the same time and only shown or
// hidden afterwards. The message boxes are small dialogs of their own, built
// on the dialog module's buttons.
#include "ui/message.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "song/errors.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

static const char kModule[] = "message";

constexpr int kMessageWidth = 80;
constexpr int kWaitRows = 3;
constexpr int kWaitCols = 17;
constexpr char kBel = 7;
constexpr int kBoxFailed = -9;  // AskBox could not make its windows
constexpr int kNoAnswer = -2;

Window* g_line = nullptr;
Window* g_wait = nullptr;
int g_wait_depth = 0;
char g_idle[kMessageWidth + 1] = "";
char g_text[kMessageWidth + 1] = "";

// The windows go with the screen when it shuts down first: a pointer is used
// only while the screen still lists its window.
bool IsOpen(const Window* window) {
  if (!window) return false;
  for (const Window* w = FrontWindow(); w; w = w->next)
    if (w == window) return true;
  return false;
}

void CopyCut(char* out, const char* text) {
  std::snprintf(out, kMessageWidth + 1, "%s", text ? text : "");
}

void ShowLine(const char* text, bool blink) {
  CopyCut(g_text, text);
  const bool mono = ScreenOptions().mono;
  g_line->attr = blink ? ColourAttribute(15 | 128, 0, mono) : ColourAttribute(7, 0, mono);
  ClearWindow(g_line);
  PrintAt(g_line, 0, 0, "%s", g_text);
  ShowWindow(g_line);
}

Window* MakeWaitBox() {
  Window* w = OpenWindow(kWaitRows, kWaitCols, (ScreenRows() - kWaitRows) / 2, (ScreenCols() - kWaitCols) / 2 - 1);
  if (!w) return nullptr;
  w->flags = kWindowLeaveCursor | kWindowHidden;
  w->attr = ColourAttribute(15 | 128, 4, ScreenOptions().mono);
  ClearWindow(w);
  DrawBox(w, 's');
  PrintAt(w, 1, 2, "%s", " Please Wait ");
  return w;
}

int AskBox(const char* text, int default_letter, bool with_cancel) {
  if (!text) text = "";
  // A text too long for one line is broken at its last blank that fits and
  // takes a second line; what the second line cannot hold is cut.
  const int room = kMessageWidth - 6;
  const int total = static_cast<int>(std::strlen(text));
  int length = std::min(total, room);
  const char* rest = "";
  if (total > room) {
    int cut = room;
    while (cut > 0 && text[cut] != ' ') --cut;
    if (cut > 0) {
      length = cut;
      rest = text + cut + 1;
    }
  }
  const int rest_length = std::min(static_cast<int>(std::strlen(rest)), room);
  const int extra = rest_length > 0 ? 1 : 0;
  const int b = with_cancel ? 27 : 16;
  const int width = std::max({length, rest_length, b}) + 6;
  const int d = (width - b) / 2;
  const int8_t button_row = static_cast<int8_t>(3 + extra);
  DialogButton buttons[3] = {
      {"Yes", 0, button_row, static_cast<int8_t>(d), 1, nullptr, 0, 0},
      {"No", 0, button_row, static_cast<int8_t>(d + 9), 1, nullptr, 0, 0},
      {"Cancel", 0, button_row, static_cast<int8_t>(d + 17), 1, nullptr, 0, 0},
  };
  const int count = with_cancel ? 3 : 2;
  const char letters[3] = {'Y', 'N', 'C'};
  for (int i = 0; i < count; ++i)
    if (letters[i] == default_letter) buttons[i].style = 2;

  Window* w = OpenWindow(7 + extra, width, std::max(0, ScreenRows() / 2 - 3), std::max(0, ScreenCols() / 2 - width / 2 - 1));
  if (!w) return kBoxFailed;
  const RoleColours& colours = Colours(kDialogColours);
  SetWindowColours(w, colours.foreground, colours.background);
  ClearWindow(w);
  DrawBox(w, 'd');
  PrintAt(w, 1, 2, "%.*s", length, text);
  if (extra) PrintAt(w, 2, 2, "%.*s", rest_length, rest);
  if (!CreateButtons(w, buttons, count, RoleAttribute(kDialogColours), RoleHighlightAttribute(kDialogColours))) {
    CloseWindow(w);
    RefreshScreen();
    return kBoxFailed;
  }
  w->flags |= kWindowLeaveCursor;
  HideCursor();  // the question is answered here, not in a field behind it
  ShowWindow(w);

  PushEventMask(kEventKey | kEventPress1);
  int answer = kNoAnswer;
  while (answer == kNoAnswer) {
    const int key = WaitForEvent();
    int letter = 0;
    if (key == kMouseEventKey) {
      const MouseReport event = LastMouseEvent();
      if (event.kind != kEventPress1) continue;
      const int index = ButtonAt(buttons, count, event.row, event.col);
      if (index < 0 || !TrackButton(&buttons[index])) continue;
      letter = letters[index];
    } else {
      if (key == kKeyEnter || key == ' ') {
        letter = default_letter;
      } else if (key == kKeyEscape) {
        letter = with_cancel ? 'C' : 'N';
      } else if (AltKeyLetter(key)) {
        letter = AltKeyLetter(key);
      } else if (key > 0 && key < 128) {
        letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
      }
    }
    for (int i = 0; i < count; ++i) {
      if (letters[i] != letter) continue;
      if (key != kMouseEventKey) FlashButton(&buttons[i]);
      answer = letter == 'Y' ? 1 : letter == 'N' ? 0 : -1;
    }
  }
  PopEventMask();
  DestroyButtons(buttons, count);
  CloseWindow(w);
  RefreshScreen();
  ShowCursor();
  return answer;
}

}  // namespace

bool InitialiseMessages(int screen_row, const char* idle_text) {
  ShutdownMessages();
  g_line = OpenWindow(1, kMessageWidth, screen_row, 0);
  if (!g_line) return false;
  g_line->flags = kWindowLeaveCursor;
  g_wait = MakeWaitBox();
  if (!g_wait) {
    CloseWindow(g_line);
    g_line = nullptr;
    return false;
  }
  CopyCut(g_idle, idle_text);
  ShowLine(g_idle, false);
  return true;
}

void ShutdownMessages() {
  if (IsOpen(g_line)) CloseWindow(g_line);
  if (IsOpen(g_wait)) CloseWindow(g_wait);
  g_line = g_wait = nullptr;
  g_wait_depth = 0;
  g_text[0] = '\0';
}

void SetIdleMessage(const char* idle_text) { CopyCut(g_idle, idle_text); }

void Message(const char* format, ...) {
  if (!IsOpen(g_line) || !format) return;
  if (format[0] == '\0') {
    ShowLine(g_idle, false);
    return;
  }
  const bool blink = format[0] == kBel;
  char text[kMessageWidth + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, blink ? format + 1 : format, args);
  va_end(args);
  ShowLine(text, blink);
}

void ClearMessage() {
  if (IsOpen(g_line)) ShowLine(g_idle, false);
}

const char* MessageText() { return g_text; }

int AskYesNo(const char* text, int default_answer) {
  const int answer = default_answer == 1 ? 1 : 0;
  const int result = AskBox(text, answer == 1 ? 'Y' : 'N', false);
  if (result == kBoxFailed) {
    MELO_INTERNAL_ERROR("Out of window memory");
    return answer;
  }
  return result;
}

int AskYesNoCancel(const char* text, int default_answer) {
  const int letter = default_answer == 1 ? 'Y' : default_answer == 0 ? 'N' : 'C';
  const int result = AskBox(text, letter, true);
  if (result == kBoxFailed) {
    MELO_INTERNAL_ERROR("Out of window memory");
    return -1;
  }
  return result;
}

void PleaseWait(bool on) {
  if (on) {
    ++g_wait_depth;
  } else if (g_wait_depth > 0) {
    --g_wait_depth;
  }
  if (!IsOpen(g_wait)) {
    g_wait = ScreenDriver() ? MakeWaitBox() : nullptr;
    if (!g_wait) return;
  }
  if (g_wait_depth > 0) {
    g_wait->flags = static_cast<uint8_t>(g_wait->flags & ~kWindowHidden);
    ShowWindow(g_wait);
  } else if (!(g_wait->flags & kWindowHidden)) {
    g_wait->flags = static_cast<uint8_t>(g_wait->flags | kWindowHidden);
    RefreshScreen();
  }
}

int PleaseWaitDepth() { return g_wait_depth; }

void NotYetImplemented() {
  Message("\aSorry, this function not yet implemented.   Press a key....");
  Beep();
  PushEventMask(kEventKey);
  WaitForEvent();
  PopEventMask();
  ClearMessage();
}

}  // namespace melo
