// The line editor works on a private copy of the text, so that Escape can
// leave the caller's buffer alone; the checked entries loop over it until
// the text they get back is a valid value.
#include "ui/lineedit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/errors.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/helptopic.h"
#include "ui/input.h"

namespace melo {

const int kNumberEndKeys[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, 0};
const int kTextEndKeys[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, 0};

namespace {

constexpr int kCtrlA = 1;
constexpr int kCtrlF = 6;
constexpr int kCtrlT = 20;
constexpr int kCtrlU = 21;
constexpr int kKeyF5 = kKeyF1 + 4;
constexpr int kKeyF9 = kKeyF1 + 8;
constexpr int kKeyF10 = kKeyF1 + 9;
constexpr int kMaxExtraTimeKeys = 16;

// The C locale's classes, written out so that a locale the terminal back
// end selects cannot change what the fields accept.
bool IsPrintable(int c) { return c >= 0x20 && c <= 0x7E; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsWordChar(int c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool AcceptedBy(EntryType type, int c) {
  switch (type) {
    case EntryType::kAnyText:
      return IsPrintable(c);
    case EntryType::kNumber:
      return IsDigit(c) || c == '+' || c == '-';
    case EntryType::kTime:
      return IsDigit(c) || c == ' ' || c == '.' || c == ':' || c == '|';
  }
  return false;
}

bool InList(const int* keys, int key) {
  if (!keys) return false;
  for (; *keys != 0; ++keys)
    if (*keys == key) return true;
  return false;
}

bool IsEndKey(const int* end_keys, int key) {
  return key == kMouseEventKey || AltKeyLetter(key) != 0 || InList(end_keys, key);
}

void DrawField(Window* window, int row, int col, int width, const char* text, bool masked) {
  if (masked) {
    char stars[kMaxLineWidth + 1];
    const int length = static_cast<int>(std::strlen(text));
    std::memset(stars, '*', length);
    stars[length] = '\0';
    PrintAt(window, row, col, "%-*s", width, stars);
  } else {
    PrintAt(window, row, col, "%-*s", width, text);
  }
}

// The cursor goes to the field even in a window that leaves it alone
// otherwise (the Track view's cells).
void ShowField(Window* window, int row, int col, int width, const char* text, bool masked, int cursor) {
  DrawField(window, row, col, width, text, masked);
  SetWindowCursor(window, row, col + cursor);
  ShowWindow(window);
  PlaceWindowCursor(window);
}

// The start of the word before the cursor, skipping what separates them.
int PreviousWordStart(const char* text, int cursor) {
  int p = cursor;
  while (p > 0 && !IsWordChar(static_cast<unsigned char>(text[p - 1]))) --p;
  while (p > 0 && IsWordChar(static_cast<unsigned char>(text[p - 1]))) --p;
  return p;
}

// Just past the end of the word at or after the cursor.
int NextWordEnd(const char* text, int length, int cursor) {
  int p = cursor;
  while (p < length && !IsWordChar(static_cast<unsigned char>(text[p]))) ++p;
  while (p < length && IsWordChar(static_cast<unsigned char>(text[p]))) ++p;
  return p;
}

void Erase(char* text, int& length, int from, int count) {
  std::memmove(text + from, text + from + count, length - from - count + 1);
  length -= count;
}

// Optional sign, then digits only, blanks around it ignored; a sign alone
// or nothing at all is 0. Long digit strings saturate far beyond any
// 16-bit bound, so they stay out of range instead of wrapping.
bool ParseNumber(const char* text, long long* value) {
  const char* p = text;
  while (*p == ' ') ++p;
  const char* end = p + std::strlen(p);
  while (end > p && end[-1] == ' ') --end;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  constexpr long long kCeiling = 1000000000000LL;
  long long v = 0;
  for (; p < end; ++p) {
    if (!IsDigit(*p)) return false;
    v = std::min(kCeiling, v * 10 + (*p - '0'));
  }
  *value = negative ? -v : v;
  return true;
}

int DigitCount(long long v) {
  if (v < 0) v = -v;
  int digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

// The shared loop of the checked numbers: edit, check, and on a bad entry
// report the range, show the old value again and edit anew.
struct NumberField {
  Window* window;
  int row, col;
  long long low, high;
  bool is_signed;
  int min_length;
  bool escape_disabled;
  const int* end_keys;
};

int EnterNumber(const NumberField& f, long long old_value, long long* result) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", old_value);
  const int bounds_width = f.is_signed ? SignedFieldWidth(static_cast<int>(f.low), static_cast<int>(f.high))
                                       : UnsignedFieldWidth(static_cast<unsigned>(f.high));
  // A value outside its bounds is shown whole rather than cut to the field,
  // so that an untouched entry cannot turn into a different number.
  const int width = std::max(bounds_width, static_cast<int>(std::strlen(text)));
  LineEditOptions options;
  options.width = width;
  options.min_length = f.min_length;
  options.escape_disabled = f.escape_disabled;
  options.end_keys = f.end_keys;
  options.type = EntryType::kNumber;
  options.replace_on_first_key = true;
  for (;;) {
    const int key = EditLine(f.window, text, f.row, f.col, options);
    if (key == 0) return 0;
    long long v = 0;
    if (ParseNumber(text, &v) && v >= f.low && v <= f.high) {
      *result = v;
      return key;
    }
    char range[64];
    if (f.is_signed) {
      std::snprintf(range, sizeof range, "Acceptable range is %d thru %d", static_cast<int>(f.low),
                    static_cast<int>(f.high));
    } else {
      std::snprintf(range, sizeof range, "Acceptable range is %u thru %u", static_cast<unsigned>(f.low),
                    static_cast<unsigned>(f.high));
    }
    ReportError("Invalid number", range);
    PrintAt(f.window, f.row, f.col, "%*s", width, "");
    std::snprintf(text, sizeof text, "%lld", old_value);
  }
}

}  // namespace

int EditLine(Window* window, char* text, int row, int col, const LineEditOptions& options, int* cursor) {
  const int width = std::clamp(options.width, 0, kMaxLineWidth);
  // A minimum the field cannot hold would make the entry impossible to end.
  const int min_length = std::min(options.min_length, width);
  char original[kMaxLineWidth + 1];
  char line[kMaxLineWidth + 1];
  int length = std::min(static_cast<int>(std::strlen(text)), width);
  std::memcpy(original, text, length);
  original[length] = '\0';
  std::memcpy(line, original, length + 1);
  int pos = cursor ? std::clamp(*cursor, 0, length) : length;
  bool first_key = true;
  // The terminal's cursor shows where typing goes for as long as the entry
  // runs; it appears once the field has placed it.
  bool cursor_shown = false;

  for (;;) {
    ShowField(window, row, col, width, line, options.masked, pos);
    if (!cursor_shown) {
      ShowCursor();
      cursor_shown = true;
    }
    const int key = WaitForEvent();
    if (IsEndKey(options.end_keys, key)) {
      if (length < min_length) {
        Beep();
        continue;
      }
      std::memcpy(text, line, length + 1);
      if (cursor) *cursor = pos;
      HideCursor();
      return key;
    }
    if (key == kKeyEscape) {
      if (options.escape_disabled) {
        Beep();
        continue;
      }
      ShowField(window, row, col, width, original, options.masked, 0);
      HideCursor();
      return 0;
    }
    // A key that is refused changes nothing, so the one after it still
    // counts as the first for replacement.
    bool refused = false;
    switch (key) {
      case kKeyLeft:
        if (pos > 0) --pos;
        break;
      case kKeyRight:
        if (pos < length) ++pos;
        break;
      case kKeyHome:
        pos = 0;
        break;
      case kKeyEnd:
        pos = length;
        break;
      case kKeyCtrlLeft:
      case kCtrlA:
        pos = PreviousWordStart(line, pos);
        break;
      case kKeyCtrlRight:
      case kCtrlF:
        pos = NextWordEnd(line, length, pos);
        break;
      case kKeyBackspace:
        if (pos > 0) {
          --pos;
          Erase(line, length, pos, 1);
        }
        break;
      case kKeyDelete:
        if (pos < length) Erase(line, length, pos, 1);
        break;
      case kCtrlT:
        if (pos < length) {
          int end = pos + 1;
          if (IsWordChar(static_cast<unsigned char>(line[pos]))) {
            end = NextWordEnd(line, length, pos);
            if (end < length) ++end;
          }
          Erase(line, length, pos, end - pos);
        }
        break;
      case kCtrlU:
        length = pos = 0;
        line[0] = '\0';
        break;
      default:
        if (!AcceptedBy(options.type, key) || width == 0) {
          refused = true;
        } else if (first_key && options.replace_on_first_key) {
          line[0] = static_cast<char>(key);
          line[1] = '\0';
          length = pos = 1;
        } else if (pos >= width) {
          refused = true;
        } else if (length < width) {
          std::memmove(line + pos + 1, line + pos, length - pos + 1);
          line[pos++] = static_cast<char>(key);
          ++length;
        } else {
          line[pos++] = static_cast<char>(key);
        }
        break;
    }
    if (refused) {
      Beep();
    } else {
      first_key = false;
    }
  }
}

int EditTextField(Window* window, char* text, int row, int col, int width, int min_length, const int* end_keys) {
  int cursor = static_cast<int>(std::strlen(text));
  return EditTextFieldAt(window, text, row, col, width, min_length, end_keys, &cursor);
}

int EditTextFieldAt(Window* window, char* text, int row, int col, int width, int min_length, const int* end_keys,
                    int* cursor) {
  LineEditOptions options;
  options.width = width;
  options.min_length = min_length;
  options.end_keys = end_keys;
  return EditLine(window, text, row, col, options, cursor);
}

int SignedFieldWidth(int low, int high) {
  const long long magnitude = std::max(std::llabs(low), std::llabs(high));
  return DigitCount(magnitude) + (low < 0 ? 1 : 0);
}

int UnsignedFieldWidth(unsigned high) { return DigitCount(high); }

int EnterSignedNumber(Window* window, int16_t* value, int row, int col, int low, int high, bool escape_disabled,
                      const int* end_keys) {
  // Bounds wider than the variable would let a value wrap on storing.
  low = std::max(low, static_cast<int>(INT16_MIN));
  high = std::min(high, static_cast<int>(INT16_MAX));
  long long result = 0;
  const int key = EnterNumber({window, row, col, low, high, true, 0, escape_disabled, end_keys}, *value, &result);
  if (key != 0) *value = static_cast<int16_t>(result);
  return key;
}

int EnterUnsignedNumber(Window* window, uint16_t* value, int row, int col, unsigned low, unsigned high,
                        bool escape_disabled, const int* end_keys) {
  high = std::min(high, static_cast<unsigned>(UINT16_MAX));
  long long result = 0;
  const int key = EnterNumber({window, row, col, low, high, false, 1, escape_disabled, end_keys}, *value, &result);
  if (key != 0) *value = static_cast<uint16_t>(result);
  return key;
}

int EnterByte(Window* window, uint8_t* value, int row, int col, unsigned low, unsigned high, bool escape_disabled,
              const int* end_keys) {
  high = std::min(high, static_cast<unsigned>(UINT8_MAX));
  long long result = 0;
  const int key = EnterNumber({window, row, col, low, high, false, 1, escape_disabled, end_keys}, *value, &result);
  if (key != 0) *value = static_cast<uint8_t>(result);
  return key;
}

int EnterTime(Window* window, int32_t* time, int row, int col, const int* extra_end_keys) {
  PushHelpTopic("TIME STRINGS");
  int end_keys[kMaxExtraTimeKeys + 4];
  int n = 0;
  if (extra_end_keys) {
    for (; n < kMaxExtraTimeKeys && extra_end_keys[n] != 0; ++n) end_keys[n] = extra_end_keys[n];
  }
  end_keys[n++] = kKeyF5;
  end_keys[n++] = kKeyF9;
  end_keys[n++] = kKeyF10;
  end_keys[n] = 0;

  LineEditOptions options;
  options.width = kTimeFieldWidth;
  options.end_keys = end_keys;
  options.type = EntryType::kTime;
  options.replace_on_first_key = true;

  char text[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, static_cast<uint32_t>(*time), text);
  int key = 0;
  for (;;) {
    key = EditLine(window, text, row, col, options);
    if (key == 0) break;
    if (key == kKeyF5 || key == kKeyF9 || key == kKeyF10) {
      const uint32_t marker = key == kKeyF5 ? g_song.settings.now : key == kKeyF9 ? g_song.from : g_song.thru;
      FormatTimeTo(g_tempo, g_meter, marker, text);
      continue;
    }
    // The parsers read any text; the check stays for a stricter one.
    const uint32_t ticks = MbtToTime(g_meter, ParseTime(g_tempo, g_meter, text));
    if (ticks > static_cast<uint32_t>(INT32_MAX)) {
      ReportError("Invalid time string format", "Please re-enter");
      FormatTimeTo(g_tempo, g_meter, static_cast<uint32_t>(*time), text);
      continue;
    }
    *time = static_cast<int32_t>(ticks);
    break;
  }
  PopHelpTopic();
  FormatTimeTo(g_tempo, g_meter, static_cast<uint32_t>(*time), text);
  ShowField(window, row, col, kTimeFieldWidth, text, false, 0);
  return key;
}

}  // namespace melo
