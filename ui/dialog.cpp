// A dialog is drawn from its table, then run as a loop over field editors:
// each editor returns the key that ended it and the loop decides where the
// cursor goes next. The editors write the caller's variables themselves, and
// only with a valid value, so Cancel keeps what earlier fields stored.
#include "ui/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/errors.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/lineedit.h"
#include "ui/message.h"

namespace melo {
namespace {

static const char kModule[] = "dialog";

// The two built-in buttons just fit: Okay takes columns 1-8 and Cancel columns 10-19, which leaves
// columns 0 and 20 to the border.
constexpr int kMinDialogCols = 21;
constexpr int kNoKey = 1;  // handed to an editor that was entered without a key
constexpr int kFlashTicks = 2;
constexpr uint32_t kDoubleClickTicks = 9;
// The field's frame takes rows 1-3 and the built-in buttons, placed at rows - 4, take rows 4-6,
// just above the border on row 7.
constexpr int kPromptRows = 8;
constexpr int kPromptFieldRow = 2;
constexpr int kPromptFieldCol = 2;
constexpr int kMaxDialogCols = 80;
constexpr int kOkay = 0;  // the built-in buttons in Dialog::builtin
constexpr int kCancel = 1;

// The state of one running dialog, held on the stack of RunDialogWithValues. The table and the
// listed buttons stay the caller's; the window and the built-in buttons last as long as the run.
struct Dialog {
  DialogTable* table;
  DialogCallback callback;
  Window* window;
  DialogButton builtin[2];
  DialogButton* list;  // the DI_BUTTONS item's buttons, or null
  int list_count;
  uint8_t normal, hotkey, reverse;
  int editable;  // items that take the cursor
  bool cursor_shown;  // the terminal's cursor was made visible for the fields
  // The choice row the last mouse press chose (for the double click).
  int press_item, press_row;
};

Window* g_current = nullptr;

// The low byte holds the kind and higher bits are flags such as kDialogMasked, so compare kinds
// through here and test flags on item.kind itself.
int Kind(const DialogItem& item) { return item.kind & 0xFF; }
const char* Label(const DialogItem& item) { return item.label ? item.label : ""; }
int Length(const char* text) { return static_cast<int>(std::strlen(text)); }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Choice lists: title NUL choice NUL ... NUL NUL.
int ChoiceCount(const DialogItem& item) {
  // The literal "Mode\0Fast\0Slow\0" holds two choices: its last written NUL and the one the
  // language adds to a literal end the list. An empty choice would end it early.
  if (!item.label) return 0;
  int n = 0;
  for (const char* p = item.label + Length(item.label) + 1; *p; p += Length(p) + 1) ++n;
  return n;
}

const char* Choice(const DialogItem& item, int index) {
  const char* p = item.label + Length(item.label) + 1;
  for (int i = 0; i < index; ++i) p += Length(p) + 1;
  return p;
}

int LongestChoice(const DialogItem& item) {
  int longest = 0;
  for (int i = 0, n = ChoiceCount(item); i < n; ++i) longest = std::max(longest, Length(Choice(item, i)));
  return longest;
}

// A choice list without choices is passed over too, which lets EditChoice count on at least one
// row when it clamps to n - 1.
bool Editable(const DialogItem& item) {
  const int kind = Kind(item);
  if (kind == DI_LABEL || kind == DI_BUTTONS) return false;
  return kind != DI_CHOICE || ChoiceCount(item) > 0;
}

// Differs from Editable for an empty choice list, which still uses up one of the caller's values
// although the cursor cannot enter it.
bool TakesValue(const DialogItem& item) { return Kind(item) != DI_LABEL && Kind(item) != DI_BUTTONS; }

// The frame of a field runs from its label's end to this many columns on.
int FrameWidth(const DialogItem& item) {
  // The value starts one column past the label's end, so it has one column less than the width
  // given here: 7 for DI_INT leaves the 6 columns DrawValue prints, 13 for DI_TIME leaves 12.
  switch (Kind(item)) {
    case DI_TIME:
      return 13;
    case DI_INT:
      return 7;
    case DI_KEY:
      return 4;
    case DI_UINT:
      return 6;
    default:
      return std::max<int>(item.maximum, 0) + 1;
  }
}

// How far right of the label a mouse press still hits the field.
int HitWidth(const DialogItem& item) { return Kind(item) == DI_TIME ? 17 : FrameWidth(item); }

int ValueCol(const DialogItem& item) { return item.col + Length(Label(item)) + 1; }

// Swaps the low three bits of the foreground with those of the background and drops bits 3 and 7:
// 0x1E becomes 0x61.
uint8_t Reversed(uint8_t attr) { return static_cast<uint8_t>(((attr & 7) << 4) | ((attr >> 4) & 7)); }

void PrintIn(Window* w, uint8_t attr, int row, int col, const char* text) {
  const uint8_t kept = w->attr;
  w->attr = attr;
  PrintAt(w, row, col, "%s", text);
  w->attr = kept;
}

// Text with its first character in the hotkey colour.
void PrintHot(const Dialog& d, int row, int col, const char* text) {
  PrintAt(d.window, row, col, "%s", text);
  if (text[0] && row >= 0 && col >= 0 && row <= d.window->last_row && col <= d.window->last_col)
    d.window->rows[row][col].attr = d.hotkey;
}

// Reads the caller's variable through the type its kind implies: int16_t for DI_CHOICE, DI_CHECK,
// DI_INT and DI_KEY, int32_t for DI_TIME, uint16_t for DI_UINT, characters for DI_TEXT. A variable
// of another type would be misread here.
void DrawValue(const Dialog& d, const DialogItem& item) {
  Window* w = d.window;
  char text[kMaxLineWidth + 1];
  switch (Kind(item)) {
    case DI_CHOICE: {
      const int value = *static_cast<int16_t*>(item.value);
      // A value outside the list leaves every row unmarked.
      for (int i = 0, n = ChoiceCount(item); i < n; ++i)
        PrintAt(w, item.row + 1 + i, item.col, "%s", i == value ? "(*) " : "( ) ");
      break;
    }
    case DI_CHECK:
      PrintAt(w, item.row, item.col, "[%c]", *static_cast<int16_t*>(item.value) ? 'X' : ' ');
      break;
    case DI_TIME:
      FormatTimeTo(g_tempo, g_meter, static_cast<uint32_t>(*static_cast<int32_t*>(item.value)), text);
      // Padding to the full field wipes what a longer earlier value left behind.
      PrintAt(w, item.row, ValueCol(item), "%-12s", text);
      break;
    case DI_INT:
      PrintAt(w, item.row, ValueCol(item), "%-6d", *static_cast<int16_t*>(item.value));
      break;
    case DI_KEY:
      PitchToTextTo(*static_cast<int16_t*>(item.value), text);
      PrintAt(w, item.row, ValueCol(item), "%s", text);
      break;
    case DI_UINT:
      PrintAt(w, item.row, ValueCol(item), "%-5u", *static_cast<uint16_t*>(item.value));
      break;
    case DI_TEXT: {
      const int width = std::clamp<int>(item.maximum, 0, kMaxLineWidth);
      std::snprintf(text, sizeof text, "%.*s", width, static_cast<const char*>(item.value));
      if (item.kind & kDialogMasked) std::memset(text, '*', std::strlen(text));
      PrintAt(w, item.row, ValueCol(item), "%-*s", width, text);
      break;
    }
    default:
      break;
  }
}

void DrawItem(const Dialog& d, const DialogItem& item) {
  Window* w = d.window;
  const char* label = Label(item);
  switch (Kind(item)) {
    case DI_CHOICE: {
      const int n = ChoiceCount(item);
      // A row is 4 columns of mark plus the choice. With the title "Mode" and a longest choice of
      // 6 letters, inner is 10 and the box runs from col - 1 to col + 12.
      const int inner = std::max(Length(label), LongestChoice(item) + 4);
      DrawBox(w, item.row, item.row + n + 1, item.col - 1, item.col + inner + 2, 's');
      PrintHot(d, item.row, item.col + 1, label);
      for (int i = 0; i < n; ++i) PrintHot(d, item.row + 1 + i, item.col + 4, Choice(item, i));
      DrawValue(d, item);
      break;
    }
    case DI_CHECK:
      // The mark fills col to col + 2, then comes one blank, then the label at col + 4.
      // OnCheckBox, LabelCol and ItemAt count on the same layout.
      DrawValue(d, item);
      PrintAt(w, item.row, item.col + 3, " ");
      PrintHot(d, item.row, item.col + 4, label);
      break;
    case DI_LABEL:
      PrintAt(w, item.row, item.col, "%s", label);
      break;
    case DI_BUTTONS:
      break;
    default: {
      PrintHot(d, item.row, item.col, label);
      const int end = item.col + Length(label);
      // The frame stands around the value alone: its left side is on the column after the label,
      // and the label shares its middle row. It takes the rows above and below the item as well.
      DrawBox(w, item.row - 1, item.row + 1, end, end + FrameWidth(item), 's');
      DrawValue(d, item);
      break;
    }
  }
}

void RedrawValues(const Dialog& d) {
  for (int i = 0; i < d.table->count; ++i) DrawValue(d, d.table->items[i]);
  ShowWindow(d.window);
}

// The choice lists and check boxes show the terminal's cursor on their
// mark; it stays visible until the dialog ends.
void ShowCursorAt(Dialog& d, int row, int col) {
  SetWindowCursor(d.window, row, col);
  ShowWindow(d.window);
  // ShowCursor is called once per dialog, to be undone by the single HideCursor at the end of
  // RunDialogWithValues.
  if (!d.cursor_shown) {
    ShowCursor();
    d.cursor_shown = true;
  }
}

int LabelCol(const DialogItem& item) {
  switch (Kind(item)) {
    case DI_CHOICE:
      return item.col + 1;
    case DI_CHECK:
      return item.col + 4;
    default:
      return item.col;
  }
}

// The current item's label stands in reverse video, so that the field
// typing goes to is plain to see; the others show their hotkey letter.
void DrawLabel(Dialog& d, const DialogItem& item, bool current) {
  if (current) {
    PrintIn(d.window, d.reverse, item.row, LabelCol(item), Label(item));
  } else {
    PrintHot(d, item.row, LabelCol(item), Label(item));
  }
}

// What a button of a DI_BUTTONS list reports: its hotkey letter in upper
// case, or its negative code.
int ButtonReport(const DialogButton& button) {
  if (button.code < 0) return button.code;
  const char* label = button.label ? button.label : "";
  // A code of 0 or more is the index of the hotkey in the label: 0 in "Browse" reports 'B'. An
  // index past the label reports 0, which matches no Alt letter.
  return button.code < Length(label) ? Upper(static_cast<unsigned char>(label[button.code])) : 0;
}

int ButtonWithLetter(const Dialog& d, int letter) {
  for (int i = 0; i < d.list_count; ++i)
    if (d.list[i].code >= 0 && ButtonReport(d.list[i]) == letter) return i;
  return -1;
}

// Editors ------------------------------------------------------------------

// Whether a screen cell lies on the check box and its label.
bool OnCheckBox(const Dialog& d, const DialogItem& item, int screen_row, int screen_col) {
  // Mouse events carry screen cells, so the window's origin is taken off first. The last label
  // character is at col + 4 + length - 1, hence the + 3 below.
  const int row = screen_row - d.window->screen_row;
  const int col = screen_col - d.window->screen_col;
  return row == item.row && col >= item.col && col <= item.col + Length(Label(item)) + 3;
}

void ShowMark(Dialog& d, const DialogItem& item, bool set) {
  PrintAt(d.window, item.row, item.col, "[%c]", set ? 'X' : ' ');
  ShowCursorAt(d, item.row, item.col + 1);
}

// Follows a press on the box: the toggled mark shows while the pointer is on
// it; true when the button comes up there.
bool TrackCheckBox(Dialog& d, const DialogItem& item, bool set) {
  if (!MouseInUse()) return false;
  // Moves and the release have to be reported while the button is held. The loop has one way out,
  // so the pop after it matches this push.
  PushEventMask(kEventRelease1 | kEventMove);
  bool on = true;
  ShowMark(d, item, !set);
  for (;;) {
    if (WaitForEvent() != kMouseEventKey) continue;
    const MouseReport event = LastMouseEvent();
    on = OnCheckBox(d, item, event.row, event.col);
    ShowMark(d, item, on ? !set : set);
    if (event.kind == kEventRelease1) break;
  }
  PopEventMask();
  return on;
}

// Works on the local copy set and stores it when the field is left by a key or by a press
// elsewhere; Escape leaves the variable as it was. An entry key is handled like one read here, so
// the click or Alt letter that brings the cursor to the box also toggles it.
int EditCheck(Dialog& d, const DialogItem& item, int entry) {
  int16_t* variable = static_cast<int16_t*>(item.value);
  const bool original = *variable != 0;
  bool set = original;
  const int letter = Upper(static_cast<unsigned char>(Label(item)[0]));
  int key = entry;
  for (;;) {
    if (key == kNoKey) {
      ShowMark(d, item, set);
      key = WaitForEvent();
    }
    if (key == kMouseEventKey) {
      const MouseReport event = LastMouseEvent();
      key = kNoKey;
      if (event.kind != kEventPress1) continue;
      // A press elsewhere is left to RunLoop, which reads the same event again through
      // LastMouseEvent.
      if (!OnCheckBox(d, item, event.row, event.col)) {
        *variable = set;
        return kMouseEventKey;
      }
      if (TrackCheckBox(d, item, set)) set = !set;
      continue;
    }
    // The box's own letter, plain in either case or with Alt, toggles it.
    if (letter != 0 && ((key < 128 && Upper(key) == letter) || AltKeyLetter(key) == letter)) key = ' ';
    switch (key) {
      case ' ':
        set = !set;
        break;
      case '+':
        set = true;
        break;
      case '-':
        set = false;
        break;
      // Nothing was written during this edit, so showing the original mark is all the undoing
      // needed; 0 makes RunLoop cancel the dialog.
      case kKeyEscape:
        ShowMark(d, item, original);
        return 0;
      case kKeyTab:
      case kKeyShiftTab:
      case kKeyEnter:
      case kKeyUp:
      case kKeyDown:
      case kKeyLeft:
      case kKeyRight:
        *variable = set;
        ShowMark(d, item, set);
        return key;
      default:
        if (AltKeyLetter(key)) {
          *variable = set;
          ShowMark(d, item, set);
          return key;
        }
        break;
    }
    key = kNoKey;
  }
}

// A move stores the new choice at once, so, unlike in EditCheck, Escape does not bring the old
// value back. Up on the first row and Down on the last are returned to the loop, which lets the
// arrow keys leave the list.
int EditChoice(Dialog& d, int index, int entry) {
  const DialogItem& item = d.table->items[index];
  int16_t* variable = static_cast<int16_t*>(item.value);
  const int n = ChoiceCount(item);
  const int right = item.col + LongestChoice(item) + 4;
  // A stored value out of range starts at the nearest row: 9 in a list of 3 gives row 2. The
  // variable keeps its 9 until a choice is made.
  int value = std::clamp<int>(*variable, 0, n - 1);
  auto choose = [&](int choice) {
    value = choice;
    *variable = static_cast<int16_t>(choice);
    DrawValue(d, item);
  };
  int key = entry;
  for (;;) {
    if (key == kNoKey) {
      ShowCursorAt(d, item.row + 1 + value, item.col + 1);
      key = WaitForEvent();
    }
    const int pressed = key;
    key = kNoKey;
    switch (pressed) {
      case kMouseEventKey: {
        const MouseReport event = LastMouseEvent();
        if (event.kind != kEventPress1) break;
        const int row = event.row - d.window->screen_row;
        const int col = event.col - d.window->screen_col;
        const int choice = row - item.row - 1;
        // The title row gives -1 and the bottom border gives n, so both fall outside. Forgetting
        // the last press means that a press elsewhere breaks up a double click.
        if (choice < 0 || choice >= n || col < item.col || col > right) {
          d.press_item = -1;
          return kMouseEventKey;
        }
        // The second press of a double click lands on the row the first chose.
        const bool twice = d.press_item == index && d.press_row == choice && value == choice &&
                           MouseDoubleClick(1, kDoubleClickTicks);
        d.press_item = index;
        d.press_row = choice;
        choose(choice);
        if (twice) return kKeyEnter;
        break;
      }
      case kKeyUp:
        if (value == 0) return pressed;
        choose(value - 1);
        break;
      case kKeyDown:
        if (value == n - 1) return pressed;
        choose(value + 1);
        break;
      case kKeyHome:
        choose(0);
        break;
      case kKeyEnd:
        choose(n - 1);
        break;
      case kKeyEscape:
        return 0;
      case kKeyTab:
      case kKeyShiftTab:
      case kKeyEnter:
      case kKeyLeft:
      case kKeyRight:
        return pressed;
      default:
        if (AltKeyLetter(pressed)) return pressed;
        // Only keys read here choose by letter: the letter an Alt key hands
        // over is the list's own hotkey, not a choice.
        if (entry != pressed && pressed > ' ' && pressed < 127) {
          for (int i = 0; i < n; ++i) {
            if (Upper(static_cast<unsigned char>(Choice(item, i)[0])) == Upper(pressed)) {
              choose(i);
              break;
            }
          }
        }
        break;
    }
    entry = kNoKey;
  }
}

const MidiKeyInput* g_midi_keys = nullptr;

// The key field being followed, for the idle hook that looks at MIDI In.
struct Following {
  int16_t* value = nullptr;
  MidiKeyShown shown = nullptr;
  IdleHook outer = nullptr;
  bool played = false;
};
// Idle hooks take no arguments, so FollowMidiKey leaves its parameters here for FollowIdle. That
// allows for one followed field at a time.
Following g_following;

void FollowIdle() {
  // The hook this one replaced still runs, before the poll, so its work goes on while the field
  // waits.
  if (g_following.outer) g_following.outer();
  IdleDueIn(kIdlePollMs);  // MIDI In is looked at here, not waited for
  const int note = g_midi_keys->take();
  if (note < 0) return;
  *g_following.value = static_cast<int16_t>(note);
  g_following.played = true;
  if (g_following.shown) g_following.shown(note);
}

// kNumberEndKeys is a list closed by 0. Mouse events and Alt letters end the field as well, so
// that RunLoop can act on them.
bool EndsNumberField(int key) {
  for (const int* k = kNumberEndKeys; *k; ++k) {
    if (*k == key) return true;
  }
  return key == kMouseEventKey || AltKeyLetter(key) != 0;
}

// The dialog key field that a note played is shown in.
const Dialog* g_key_dialog = nullptr;
const DialogItem* g_key_item = nullptr;

// The note itself is not needed: FollowIdle has stored it before this is called, and DrawValue
// reads the variable.
void ShowPlayedKey(int) {
  DrawValue(*g_key_dialog, *g_key_item);
  ShowWindow(g_key_dialog->window);
}

int FollowMidiInput(const Dialog& d, const DialogItem& item) {
  g_key_dialog = &d;
  g_key_item = &item;
  const int key = FollowMidiKey(static_cast<int16_t*>(item.value), EndsNumberField, ShowPlayedKey);
  // 0 from FollowMidiKey says that nothing was played, but RunLoop would take 0 for Escape, so it
  // is turned into kNoKey.
  return key == 0 ? kNoKey : key;
}

// Listens for a played note first. If one came, the key that ended the listening is the result. If
// a key came first, or there is no MIDI input, the line editor takes over; a key read while
// listening was pushed back for it.
int EditKey(const Dialog& d, const DialogItem& item) {
  int16_t* variable = static_cast<int16_t*>(item.value);
  const int followed = FollowMidiInput(d, item);
  if (followed != kNoKey) return followed;
  LineEditOptions options;
  options.width = 3;
  options.min_length = 2;
  options.end_keys = kNumberEndKeys;
  options.replace_on_first_key = true;
  // A text that TextToPitch cannot read beeps, and the editor starts over from the stored pitch
  // instead of the rejected text.
  for (;;) {
    char text[4];
    PitchToTextTo(*variable, text);
    const int key = EditLine(d.window, text, item.row, ValueCol(item), options);
    if (key == 0) return 0;
    const int pitch = TextToPitch(text, true);
    if (pitch >= 0) {
      *variable = static_cast<int16_t>(pitch);
      return key;
    }
    Beep();
  }
}

int EditText(const Dialog& d, const DialogItem& item) {
  LineEditOptions options;
  options.width = std::max<int>(item.maximum, 0);
  options.min_length = std::max<int>(item.minimum, 0);
  options.end_keys = kTextEndKeys;
  options.masked = (item.kind & kDialogMasked) != 0;
  return EditLine(d.window, static_cast<char*>(item.value), item.row, ValueCol(item), options);
}

int EditItem(Dialog& d, int index, int entry) {
  const DialogItem& item = d.table->items[index];
  int key = kNoKey;
  switch (Kind(item)) {
    case DI_CHOICE:
      return EditChoice(d, index, entry);
    case DI_CHECK:
      return EditCheck(d, item, entry);
    case DI_TIME:
      key = EnterTime(d.window, static_cast<int32_t*>(item.value), item.row, ValueCol(item), kTextEndKeys);
      break;
    case DI_INT:
      key = EnterSignedNumber(d.window, static_cast<int16_t*>(item.value), item.row, ValueCol(item), item.minimum,
                              item.maximum, false, kNumberEndKeys);
      break;
    case DI_KEY:
      key = EditKey(d, item);
      break;
    case DI_UINT:
      // The limits travel in int16_t fields, where those above 32767 turn negative. The casts
      // restore them: -25536 is 40000 again.
      key = EnterUnsignedNumber(d.window, static_cast<uint16_t*>(item.value), item.row, ValueCol(item),
                                static_cast<uint16_t>(item.minimum), static_cast<uint16_t>(item.maximum), false,
                                kNumberEndKeys);
      break;
    case DI_TEXT:
      key = EditText(d, item);
      break;
    default:
      break;
  }
  DrawValue(d, item);
  return key;
}

int RunEditor(Dialog& d, int index, int entry) {
  const DialogItem& item = d.table->items[index];
  if (!Editable(item)) {
    // Reporting Tab for a label or a button list makes RunLoop step on, which is how a dialog
    // whose first item is a label reaches its first field.
    if (d.editable > 0) return kKeyTab;
    // Nothing to edit: the dialog still answers Return, Escape and the mouse.
    ShowWindow(d.window);
    return entry == kMouseEventKey ? kNoKey : WaitForEvent();
  }
  DrawLabel(d, item, true);
  const int key = EditItem(d, index, entry);
  DrawLabel(d, item, false);
  return key;
}

// The loop -------------------------------------------------------------------

int NextItem(const Dialog& d, int from, int step) {
  const int count = d.table->count;
  for (int n = 1; n <= count; ++n) {
    // Adding count makes a negative remainder usable: with 5 items, from 0 and step -1, -1 % 5 is
    // -1 and plus 5 gives 4, so the last item is tried first. The final n comes back to from
    // itself.
    const int i = ((from + step * n) % count + count) % count;
    if (Editable(d.table->items[i])) return i;
  }
  return from;
}

// Scores the editable items that lie strictly in the arrow's direction; the lowest score wins.
// Distance across the arrow weighs 100 times that along it: for Down, an item 6 rows below in the
// same column scores 6 and beats one a single row below but 2 columns off, which scores 201.
// Without a candidate the cursor stays.
int MoveItem(const Dialog& d, int from, int key) {
  const int count = d.table->count;
  if (count <= 1) return from;
  if (count == 2) return from == 0 ? 1 : 0;
  const DialogItem& here = d.table->items[from];
  int best = -1;
  int best_score = 0;
  for (int i = 0; i < count; ++i) {
    const DialogItem& item = d.table->items[i];
    if (i == from || !Editable(item)) continue;
    const int rows = std::abs(item.row - here.row);
    const int cols = std::abs(item.col - here.col);
    int score = 0;
    if (key == kKeyLeft || key == kKeyRight) {
      if (key == kKeyLeft ? item.col >= here.col : item.col <= here.col) continue;
      score = 100 * rows + cols;
    } else {
      if (key == kKeyUp ? item.row >= here.row : item.row <= here.row) continue;
      score = 100 * cols + rows;
    }
    // The test is strict, so on equal scores the item earlier in the table is kept.
    if (best < 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best < 0 ? from : best;
}

// The first item under a cell of the window, -1 when none.
int ItemAt(const Dialog& d, int row, int col) {
  for (int i = 0; i < d.table->count; ++i) {
    const DialogItem& item = d.table->items[i];
    if (!Editable(item)) continue;
    const int label = Length(Label(item));
    switch (Kind(item)) {
      case DI_CHOICE:
        if (row > item.row && row <= item.row + ChoiceCount(item) && col >= item.col &&
            col <= item.col + LongestChoice(item) + 4)
          return i;
        break;
      case DI_CHECK:
        if (row == item.row && col >= item.col && col <= item.col + label + 3) return i;
        break;
      default:
        if (row == item.row && col >= item.col && col <= item.col + label + HitWidth(item)) return i;
        break;
    }
  }
  return -1;
}

// The dialog's result for a callback's answer, -1 to go on.
int CallbackResult(Dialog& d, int answer) {
  // The callers take a result of 0 or more as the end of the dialog, so both result codes have to
  // stay non-negative.
  if (answer == kCallbackCancel) return kDialogCancelled;
  if (answer == kCallbackAccept) return kDialogAccepted;
  if (answer == kCallbackRedraw) RedrawValues(d);
  return -1;
}

// Runs the current item's editor, then acts on the key that ended it. entry is cleared after a run
// and set again when the next editor has to act on what led to it, an Alt letter or a mouse press.
int RunLoop(Dialog& d) {
  int current = 0;
  int entry = kNoKey;
  for (;;) {
    const int key = RunEditor(d, current, entry);
    entry = kNoKey;
    if (key == 0 || key == kKeyEscape) return kDialogCancelled;
    if (key == kKeyEnter) return kDialogAccepted;
    if (key == kKeyTab || key == kKeyShiftTab) {
      current = NextItem(d, current, key == kKeyTab ? 1 : -1);
    } else if (key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight) {
      current = MoveItem(d, current, key);
    } else if (const int letter = AltKeyLetter(key)) {
      // The first item with the letter takes the cursor. A listed button with the same letter is
      // still looked up, and its callback is told the new current item.
      for (int i = 0; i < d.table->count; ++i) {
        const DialogItem& item = d.table->items[i];
        if (Editable(item) && Upper(static_cast<unsigned char>(Label(item)[0])) == letter) {
          current = i;
          entry = letter;
          break;
        }
      }
      const int button = d.callback ? ButtonWithLetter(d, letter) : -1;
      if (button >= 0) {
        FlashButton(&d.list[button]);
        const int result = CallbackResult(d, d.callback(letter, current));
        if (result >= 0) return result;
      }
    } else if (key == kMouseEventKey) {
      const MouseReport event = LastMouseEvent();
      if (event.kind != kEventPress1) continue;
      // Built-in buttons are tried first, then the listed ones, then the fields, so the earlier
      // wins where they overlap. A built-in button acts when the mouse button comes up over it, a
      // listed one on the press.
      const int builtin = ButtonAt(d.builtin, 2, event.row, event.col);
      if (builtin >= 0) {
        if (TrackButton(&d.builtin[builtin])) return builtin == kOkay ? kDialogAccepted : kDialogCancelled;
        continue;
      }
      const int button = d.callback ? ButtonAt(d.list, d.list_count, event.row, event.col) : -1;
      if (button >= 0) {
        FlashButton(&d.list[button]);
        const int result = CallbackResult(d, d.callback(ButtonReport(d.list[button]), current));
        if (result >= 0) return result;
        continue;
      }
      const int hit = ItemAt(d, event.row - d.window->screen_row, event.col - d.window->screen_col);
      if (hit >= 0) {
        if (hit != current) d.press_item = -1;
        current = hit;
        // The new editor reads the same press again, so one click both moves to a choice list or
        // check box and sets it.
        entry = kMouseEventKey;
      }
    }
  }
}

// Checks the table and hands out the variables; false (reported) when the
// dialog cannot run.
bool Prepare(DialogTable* table, void* const* values, int value_count, DialogButton** list, int* list_count) {
  if (!table || table->count < 0 || (table->count > 0 && !table->items)) {
    MELO_INTERNAL_ERROR("Bad dialog table");
    return false;
  }
  int needed = 0;
  *list = nullptr;
  *list_count = 0;
  for (int i = 0; i < table->count; ++i) {
    const DialogItem& item = table->items[i];
    if (Kind(item) > DI_TEXT) {
      MELO_INTERNAL_ERROR("Unknown dialog item");
      return false;
    }
    if (Kind(item) == DI_BUTTONS) {
      // A DI_BUTTONS item puts two fields to another use: value points to the button array and
      // minimum is its length. Dialog keeps a single list, so a second one is refused.
      if (*list) {
        MELO_INTERNAL_ERROR("Multiple button list");
        return false;
      }
      if (item.minimum > 0 && !item.value) {
        MELO_INTERNAL_ERROR("Bad dialog table");
        return false;
      }
      *list = static_cast<DialogButton*>(item.value);
      *list_count = std::max<int>(item.minimum, 0);
    }
    if (TakesValue(item)) ++needed;
  }
  // A miscounted argument list would write through the wrong pointers.
  if (value_count != needed || (needed > 0 && !values)) {
    MELO_INTERNAL_ERROR("Wrong number of dialog values");
    return false;
  }
  for (int i = 0; i < needed; ++i) {
    if (!values[i]) {
      MELO_INTERNAL_ERROR("Missing dialog value");
      return false;
    }
  }
  // The pointers are stored after the checks, in table order and skipping labels and button lists,
  // so a refused call leaves the table's items as they were.
  for (int i = 0, v = 0; i < table->count; ++i)
    if (TakesValue(table->items[i])) table->items[i].value = values[v++];
  return true;
}

// Builds a one-item dialog on the stack, which works because the dialog is over before this
// returns. value goes in by address, as an array of one pointer, and Prepare puts it into the
// item.
int RunPrompt(const char* prompt, uint16_t kind, int extra_cols, int minimum, int maximum, void* value) {
  if (!prompt) prompt = "";
  DialogItem item = {kPromptFieldRow, kPromptFieldCol, prompt, kind, static_cast<int16_t>(minimum),
                     static_cast<int16_t>(maximum), nullptr};
  const int cols = std::min(Length(prompt) + extra_cols, kMaxDialogCols);
  DialogTable table = {"", kPromptRows, static_cast<uint8_t>(cols), 1, &item};
  return RunDialogWithValues(&table, nullptr, &value, 1) == kDialogAccepted ? 1 : 0;
}

}  // namespace

// Opens the window, makes the buttons, draws the items, runs the loop and takes it all down again.
// A failure before the loop also returns kDialogCancelled, so the result does not tell it from
// Cancel.
int RunDialogWithValues(DialogTable* table, DialogCallback callback, void* const* values, int value_count) {
  Dialog d = {};
  if (!Prepare(table, values, value_count, &d.list, &d.list_count)) return kDialogCancelled;
  d.table = table;
  d.callback = callback;
  d.press_item = -1;
  for (int i = 0; i < table->count; ++i) d.editable += Editable(table->items[i]);

  const int rows = table->rows;
  const int width = std::max<int>(table->cols, kMinDialogCols);
  // Centres the window: 8 rows on a screen of 25 start at 12 - 4 - 1 = 7. A dialog larger than the
  // screen starts at 0.
  d.window = OpenWindow(rows, width, std::max(0, ScreenRows() / 2 - rows / 2 - 1),
                        std::max(0, ScreenCols() / 2 - width / 2 - 1));
  if (!d.window) {
    MELO_INTERNAL_ERROR("Out of window memory");
    return kDialogCancelled;
  }
  const RoleColours& colours = Colours(kDialogColours);
  SetWindowColours(d.window, colours.foreground, colours.background);
  d.window->flags = 0;
  d.normal = RoleAttribute(kDialogColours);
  d.hotkey = RoleHighlightAttribute(kDialogColours);
  d.reverse = RoleReverseAttribute(kDialogColours);
  ClearWindow(d.window);
  DrawBox(d.window, 'd');
  const char* title = table->title ? table->title : "";
  if (title[0]) {
    // The title and its two end characters are centred as one: in 40 columns a title of 5 letters
    // gives 20 - 3 - 1 = 16, with the title in columns 17-21 and the closing character at 22.
    const int col = width / 2 - (Length(title) + 2) / 2 - 1;
    PrintAt(d.window, 0, col, "%c", 181);
    PrintIn(d.window, d.reverse, 0, col + 1, title);
    PrintAt(d.window, 0, col + 1 + Length(title), "%c", 198);
  }

  const int okay_col = std::max(1, width / 2 - 10);
  d.builtin[kOkay] = {"Okay", kOkayButtonCode, static_cast<int8_t>(rows - 4), static_cast<int8_t>(okay_col), 2,
                      nullptr, 0, 0};
  d.builtin[kCancel] = {"Cancel", kCancelButtonCode, static_cast<int8_t>(rows - 4),
                        static_cast<int8_t>(okay_col + 9), 1, nullptr, 0, 0};
  bool made = CreateButtons(d.window, d.builtin, 2, d.normal, d.hotkey);
  if (made && d.list_count > 0) {
    made = CreateButtons(d.window, d.list, d.list_count, d.normal, d.hotkey);
    // CreateButtons has already closed the listed buttons it made, which leaves the built-in pair
    // to close here.
    if (!made) DestroyButtons(d.builtin, 2);
  }
  if (!made) {
    MELO_INTERNAL_ERROR("Out of window memory");
    CloseWindow(d.window);
    RefreshScreen();
    return kDialogCancelled;
  }
  for (int i = 0; i < table->count; ++i) DrawItem(d, table->items[i]);
  ShowWindow(d.window);
  Message("DIALOG BOX: Press <Return> only when done with entire dialog box.");

  // A callback may run a dialog of its own, so the outer window is kept and put back after the
  // loop.
  Window* outer = g_current;
  g_current = d.window;
  PushEventMask(kEventKey | kEventPress1);
  const int result = RunLoop(d);
  PopEventMask();
  g_current = outer;

  if (d.cursor_shown) HideCursor();
  // The flash shows how the dialog ended even when a key ended it, so it has to come before the
  // buttons are destroyed.
  FlashButton(&d.builtin[result == kDialogAccepted ? kOkay : kCancel]);
  // The listed buttons belong to the caller. Their window pointers are cleared here, so the array
  // does not keep pointing at closed windows.
  DestroyButtons(d.list, d.list_count);
  DestroyButtons(d.builtin, 2);
  CloseWindow(d.window);
  RefreshScreen();
  ClearMessage();
  return result;
}

// Edits a copy and writes it back on acceptance, so Cancel leaves text alone. text needs room for
// width characters and the NUL.
int PromptText(const char* prompt, char* text, int width, int min_length, bool masked) {
  if (!text) return 0;
  const int prompt_length = prompt ? Length(prompt) : 0;
  // The field is cut to what the screen and the line editor hold.
  const int field = std::clamp(std::min(width, kMaxDialogCols - 13 - prompt_length), 0, kMaxLineWidth);
  char copy[kMaxLineWidth + 1];
  std::snprintf(copy, sizeof copy, "%.*s", field, text);
  const uint16_t kind = static_cast<uint16_t>(DI_TEXT | (masked ? kDialogMasked : 0));
  if (!RunPrompt(prompt, kind, 13 + field, min_length, field, copy)) return 0;
  std::memcpy(text, copy, std::strlen(copy) + 1);
  return 1;
}

int PromptNumber(int16_t* value, const char* prompt, int low, int high) {
  if (!value) return 0;
  int16_t copy = *value;
  // DialogItem holds its limits as int16_t. Clamping first keeps the later cast from wrapping, so
  // 40000 becomes 32767 and not -25536.
  low = std::clamp(low, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX));
  high = std::clamp(high, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX));
  // The number's frame needs 7 columns beyond the prompt, plus the margins.
  if (!RunPrompt(prompt, DI_INT, 12, low, high, &copy)) return 0;
  *value = copy;
  return 1;
}

int PromptUnsigned(uint16_t* value, const char* prompt, unsigned low, unsigned high) {
  if (!value) return 0;
  uint16_t copy = *value;
  low = std::min(low, 65535u);
  high = std::min(high, 65535u);
  if (!RunPrompt(prompt, DI_UINT, 12, static_cast<int16_t>(low), static_cast<int16_t>(high), &copy)) return 0;
  *value = copy;
  return 1;
}

int PromptTime(int32_t* time, const char* prompt) {
  if (!time) return 0;
  int32_t copy = *time;
  // A time field takes no limits, so both are 0. Its frame needs 13 of the 21 columns.
  if (!RunPrompt(prompt, DI_TIME, 21, 0, 0, &copy)) return 0;
  *time = copy;
  return 1;
}

// Keeps the pointer, not a copy, so the input has to outlive its use. Null turns the following of
// MIDI In off.
void SetMidiKeyInput(const MidiKeyInput* input) { g_midi_keys = input; }

// Waits for events while FollowIdle polls for notes. Before a note has come, the first event ends
// the wait, is pushed back and gives 0, so the caller can read it as if nothing had happened.
// After a note, keys are dropped until ends accepts one, and that one is returned.
int FollowMidiKey(int16_t* key, bool (*ends)(int key), MidiKeyShown shown) {
  if (!g_midi_keys || !g_midi_keys->begin()) return 0;
  g_following = Following{key, shown, CurrentIdleHook(), false};
  SetIdleHook(FollowIdle);
  int pressed = kNoKey;
  for (;;) {
    pressed = WaitForEvent();
    if (!g_following.played || ends(pressed)) break;
  }
  // The hook is taken out before end is called, so FollowIdle does not poll an input that has
  // ended.
  SetIdleHook(g_following.outer);
  g_midi_keys->end();
  if (g_following.played) return pressed;
  PushBackKey(pressed);
  return 0;
}

Window* CurrentDialogWindow() { return g_current; }

// Buttons ------------------------------------------------------------------

namespace {

void DrawButton(DialogButton* button, uint8_t attr, uint8_t hotkey_attr) {
  Window* w = button->window;
  const char* label = button->label ? button->label : "";
  w->attr = attr;
  ClearWindow(w);
  const bool framed = button->style != 0;
  if (framed) DrawBox(w, button->style == 2 ? 'd' : 's');
  const int row = framed ? 1 : 0;
  // A framed label starts after the border and one blank: "Okay" in its 8 columns stands in
  // columns 2-5.
  const int col = framed ? 2 : 0;
  PrintAt(w, row, col, "%s", label);
  if (button->code >= 0 && button->code < Length(label)) {
    const int c = col + button->code;
    if (c <= w->last_col) w->rows[row][c].attr = hotkey_attr;
  }
}

bool Inside(const Window* w, int row, int col) {
  return w && row >= w->screen_row && row <= w->screen_row + w->last_row && col >= w->screen_col &&
         col <= w->screen_col + w->last_col;
}

}  // namespace

// Makes all the buttons or none: when one fails, those before it are destroyed. Positions are
// offsets from the owner's corner at the time of the call.
bool CreateButtons(Window* owner, DialogButton* buttons, int count, uint8_t normal_attr, uint8_t hotkey_attr) {
  if (!owner || count < 0 || (count > 0 && !buttons)) return false;
  for (int i = 0; i < count; ++i) {
    DialogButton& button = buttons[i];
    const int length = Length(button.label ? button.label : "");
    const bool framed = button.style != 0;
    // At least one column: a width of 0 would reach the screen's edge.
    const int cols = std::max(1, framed ? length + 4 : length);
    Window* w = OpenWindow(framed ? 3 : 1, cols, owner->screen_row + button.row, owner->screen_col + button.col);
    if (!w || !AdoptWindow(owner, w)) {
      CloseWindow(w);
      // i is the number finished so far. The failed button is not among them, so its pointer is
      // cleared separately.
      DestroyButtons(buttons, i);
      button.window = nullptr;
      return false;
    }
    w->flags = kWindowLeaveCursor;
    button.window = w;
    button.normal_attr = normal_attr;
    button.hotkey_attr = hotkey_attr;
    DrawButton(&button, normal_attr, hotkey_attr);
  }
  return true;
}

// With their pointers cleared, the buttons are passed over by FlashButton, TrackButton and
// ButtonAt from here on.
void DestroyButtons(DialogButton* buttons, int count) {
  if (!buttons) return;
  for (int i = 0; i < count; ++i) {
    CloseWindow(buttons[i].window);
    buttons[i].window = nullptr;
  }
}

void FlashButton(DialogButton* button) {
  if (!button || !button->window) return;
  const uint8_t reversed = Reversed(button->normal_attr);
  // The hotkey gets the same attribute, so the whole button reverses evenly.
  DrawButton(button, reversed, reversed);
  ShowWindow(button->window);
  Delay(kFlashTicks);
  DrawButton(button, button->normal_attr, button->hotkey_attr);
  ShowWindow(button->window);
}

int ButtonAt(const DialogButton* buttons, int count, int row, int col) {
  if (!buttons) return -1;
  for (int i = 0; i < count; ++i)
    if (Inside(buttons[i].window, row, col)) return i;
  return -1;
}

// To be called right after a press on the button. Follows the pointer until the release and shows
// the button reversed while the pointer is on it; true when the release falls inside, so dragging
// off first calls the press back.
bool TrackButton(DialogButton* button) {
  if (!button || !button->window || !MouseInUse()) return false;
  const uint8_t reversed = Reversed(button->normal_attr);
  PushEventMask(kEventRelease1 | kEventMove);
  bool on = true;  // the press that starts the tracking was on the button
  DrawButton(button, reversed, reversed);
  ShowWindow(button->window);
  for (;;) {
    if (WaitForEvent() != kMouseEventKey) continue;
    const MouseReport event = LastMouseEvent();
    const bool now = Inside(button->window, event.row, event.col);
    if (now != on) {
      on = now;
      if (on)
        DrawButton(button, reversed, reversed);
      else
        DrawButton(button, button->normal_attr, button->hotkey_attr);
      ShowWindow(button->window);
    }
    // The release is tested after its position has been taken in, so on tells where the button
    // came up.
    if (event.kind == kEventRelease1) break;
  }
  PopEventMask();
  DrawButton(button, button->normal_attr, button->hotkey_attr);
  ShowWindow(button->window);
  return on;
}

}  // namespace melo
