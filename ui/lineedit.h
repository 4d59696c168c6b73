// The line editor and the entry fields built on it: every place where the
// user types a value (names, numbers, times, file names, the password)
// edits through EditLine. Fields are drawn in the window's attribute at a
// row and column of a window; the caller frames them.
//
// Every entry returns the key that ended it, or 0 when the user cancelled
// with Escape; a mouse action that ends it returns kMouseEventKey (ui/input.h)
// with the event in LastMouseEvent. Values are stored only when the entry
// ends with a valid value and a key other than Escape.
#pragma once

#include <cstdint>

#include "ui/screen.h"

namespace melo {

constexpr int kMaxLineWidth = 95;

enum class EntryType : uint8_t {
  kAnyText,  // every printable character
  kNumber,   // digits, '+' and '-'
  kTime,     // digits, blank, '.', ':' and '|'
};

struct LineEditOptions {
  int width = 0;               // the field's columns, cut to kMaxLineWidth
  int min_length = 0;          // shorter text is refused with a beep
  bool escape_disabled = false;
  const int* end_keys = nullptr;  // zero-terminated; Alt+letters and the mouse always end
  EntryType type = EntryType::kAnyText;
  bool replace_on_first_key = false;
  bool masked = false;  // each character shows as '*' (passwords)
};

// Edits text (a NUL-terminated buffer of at least width + 1 bytes) in place
// at row, col of the window; a longer text is cut to the width. cursor,
// when not null, gives the starting position and receives the final one
// after a successful end; without it the cursor starts at the end. A key
// the field refuses (beeped) does not use up replace_on_first_key.
int EditLine(Window* window, char* text, int row, int col, const LineEditOptions& options,
             int* cursor = nullptr);

// A plain text field (any text, no replacement); the cursor starts at the end.
int EditTextField(Window* window, char* text, int row, int col, int width, int min_length,
                  const int* end_keys);
// The same, keeping the cursor position in *cursor between calls.
int EditTextFieldAt(Window* window, char* text, int row, int col, int width, int min_length,
                    const int* end_keys, int* cursor);

// Checked numbers. The field is as wide as the bounds need (digits of the
// larger magnitude, plus one when low is negative); the first key replaces
// the shown value. A bad entry shows "Invalid number" with the acceptable
// range, puts the old value back and edits again. A sign alone (and, for
// the signed entry, an empty field) is 0. Bounds are cut to what the
// variable holds.
int EnterSignedNumber(Window* window, int16_t* value, int row, int col, int low, int high,
                      bool escape_disabled, const int* end_keys);
int EnterUnsignedNumber(Window* window, uint16_t* value, int row, int col, unsigned low, unsigned high,
                        bool escape_disabled, const int* end_keys);
int EnterByte(Window* window, uint8_t* value, int row, int col, unsigned low, unsigned high,
              bool escape_disabled, const int* end_keys);

// The field width EnterSignedNumber / EnterUnsignedNumber use for the bounds.
int SignedFieldWidth(int low, int high);
int UnsignedFieldWidth(unsigned high);

constexpr int kTimeFieldWidth = 12;
// A time in ticks in the current time format, 12 columns wide; F5, F9 and
// F10 put Now, From and Thru into the field; help topic "TIME STRINGS".
// A time beyond the 31 bits of *time is refused ("Invalid time string
// format") and the old value comes back.
// extra_end_keys: at most 16 keys, zero-terminated, may be null.
int EnterTime(Window* window, int32_t* time, int row, int col, const int* extra_end_keys);

// The end-key lists the dialogs use: the number list (Return, Tab,
// Shift-Tab, Up, Down, Left, Right) and the text list (Return, Tab,
// Shift-Tab, Up, Down), zero-terminated. The mouse ends every entry anyway.
extern const int kNumberEndKeys[];
extern const int kTextEndKeys[];

}  // namespace melo
