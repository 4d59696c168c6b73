/*
 * Checks how CP437 bytes become Unicode, UTF-8 or plainer substitutes for a terminal, and how
 * nanoseconds become BIOS clock ticks. The character tests compare tables of chosen bytes, then
 * sweep the whole byte range for what must hold everywhere. The clock tests replace the time
 * source with a variable they set by hand, so the expected tick counts are exact. That source is
 * global and has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace melo {
namespace {

TEST(Cp437, MapsLinesShadesArrowsAndLettersToUnicode) {
  const struct {
    uint8_t ch;
    uint32_t code_point;
  } cases[] = {
      {'A', 'A'},     {0x00, 0x20},   {0x18, 0x2191}, {0x1A, 0x2192}, {0x1E, 0x25B2},
      {0x7F, 0x2302}, {0x81, 0x00FC}, {0xB0, 0x2591}, {0xB2, 0x2593}, {0xB3, 0x2502},
      {0xC3, 0x251C}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518},
      {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFB, 0x221A}, {0xFE, 0x25A0},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.code_point) << int(c.ch);
}

TEST(Cp437, EveryCharacterComesBackFromItsCodePoint) {
  // Starts at 1 because byte 0 maps to a space, which comes back as 0x20.
  for (int ch = 1; ch < 256; ++ch) EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(ch)), ch) << ch;
  EXPECT_EQ(Cp437FromUnicode(0x4E00), -1);
}

TEST(Cp437, EncodesUtf8) {
  const uint8_t text[] = {'a', 0xC4, 0xB0};
  EXPECT_EQ(Cp437ToUtf8(text, 3), "a\u2500\u2591");
}

// `acs` is the letter of the VT100 line-drawing set, 0 where it has none. Double lines share the
// letters of single ones: C4 and CD both give 'q'.
TEST(Cp437, FallsBackToLineDrawingAndAscii) {
  const struct {
    uint8_t ch;
    char acs;
    char ascii;
  } cases[] = {
      {'x', 0, 'x'},     {0xC4, 'q', '-'}, {0xCD, 'q', '-'}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'},
      {0xDA, 'l', '+'},  {0xC9, 'l', '+'}, {0xBF, 'k', '+'}, {0xC0, 'm', '+'}, {0xBC, 'j', '+'},
      {0xC3, 't', '+'},  {0xB9, 'u', '+'}, {0xC1, 'v', '+'}, {0xD1, 'w', '+'}, {0xCE, 'n', '+'},
      {0xB1, 'a', '#'},  {0xDB, '0', '#'}, {0x18, '-', '^'}, {0x19, '.', 'v'}, {0x1A, '+', '>'},
      {0x1B, ',', '<'},  {0x82, 0, 'e'},   {0x00, 0, ' '},
  };
  for (const auto& c : cases) {
    Cp437Substitute s = Cp437Fallback(c.ch);
    EXPECT_EQ(s.acs, c.acs) << int(c.ch);
    EXPECT_EQ(s.ascii, c.ascii) << int(c.ch);
  }
  // Whatever the byte, the last resort must be printable ASCII, never a control code that could
  // upset the terminal.
  for (int ch = 0; ch < 256; ++ch) {
    char ascii = Cp437Fallback(static_cast<uint8_t>(ch)).ascii;
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << ch;
  }
}

uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

TEST(BiosClock, CountsEighteenPointTwoTicksPerSecondFromTheSource) {
  SetClockSource(FakeNow);
  g_now = 0;
  EXPECT_EQ(BiosTicks(), 0u);
  g_now = 1000000000;  // 1 s
  // 18.2 ticks, with the fraction cut off.
  EXPECT_EQ(BiosTicks(), 18u);
  g_now = 3600ull * 1000000000;  // an hour: 65543 ticks
  EXPECT_EQ(BiosTicks(), 65543u);
  g_now = 86400ull * 1000000000;  // a day, whose product passes 64 bits
  EXPECT_EQ(NanosecondsToTicks(g_now), 1573042u);
  // Back to the default source; the reading must then no longer be the day left in g_now.
  SetClockSource(nullptr);
  EXPECT_NE(ClockNanoseconds(), g_now);
}

TEST(BiosClock, TheTimeOfNTicksReachesExactlyNTicks) {
  for (uint64_t ticks : {1ull, 2ull, 18ull, 36ull, 1000ull, 1573042ull}) {
    // Has to round up: a tick lasts about 54.9 ms, not a whole number of nanoseconds, and a time
    // rounded down would still count as the tick before. One nanosecond less must do just that.
    uint64_t ns = TicksToNanoseconds(ticks);
    EXPECT_EQ(NanosecondsToTicks(ns), ticks);
    EXPECT_EQ(NanosecondsToTicks(ns - 1), ticks - 1);
  }
}

}  // namespace
}  // namespace melo
