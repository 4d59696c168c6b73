#include "shell/regionwin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "song/errors.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/lineedit.h"

namespace melo {

static const char kModule[] = "region";

namespace {

// The list window inside the region window: a frame round the ten lines.
constexpr int kListRow = 2;
constexpr int kListCol = 1;
constexpr int kListRows = kRegionCount + 2;
constexpr int kListCols = kRegionWindowCols - 2;
constexpr int kLineLength = 66;  // digit, "  ", 10h, " %12s %12s %-35s"
constexpr int kNameOffset = kRegionNameCol - kRegionSlotCol;

DialogButton g_buttons[] = {
    {"Memorize", 0, kRegionButtonRow - 1 - kRegionWindowRow, 10, 1, nullptr, 0, 0},
    {"Name", 0, kRegionButtonRow - 1 - kRegionWindowRow, 26, 1, nullptr, 0, 0},
    {"Recall", 0, kRegionButtonRow - 1 - kRegionWindowRow, 38, 2, nullptr, 0, 0},
    {"Exit", 1, kRegionButtonRow - 1 - kRegionWindowRow, 52, 1, nullptr, 0, 0},
};
constexpr int kButtonCount = 4;

int g_cursor = 0;

struct RegionWindow {
  Window* frame = nullptr;
  Window* list = nullptr;
  uint8_t normal = 0;
  uint8_t reverse = 0;
};

void DrawSlot(const RegionWindow& rw, int slot) {
  char line[128];
  FormatRegionLine(slot, line, sizeof line);
  rw.list->attr = slot == g_cursor ? rw.reverse : rw.normal;
  PrintAt(rw.list, 1 + slot, 1, "%-*s", kLineLength, line);
  rw.list->attr = rw.normal;
}

void DrawAll(const RegionWindow& rw) {
  char heading[128];
  FormatRegionHeading(heading, sizeof heading);
  PrintAt(rw.frame, kRegionHeadingRow, kRegionSlotCol - kRegionWindowCol, "%s", heading);
  for (int slot = 0; slot < kRegionCount; ++slot) DrawSlot(rw, slot);
}

void MoveCursor(const RegionWindow& rw, int slot) {
  if (slot < 0) slot = 0;
  if (slot >= kRegionCount) slot = kRegionCount - 1;
  int old = g_cursor;
  g_cursor = slot;
  DrawSlot(rw, old);
  DrawSlot(rw, slot);
  ShowWindow(rw.frame);
}

void NoteWorkChanged() {
  g_song.changed = true;
  RequestRedraw(kRedrawFileName);
}

void EditName(const RegionWindow& rw) {
  char text[kRegionNameLength + 1] = "";
  if (const char* name = g_regions[g_cursor].name) std::snprintf(text, sizeof text, "%s", name);
  // The field sits in the name's own columns, in the normal colours, so
  // that it stands out of the highlighted line.
  int key = EditTextField(rw.list, text, 1 + g_cursor, 1 + kNameOffset, kRegionNameLength, 0, kTextEndKeys);
  if (key != 0) {
    if (SetRegionName(g_cursor, text))
      NoteWorkChanged();
    else
      MELO_INTERNAL_ERROR("Not enough memory");
  }
  DrawSlot(rw, g_cursor);
  ShowWindow(rw.frame);
}

bool Open(RegionWindow& rw) {
  rw.normal = RoleAttribute(kDialogColours);
  rw.reverse = RoleReverseAttribute(kDialogColours);
  const RoleColours& colours = Colours(kDialogColours);
  rw.frame = OpenWindow(kRegionWindowRows, kRegionWindowCols, kRegionWindowRow, kRegionWindowCol);
  if (!rw.frame) return false;
  SetWindowColours(rw.frame, colours.foreground, colours.background);
  rw.frame->flags |= kWindowLeaveCursor;
  ClearWindow(rw.frame);
  DrawBox(rw.frame, 'd');
  rw.list = OpenWindow(kListRows, kListCols, kRegionWindowRow + kListRow, kRegionWindowCol + kListCol);
  if (!rw.list || !AdoptWindow(rw.frame, rw.list)) {
    if (rw.list) CloseWindow(rw.list);
    CloseWindow(rw.frame);
    return false;
  }
  SetWindowColours(rw.list, colours.foreground, colours.background);
  rw.list->flags |= kWindowLeaveCursor;
  ClearWindow(rw.list);
  DrawBox(rw.list, 's');
  if (!CreateButtons(rw.frame, g_buttons, kButtonCount, rw.normal, RoleHighlightAttribute(kDialogColours))) {
    CloseWindow(rw.frame);  // and the list with it
    return false;
  }
  DrawAll(rw);
  ShowWindow(rw.frame);
  return true;
}

void Close(RegionWindow& rw) {
  DestroyButtons(g_buttons, kButtonCount);
  CloseWindow(rw.frame);
  RefreshScreen();
}

// What a mouse press stands for: a letter of the keys, or 0.
int MouseCommand(const RegionWindow& rw) {
  const MouseReport press = LastMouseEvent();
  if (press.kind != kEventPress1 && press.kind != kEventPress2) return 0;
  int button = ButtonAt(g_buttons, kButtonCount, press.row, press.col);
  if (button >= 0) {
    // The buttons answer the left button only, on its release over them.
    if (press.kind == kEventPress1 && TrackButton(&g_buttons[button])) return "MNRX"[button];
    return 0;
  }
  const int slot = press.row - kRegionFirstSlotRow;
  if (slot >= 0 && slot < kRegionCount && press.col >= kRegionSlotCol && press.col < kRegionSlotCol + kLineLength) {
    const bool twice = MouseDoubleClick(press.kind == kEventPress1 ? 1 : 2, kRegionDoubleClickTicks);
    if (twice && slot == g_cursor) return 'R';
    MoveCursor(rw, slot);
    return 0;
  }
  Beep();
  return 0;
}

// A key that stands for a button shows it pressed.
void Flash(int key) {
  for (DialogButton& b : g_buttons)
    if (std::toupper(static_cast<unsigned char>(b.label[b.code])) == key) FlashButton(&b);
}

}  // namespace

int RegionWindowCursor() { return g_cursor; }
void ResetRegionWindowCursor() { g_cursor = 0; }

void FormatRegionHeading(char* out, int size) {
  std::snprintf(out, size, "%3s %-12s %-12s %-*s", "Num", "From", "Thru", kRegionNameLength, "Name");
}

void FormatRegionLine(int slot, char* out, int size) {
  const Region& r = g_regions[slot];
  char from[kTimeTextSize], thru[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, r.from, from);
  FormatTimeTo(g_tempo, g_meter, r.thru, thru);
  char dashes[kRegionNameLength + 1];
  std::memset(dashes, '-', kRegionNameLength);
  dashes[kRegionNameLength] = 0;
  std::snprintf(out, size, "%d  %c %12s %12s %-*s", slot, 0x10, from, thru, kRegionNameLength,
                r.name ? r.name : dashes);
}

void RunRegionWindow() {
  RegionWindow rw;
  if (!Open(rw)) {
    MELO_INTERNAL_ERROR("Not enough memory");
    return;
  }
  PushHelpTopic("REGION MEMORY WINDOW");
  PushEventMask(kEventKey | kEventPress1 | kEventPress2);
  for (bool open = true; open;) {
    int key = WaitForEvent();
    if (key == kMouseEventKey) {
      key = MouseCommand(rw);
      if (key == 0) continue;
    } else {
      if (char letter = AltKeyLetter(key))
        key = letter;
      else if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
      Flash(key);
    }
    switch (key) {
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        MoveCursor(rw, key - '0');
        RecallRegion(g_cursor);
        open = false;
        break;
      case kKeyEnter:
      case 'R':
        RecallRegion(g_cursor);
        open = false;
        break;
      case 'M':
        MemorizeRegion(g_cursor);
        NoteWorkChanged();
        DrawSlot(rw, g_cursor);
        ShowWindow(rw.frame);
        break;
      case 'N':
        EditName(rw);
        break;
      case kKeyEscape:
      case 'X':
        open = false;
        break;
      case kKeyUp: MoveCursor(rw, g_cursor - 1); break;
      case kKeyDown: MoveCursor(rw, g_cursor + 1); break;
      case kKeyHome: MoveCursor(rw, 0); break;
      case kKeyEnd: MoveCursor(rw, kRegionCount - 1); break;
      default: Beep(); break;
    }
  }
  PopEventMask();
  PopHelpTopic();
  Close(rw);
  RequestRedraw(kRedrawMarkers);
}

}  // namespace melo
