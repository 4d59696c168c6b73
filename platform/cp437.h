// Code page 437, the PC's character set, as the terminal shows it: Unicode
// in a UTF-8 locale; elsewhere ncurses' line-drawing characters (ACS) for
// lines, corners, tees, arrows and shades and ASCII for the rest.
#pragma once

#include <cstdint>
#include <string>

namespace melo {

// The Unicode code point of a CP437 character (0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t ch);

// The CP437 character for a code point, -1 when there is none.
int Cp437FromUnicode(uint32_t code_point);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string* text, uint32_t code_point);

// A CP437 string as UTF-8.
std::string Cp437ToUtf8(const uint8_t* chars, int count);

// UTF-8 text (a file name) as CP437 characters: '?' for a character CP437
// lacks and for each byte that is not UTF-8.
std::string Utf8ToCp437(const char* text);

// The stand-in for a terminal without Unicode: acs is the letter ncurses
// uses for the line-drawing character (NCURSES_ACS(acs)), 0 when there is
// none; ascii is always a printable ASCII character.
struct Cp437Substitute {
  char acs;
  char ascii;
};
Cp437Substitute Cp437Fallback(uint8_t ch);

}  // namespace melo
