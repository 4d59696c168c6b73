#include "platform/cp437.h"

namespace melo {
namespace {

constexpr uint16_t kUnicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The arms of the line characters 0xB3-0xDA, single and double alike,
// since neither ACS nor ASCII has double lines.
enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
constexpr uint8_t U = kUp, D = kDown, L = kLeft, R = kRight;
constexpr uint8_t kArms[0xDA - 0xB3 + 1] = {
    U | D,     U | D | L, U | D | L, U | D | L, D | L,     D | L,     U | D | L,  // B3-B9
    U | D,     D | L,     U | L,     U | L,     U | L,     D | L,                 // BA-BF
    U | R,     U | L | R, D | L | R, U | D | R, L | R,     U | D | L | R,         // C0-C5
    U | D | R, U | D | R, U | R,     D | R,     U | L | R, D | L | R,             // C6-CB
    U | D | R, L | R,     U | D | L | R, U | L | R,                             // CC-CF
    U | L | R, D | L | R, D | L | R, U | R,     U | R,     D | R,     D | R,     // D0-D6
    U | D | L | R, U | D | L | R, U | L,     D | R,                             // D7-DA
};

// The ACS letter for a set of arms.
char ArmsToAcs(uint8_t arms) {
  switch (arms) {
    case U | D: return 'x';
    case L | R: return 'q';
    case D | R: return 'l';
    case D | L: return 'k';
    case U | R: return 'm';
    case U | L: return 'j';
    case U | D | R: return 't';
    case U | D | L: return 'u';
    case U | L | R: return 'v';
    case D | L | R: return 'w';
    default: return 'n';
  }
}

// ASCII look-alikes for the characters outside 0x20-0x7E; lines are
// handled by their arms.
constexpr char kAsciiLow[33] = " oo******oomfdd*><|!PS_|^v><L-^v";
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###+++++++++++++"
    "++++++++++++++++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..Vn2# ";

// Characters ncurses has a line-drawing stand-in for, besides the lines.
struct AcsChar {
  uint8_t ch;
  char acs;
};
constexpr AcsChar kAcsChars[] = {
    {0x04, '`'}, {0x07, '~'}, {0x10, '+'}, {0x11, ','}, {0x18, '-'}, {0x19, '.'},
    {0x1A, '+'}, {0x1B, ','}, {0x1E, '-'}, {0x1F, '.'}, {0x9C, '}'}, {0xB0, 'a'},
    {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'},
    {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'}, {0xFE, '0'},
};

}  // namespace

uint32_t Cp437ToUnicode(uint8_t ch) { return kUnicode[ch]; }

int Cp437FromUnicode(uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  for (int ch = 1; ch < 256; ++ch) {
    if (kUnicode[ch] == code_point) return ch;
  }
  return -1;
}

void AppendUtf8(std::string* text, uint32_t cp) {
  auto put = [text](uint32_t byte) { text->push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(const uint8_t* chars, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) AppendUtf8(&text, kUnicode[chars[i]]);
  return text;
}

std::string Utf8ToCp437(const char* text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    if (*p < 0x80) {
      out += char(*p++);
      continue;
    }
    const int extra = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : 0;
    uint32_t code = *p & (0x3F >> extra);
    int taken = 0;
    while (taken < extra && (p[1 + taken] & 0xC0) == 0x80) code = (code << 6) | (p[1 + taken++] & 0x3F);
    if (extra == 0 || taken < extra) {
      out += '?';
      ++p;
      continue;
    }
    p += 1 + extra;
    const int ch = Cp437FromUnicode(code);
    out += ch > 0 ? char(ch) : '?';
  }
  return out;
}

Cp437Substitute Cp437Fallback(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return {0, static_cast<char>(ch)};
  if (ch == 0x7F) return {0, '^'};
  if (ch >= 0xB3 && ch <= 0xDA) {
    uint8_t arms = kArms[ch - 0xB3];
    char ascii = arms == (U | D) ? '|' : arms == (L | R) ? '-' : '+';
    return {ArmsToAcs(arms), ascii};
  }
  char ascii = ch < 0x20 ? kAsciiLow[ch] : kAsciiHigh[ch - 0x80];
  for (const AcsChar& entry : kAcsChars) {
    if (entry.ch == ch) return {entry.acs, ascii};
  }
  return {0, ascii};
}

}  // namespace melo
