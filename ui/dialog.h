// Modal dialog boxes described by tables. One call draws the box, lets the
// user move among its fields and edit them in place, and writes the results
// straight into the caller's variables: each field writes its variable when
// the cursor leaves it with a valid value (Escape inside a field leaves that
// field's variable alone). A caller that must not keep partial edits after
// Cancel passes copies and commits them on kDialogAccepted.
//
// Tables are normally static data; RunDialog fills each item's value
// pointer (and each button's window) on every call.
#pragma once

#include <cstdint>

#include "ui/screen.h"

namespace melo {

enum DialogItemKind : uint16_t {
  DI_CHOICE = 0,   // int16_t index; label: title NUL choice NUL ... NUL NUL
  DI_CHECK = 1,    // int16_t 0 or 1
  DI_TIME = 2,     // int32_t ticks
  DI_INT = 3,      // int16_t, minimum..maximum
  DI_KEY = 4,      // int16_t MIDI key 0..127, or 128 + pitch class (any octave)
  DI_UINT = 5,     // uint16_t, minimum..maximum as unsigned (maximum -1 is 65535)
  DI_LABEL = 6,    // no variable: the label as it is
  DI_BUTTONS = 7,  // no variable: value is the DialogButton array, minimum its count
  DI_TEXT = 8,     // char buffer of maximum + 1; at least minimum characters
};
// Or'ed into a DI_TEXT kind: every character shows as '*' (passwords).
constexpr uint16_t kDialogMasked = 0x100;

struct DialogButton {
  const char* label;
  int16_t code;  // >= 0: index of the hotkey letter, which the button reports; < 0: the code reported
  int8_t row;    // relative to the owning window
  int8_t col;
  uint8_t style;  // 0 plain text, 1 single frame, 2 double frame (the default button)
  Window* window;  // set while the button exists
  uint8_t normal_attr;
  uint8_t hotkey_attr;
};

struct DialogItem {
  uint8_t row;  // inside the window; row 0 is the top border
  uint8_t col;
  const char* label;  // its first character is the item's hotkey
  uint16_t kind;
  int16_t minimum;
  int16_t maximum;
  void* value;
};

struct DialogTable {
  const char* title;  // centred on the top border; may be empty
  uint8_t rows;       // with the border
  uint8_t cols;       // raised to 21
  int16_t count;
  DialogItem* items;
};

constexpr int kDialogAccepted = 13;
constexpr int kDialogCancelled = 0;

// The codes of the built-in buttons.
constexpr int kOkayButtonCode = -100;
constexpr int kCancelButtonCode = -101;

// The callback of a DI_BUTTONS item gets the button's code (its hotkey
// letter in upper case, or its negative code) and the index of the item
// with the cursor.
// It answers 0 (end as cancelled), 1 (end as accepted), 3 (it changed the
// variables: redraw every value, go on), anything else: go on.
using DialogCallback = int (*)(int code, int current_item);
enum : int { kCallbackCancel = 0, kCallbackAccept = 1, kCallbackRedraw = 3, kCallbackContinue = 2 };

// values: one pointer per item in item order, skipping DI_LABEL and
// DI_BUTTONS items; value_count must match, and no pointer may be null
// (an internal error otherwise, and nothing is written). kDialogAccepted or
// kDialogCancelled (also when the dialog cannot be shown).
int RunDialogWithValues(DialogTable* table, DialogCallback callback, void* const* values, int value_count);

template <typename... Values>
int RunDialog(DialogTable* table, Values*... values) {
  void* list[] = {static_cast<void*>(values)..., nullptr};
  return RunDialogWithValues(table, nullptr, list, static_cast<int>(sizeof...(Values)));
}

template <typename... Values>
int RunDialogCb(DialogTable* table, DialogCallback callback, Values*... values) {
  void* list[] = {static_cast<void*>(values)..., nullptr};
  return RunDialogWithValues(table, callback, list, static_cast<int>(sizeof...(Values)));
}

// One-field prompt dialogs ("Goto time:", "Enter value for From marker:",
// "Password:"): 1 with the new value, 0 when cancelled (the variable is then
// untouched). The dialog is the prompt's length plus 12 (number: the frame
// of 7 columns and the margins), 13 (text: plus the field width, cut to fit
// the screen) or 21 (time) columns wide, at least 21.
int PromptText(const char* prompt, char* text, int width, int min_length, bool masked = false);
int PromptNumber(int16_t* value, const char* prompt, int low, int high);
int PromptUnsigned(uint16_t* value, const char* prompt, unsigned low, unsigned high);
int PromptTime(int32_t* time, const char* prompt);

// Where the key fields (DI_KEY) hear the MIDI keyboard: begin starts
// listening (false: the field is edited as text only), take gives the key
// of a note played since the last take or -1, end stops listening. Null
// (the default): no MIDI input.
struct MidiKeyInput {
  bool (*begin)();
  int (*take)();
  void (*end)();
};
void SetMidiKeyInput(const MidiKeyInput* input);

// A key field hearing the MIDI keyboard, for the dialogs and the views:
// waits for a key or a note. Each note played sets *key at once and is
// handed to shown; after a note only a key that ends() accepts ends the
// wait (the last note kept), other keys are ignored. The end key; 0
// without MIDI input or when a key came first, which is then put back for
// the text entry (PushBackKey).
using MidiKeyShown = void (*)(int key);
int FollowMidiKey(int16_t* key, bool (*ends)(int key), MidiKeyShown shown);

// The window of the dialog being run, null outside RunDialog (for the
// callbacks that draw into it).
Window* CurrentDialogWindow();

// Small button windows, used by the dialogs and the message boxes: made as
// children of owner, drawn in the owner's colours with the hotkey letter in
// hotkey_attr. False (nothing made) when a window cannot be opened.
bool CreateButtons(Window* owner, DialogButton* buttons, int count, uint8_t normal_attr, uint8_t hotkey_attr);
void DestroyButtons(DialogButton* buttons, int count);
// Highlights the button for 2 clock ticks.
void FlashButton(DialogButton* button);
// The index of the button under the screen cell, -1 when none.
int ButtonAt(const DialogButton* buttons, int count, int row, int col);
// Follows a mouse press on a button until its release; true when released on it.
bool TrackButton(DialogButton* button);

}  // namespace melo
