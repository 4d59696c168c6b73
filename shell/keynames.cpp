#include "shell/keynames.h"

#include <cstdio>

namespace melo {
namespace {

struct NamedKey {
  uint16_t code;
  const char* name;
};

const NamedKey kNamedKeys[] = {
    {13, "{ENTER}"},       {10, "{CTRL-ENTER}"},  {27, "{ESCAPE}"},     {9, "{TAB}"},
    {8, "{BACKSPACE}"},    {331, "{LEFT}"},       {333, "{RIGHT}"},     {328, "{UP}"},
    {336, "{DOWN}"},       {327, "{HOME}"},       {335, "{END}"},       {329, "{PGUP}"},
    {337, "{PGDN}"},       {338, "{INSERT}"},     {339, "{DELETE}"},    {271, "{SHIFT-TAB}"},
    {371, "{CTRL-LEFT}"},  {372, "{CTRL-RIGHT}"}, {375, "{CTRL-HOME}"}, {373, "{CTRL-END}"},
    {388, "{CTRL-PGUP}"},  {374, "{CTRL-PGDN}"},
};

// The letter keys of the standard keyboard rows by scan code.
struct KeyRow {
  int first_scan;
  const char* letters;
};
const KeyRow kRows[] = {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};

constexpr uint16_t kF1 = 315;        // F1..F10: 315..324
constexpr uint16_t kShiftF1 = 340;   // 340..349
constexpr uint16_t kCtrlF1 = 350;    // 350..359
constexpr uint16_t kAltF1 = 360;     // 360..369
constexpr uint16_t kAltLetterFirst = 272;
constexpr uint16_t kAltLetterLast = 306;
constexpr uint16_t kAlt1 = 376;      // Alt-1..Alt-9: 376..384
constexpr uint16_t kAlt0 = 385;

char RowLetter(int scan) {
  for (const KeyRow& row : kRows) {
    const int offset = scan - row.first_scan;
    if (offset >= 0 && offset < int(std::string_view(row.letters).size())) return row.letters[offset];
  }
  return '_';
}

int ScanOfLetter(char letter) {
  for (const KeyRow& row : kRows) {
    const std::string_view letters(row.letters);
    const size_t at = letters.find(letter);
    if (at != std::string_view::npos) return row.first_scan + int(at);
  }
  return -1;
}

std::string Braced(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return "{" + std::string(text) + "}";
}

// "1".."10" as a function key number, 0 otherwise.
int FunctionNumber(std::string_view text) {
  if (text.size() < 2 || text[0] != 'F') return 0;
  const std::string_view digits = text.substr(1);
  if (digits == "10") return 10;
  if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9') return digits[0] - '0';
  return 0;
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text between the braces, already upper-cased.
uint16_t ParseInner(std::string_view inner) {
  if (const int f = FunctionNumber(inner)) return uint16_t(kF1 + f - 1);
  const auto after = [&](std::string_view prefix, std::string_view& rest) {
    if (inner.substr(0, prefix.size()) != prefix) return false;
    rest = inner.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (after("CTRL-", rest)) {
    if (rest.size() == 1 && IsLetter(rest[0])) return uint16_t(rest[0] - 'A' + 1);
    if (const int f = FunctionNumber(rest)) return uint16_t(kCtrlF1 + f - 1);
    return 0;
  }
  if (after("ALT-", rest)) {
    if (rest.size() == 1 && rest[0] == '0') return kAlt0;
    if (rest.size() == 1 && IsDigit(rest[0])) return uint16_t(kAlt1 + rest[0] - '1');
    if (rest.size() == 1 && ScanOfLetter(rest[0]) >= 0) return uint16_t(256 + ScanOfLetter(rest[0]));
    if (const int f = FunctionNumber(rest)) return uint16_t(kAltF1 + f - 1);
    return 0;
  }
  if (after("SHIFT-", rest)) {
    if (const int f = FunctionNumber(rest)) return uint16_t(kShiftF1 + f - 1);
    return 0;
  }
  if (inner.empty()) return 0;
  uint32_t value = 0;
  for (char c : inner) {
    if (!IsDigit(c)) return 0;
    value = value * 10 + uint32_t(c - '0');
    if (value > 0xFFFF) return 0;
  }
  return uint16_t(value);
}

}  // namespace

std::string KeyName(uint16_t code) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.code == code) return key.name;
  }
  if (code >= kF1 && code < kF1 + 10) return Braced("F%d", code - kF1 + 1);
  if (code >= kShiftF1 && code < kShiftF1 + 10) return Braced("SHIFT-F%d", code - kShiftF1 + 1);
  if (code >= kCtrlF1 && code < kCtrlF1 + 10) return Braced("CTRL-F%d", code - kCtrlF1 + 1);
  if (code >= kAltF1 && code < kAltF1 + 10) return Braced("ALT-F%d", code - kAltF1 + 1);
  if (code >= kAltLetterFirst && code <= kAltLetterLast) return Braced("ALT-%c", RowLetter(code - 256));
  if (code >= kAlt1 && code < kAlt1 + 9) return Braced("ALT-%d", code - kAlt1 + 1);
  if (code == kAlt0) return "{ALT-0}";
  if (code > 127) return Braced("%d", code);
  if (code >= 1 && code <= 26) return Braced("CTRL-%c", code + 64);
  if (code >= 32 && code < 127) return std::string(1, char(code));
  return "{?}";
}

uint16_t ParseKeyName(std::string_view text) {
  if (text.size() == 1) return uint8_t(text[0]);
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  for (const NamedKey& key : kNamedKeys) {
    if (upper == key.name) return key.code;
  }
  if (upper.size() < 2 || upper.front() != '{' || upper.back() != '}') return 0;
  return ParseInner(std::string_view(upper).substr(1, upper.size() - 2));
}

}  // namespace melo
