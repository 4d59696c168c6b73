#include "song/pitch.h"

#include <gtest/gtest.h>

#include <string>

#include "song/redraw.h"
#include "support/song_recorders.h"

namespace melo {
namespace {

using testing::RedrawRecorder;

class PitchTest : public ::testing::Test {
 protected:
  void TearDown() override { SetKeySignature(0); }
};

using KeySignatureTest = PitchTest;

TEST_F(KeySignatureTest, StartsAtCWithSharps) {
  EXPECT_EQ(KeySignature(), 0);
  EXPECT_FALSE(KeySignatureUsesFlats());
}

TEST_F(KeySignatureTest, FlatTonicsAreDbEbFGbAbAndBb) {
  for (int tonic = 0; tonic <= 12; ++tonic) {
    const bool flats = tonic == 1 || tonic == 3 || tonic == 5 || tonic == 6 || tonic == 8 || tonic == 10;
    ASSERT_TRUE(SetKeySignature(tonic));
    EXPECT_EQ(KeySignature(), tonic);
    EXPECT_EQ(KeySignatureUsesFlats(), flats) << "tonic " << tonic;
  }
}

TEST_F(KeySignatureTest, SettingATonicRequestsTheKeyRedraw) {
  RedrawRecorder redraws;
  ASSERT_TRUE(SetKeySignature(5));
  EXPECT_EQ(redraws.bits(), kRedrawKey);
}

TEST_F(KeySignatureTest, TonicsOutsideZeroToTwelveChangeNothing) {
  ASSERT_TRUE(SetKeySignature(3));
  RedrawRecorder redraws;
  for (int tonic : {13, -1, 100, -100}) {
    EXPECT_FALSE(SetKeySignature(tonic)) << tonic;
    EXPECT_EQ(KeySignature(), 3);
    EXPECT_TRUE(KeySignatureUsesFlats());
  }
  EXPECT_EQ(redraws.bits(), 0);
}

TEST_F(KeySignatureTest, TonicNamesAreTheTwelveSpelledKeys) {
  const char* const expected[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(kTonicNames[i], expected[i]);
}

struct ToTextCase {
  int pitch;
  int tonic;
  const char* text;
};

TEST_F(PitchTest, PitchToTextSpellsByTheKeySignature) {
  const ToTextCase cases[] = {
      {61, 2, "C#5"},  {61, 5, "Db5"},  {60, 0, "C 5"},  {60, 5, "C 5"},  {0, 0, "C 0"},
      {1, 1, "Db0"},   {1, 12, "C#0"},  {58, 10, "Bb4"}, {58, 9, "A#4"},  {66, 6, "Gb5"},
      {66, 11, "F#5"}, {119, 0, "B 9"}, {68, 8, "Ab5"},  {63, 3, "Eb5"},  {63, 4, "D#5"},
  };
  for (const ToTextCase& c : cases) {
    ASSERT_TRUE(SetKeySignature(c.tonic));
    EXPECT_STREQ(PitchToText(c.pitch), c.text) << "pitch " << c.pitch << " tonic " << c.tonic;
  }
}

TEST_F(PitchTest, TopOctaveShowsTheRomanTen) {
  const ToTextCase cases[] = {
      {120, 0, "C X"}, {121, 0, "C#X"}, {121, 1, "DbX"}, {126, 6, "GbX"}, {127, 0, "G X"},
  };
  for (const ToTextCase& c : cases) {
    ASSERT_TRUE(SetKeySignature(c.tonic));
    EXPECT_STREQ(PitchToText(c.pitch), c.text) << "pitch " << c.pitch;
  }
}

TEST_F(PitchTest, AnyOctaveValueNamesItsPitchClass) {
  const ToTextCase cases[] = {
      {128, 0, "C ?"}, {134, 0, "F#?"}, {134, 6, "Gb?"}, {129, 3, "Db?"}, {139, 0, "B ?"}, {137, 0, "A ?"},
  };
  for (const ToTextCase& c : cases) {
    ASSERT_TRUE(SetKeySignature(c.tonic));
    EXPECT_STREQ(PitchToText(c.pitch), c.text) << "pitch " << c.pitch;
  }
}

TEST_F(PitchTest, ValuesThatAreNoPitchShowQuestionMarks) {
  for (int v : {-1, -128, 140, 200, 255, 256, 1000}) EXPECT_STREQ(PitchToText(v), "???") << v;
}

TEST_F(PitchTest, PitchToTextToWritesIntoTheCallersBuffer) {
  char a[4], b[4];
  PitchToTextTo(60, a);
  PitchToTextTo(61, b);
  EXPECT_STREQ(a, "C 5");
  EXPECT_STREQ(b, "C#5");
}

TEST_F(PitchTest, PitchToTextReusesOneBuffer) {
  const char* first = PitchToText(60);
  const char* second = PitchToText(62);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "D 5");
}

struct ParseCase {
  const char* text;
  bool wildcard;
  int pitch;
};

TEST_F(PitchTest, TextToPitchReadsNamesInEitherCase) {
  const ParseCase cases[] = {
      {"C5", false, 60},     {"C 5", false, 60},    {"c5", false, 60},   {"c#4", false, 49},
      {"Bb4", false, 58},    {"BB4", false, 58},    {"bb4", false, 58},  {"Cb5", false, 59},
      {"B#4", false, 60},    {"  D 3", false, 38},  {"G9", false, 115},  {"C0", false, 0},
      {"E#2", false, 29},    {"Fb2", false, 28},    {"A4tail", false, 57}, {"F#?", true, 134},
      {"f#?", true, 134},    {"Gb?", true, 134},    {"C ?", true, 128},  {"Cb?", true, 139},
      {"B#?", true, 128},    {"C5", true, 60},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(TextToPitch(c.text, c.wildcard), c.pitch) << '"' << c.text << '"';
}

TEST_F(PitchTest, TextToPitchRefusesWhatIsNoPitch) {
  const ParseCase cases[] = {
      {"H4", false, -1}, {"C", false, -1},   {"Cx", false, -1},   {"", false, -1},   {"   ", false, -1},
      {"C?", false, -1}, {"F#?", false, -1}, {"C#", false, -1},   {"Cb", false, -1}, {"C  5", false, -1},
      {"C# 5", false, -1}, {"#5", false, -1}, {"5", false, -1},   {"Cx", true, -1},  {"C-1", false, -1},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(TextToPitch(c.text, c.wildcard), c.pitch) << '"' << c.text << '"';
  EXPECT_EQ(TextToPitch(nullptr, true), -1);
}

TEST_F(PitchTest, TextToPitchKeepsResultsInsideTheKeyRange) {
  const ParseCase cases[] = {
      {"Cb0", false, -1}, {"B#9", false, 120}, {"CX", false, 120}, {"C X", false, 120},
      {"GX", false, 127}, {"G X", false, 127}, {"G#X", false, -1}, {"AX", false, -1},
      {"BbX", false, -1}, {"CbX", false, 119}, {"C#X", false, 121},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(TextToPitch(c.text, c.wildcard), c.pitch) << '"' << c.text << '"';
}

TEST_F(PitchTest, EveryPitchReadsBackInEveryKey) {
  for (int tonic = 0; tonic <= 12; ++tonic) {
    ASSERT_TRUE(SetKeySignature(tonic));
    for (int p = 0; p <= 127; ++p) {
      const std::string text = PitchToText(p);
      EXPECT_EQ(TextToPitch(text.c_str(), false), p) << '"' << text << "\" tonic " << tonic;
    }
    for (int p = kAnyOctave; p < kAnyOctave + 12; ++p) {
      const std::string text = PitchToText(p);
      EXPECT_EQ(TextToPitch(text.c_str(), true), p) << '"' << text << "\" tonic " << tonic;
    }
  }
}

}  // namespace
}  // namespace melo
