/*
 * Turns ticks into displayed text and back, as measure:beat:tick and as SMPTE time code.
 * SelectTimeFormat picks the notation and, for SMPTE, the frame rate; FormatTime then writes a
 * tick through the tempo and meter maps. ParseTime returns a measure, beat and tick for either
 * notation, and MbtToTime makes a tick of it. Format, frame rate, SMPTE offset and time base are
 * shared by all tests, so the fixture sets them at the start and restores them at the end. The
 * parameterized tests at the end send many ticks through both directions over crowded maps.
 */
#include "song/timefmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "song/stream.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "support/error_capture.h"

namespace melo {
namespace {

using testing::ErrorCapture;

// The defaults make the numbers easy: tempo 120 at base 120 is 240 ticks a second, 8 ticks a frame
// at 30 frames, and 480 ticks to a 4/4 measure.
class TimeFormatTest : public ::testing::Test {
 protected:
  // The time base is stored before the maps are built, since the meter map takes its lengths from
  // it. The offset is a count of frames, so it is set after the frame rate.
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    // The maps of an earlier test belong to a heap that is gone.
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(StoreTimeBase(120));
    ASSERT_TRUE(SetFrameRate(30));
    SetSmpteOffset(0);
    ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
    ASSERT_TRUE(InitTempoMap(g_tempo, 120, false));
  }
  // Selecting measure:beat:tick leaves the frame rate alone, so the rate is restored in a step of
  // its own, and the offset after it, because a change of rate converts the offset.
  void TearDown() override {
    SelectTimeFormat(kFormatMbt);
    SetFrameRate(30);
    SetSmpteOffset(0);
    FreeTempoMap(g_tempo);
    FreeMeterMap(g_meter);
    StoreTimeBase(kInitialTimebase);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }

  // Copies the text into a string, since the next FormatTime call in the same format overwrites
  // the buffer it returned.
  std::string Format(uint32_t t) { return FormatTime(g_tempo, g_meter, t); }
  // Even time code is parsed to a measure, beat and tick, so both notations need the meter map to
  // get back to a tick.
  uint32_t ParseTicks(const char* text) { return MbtToTime(g_meter, ParseTime(g_tempo, g_meter, text)); }

  ErrorCapture errors_;
};

// The text serves only as a label for a failure. All three parts are checked even if the first is
// wrong.
void ExpectMbt(const MeasureBeatTick& m, uint32_t measure, uint32_t beat, uint32_t tick, const char* text) {
  EXPECT_EQ(m.measure, measure) << '"' << text << '"';
  EXPECT_EQ(m.beat, beat) << '"' << text << '"';
  EXPECT_EQ(m.tick, tick) << '"' << text << '"';
}

// Drop frame reports 30 frames a second like the plain format; only the flag tells the two apart.
TEST_F(TimeFormatTest, EachSmpteFormatSetsItsFrameRate) {
  struct Case {
    int format;
    uint32_t per_second;
    bool drop_frame;
  };
  const Case cases[] = {
      {kFormatSmpte24, 24, false},
      {kFormatSmpte25, 25, false},
      {kFormatSmpte30Drop, 30, true},
      {kFormatSmpte30, 30, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SelectTimeFormat(c.format));
    EXPECT_EQ(CurrentTimeFormat(), c.format);
    EXPECT_EQ(CurrentFrameRate().per_second, c.per_second) << c.format;
    EXPECT_EQ(CurrentFrameRate().drop_frame, c.drop_frame) << c.format;
  }
}

TEST_F(TimeFormatTest, MeasureBeatTickLeavesTheFrameRateAsItIs) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  EXPECT_EQ(CurrentTimeFormat(), kFormatMbt);
  EXPECT_EQ(FrameRateCode(), 25);
}

TEST_F(TimeFormatTest, UnknownFormatIsAnInternalErrorAndChangesNothing) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30Drop));
  // 29 is the code of the drop-frame rate, not the number of a format, so it must be refused too.
  for (int format : {-1, 5, 29, 1000}) {
    EXPECT_FALSE(SelectTimeFormat(format)) << format;
    EXPECT_EQ(CurrentTimeFormat(), kFormatSmpte30Drop);
    EXPECT_EQ(FrameRateCode(), 29);
    ASSERT_EQ(errors_.errors().size(), 1u) << format;
    EXPECT_EQ(errors_.errors()[0].kind, "INTERNAL ERROR");
    EXPECT_EQ(errors_.errors()[0].line1, "Unknown time format");
    EXPECT_EQ(errors_.errors()[0].module, "meter");
    // Cleared in each round, so that the next one again finds exactly one error and the teardown
    // finds none.
    errors_.clear();
  }
}

// Measure and beat count from 1, the tick from 0: 1439 is 2 * 480 + 3 * 120 + 119, shown as
// 3:04:119. A measure of six digits widens the text instead of being cut.
TEST_F(TimeFormatTest, MeasureBeatTickRightAlignsTheMeasureInFiveColumns) {
  const struct {
    uint32_t t;
    const char* text;
  } cases[] = {
      {0, "    1:01:000"},
      {480, "    2:01:000"},
      {599, "    2:01:119"},
      {1439, "    3:04:119"},
      {480u * 99998, "99999:01:000"},
      {480u * 99999 + 361, "100000:04:001"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.t), c.text) << c.t;
}

// Measures 3 and 4 have 3 * 120 = 360 ticks, so measure 5 starts at 960 + 720 = 1680. The ticks on
// both sides of a change show which meter they belong to.
TEST_F(TimeFormatTest, MeasureBeatTickFollowsMeterChanges) {
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 5, 6, 3));
  EXPECT_EQ(Format(959), "    2:04:119");
  EXPECT_EQ(Format(960), "    3:01:000");
  EXPECT_EQ(Format(960 + 360), "    4:01:000");
  // 6/8: 60 ticks per beat, 360 per measure, from tick 1680.
  EXPECT_EQ(Format(1680 + 359), "    5:06:059");
  EXPECT_EQ(Format(1680 + 360), "    6:01:000");
}

TEST_F(TimeFormatTest, AtLargeTimeBasesTheTickTakesTheDigitsItNeeds) {
  ASSERT_TRUE(StoreTimeBase(960));
  // The map was built at base 120 and needs its lengths worked out again after the base is stored
  // directly.
  RecomputeMeterMap(g_meter);
  EXPECT_EQ(Format(959), "    1:01:959");
  EXPECT_EQ(Format(3840), "    2:01:000");
  // Whole-note beats from measure 3: 3840 ticks a beat.
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 2, 0));
  // Three digits are the least the tick gets, not the most: 3839 takes four, and the parser must
  // read them all.
  EXPECT_EQ(Format(7680 + 3839), "    3:01:3839");
  EXPECT_EQ(ParseTicks("3:1:3839"), 7680u + 3839);
  EXPECT_EQ(ParseTicks("3:2:0"), 7680u + 3840);
}

// At 24 frames a frame is 10 ticks, so tick 230 is frame 23; at 25 it is 9.6 ticks, so tick 96 is
// frame 10. Hours run on past 24, as the 26-hour case shows.
TEST_F(TimeFormatTest, SmpteFormatsPrintTimeCodeAfterABlank) {
  // Tempo 120 at time base 120: 240 ticks a second.
  const struct {
    int format;
    uint32_t t;
    const char* text;
  } cases[] = {
      {kFormatSmpte30, 0, " 00:00:00:00"},        {kFormatSmpte30, 480, " 00:00:02:00"},
      {kFormatSmpte30, 488, " 00:00:02:01"},      {kFormatSmpte24, 480, " 00:00:02:00"},
      {kFormatSmpte24, 230, " 00:00:00:23"},      {kFormatSmpte25, 96, " 00:00:00:10"},
      {kFormatSmpte30, 240u * 3723, " 01:02:03:00"}, {kFormatSmpte25, 240u * 3600 * 26, " 26:00:00:00"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SelectTimeFormat(c.format));
    EXPECT_EQ(Format(c.t), c.text) << "format " << c.format << " tick " << c.t;
  }
}

// Labels 00 and 01 are left out at the start of a minute, except every tenth. Ten minutes
// therefore hold 10 * 1800 - 9 * 2 = 17,982 real frames, and the next one is labelled 00:10:00:00.
TEST_F(TimeFormatTest, DropFrameTimeCodeSkipsTheFirstTwoLabelsOfAMinute) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30Drop));
  // Eight ticks a frame: real frames 1,799, 1,800 and 17,982.
  const struct {
    uint32_t t;
    const char* text;
  } cases[] = {
      {8u * 1799, " 00:00:59:29"},
      {8u * 1800, " 00:01:00:02"},
      {8u * 17982, " 00:10:00:00"},
      {8u * 17981, " 00:09:59:29"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.t), c.text) << c.t;
    EXPECT_EQ(ParseTicks(c.text), c.t) << c.text;
  }
}

TEST_F(TimeFormatTest, SmpteOffsetIsTheTimeCodeOfTickZero) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  // One hour at 30 frames a second: 3600 * 30.
  SetSmpteOffset(108000);
  EXPECT_EQ(Format(0), " 01:00:00:00");
  EXPECT_EQ(Format(480), " 01:00:02:00");
  EXPECT_EQ(ParseTicks(" 01:00:02:00"), 480u);
  // Before the offset the song has not begun: the time is its start.
  for (const char* text : {" 00:59:59:29", " 00:30:00:00", "0", "", "1"}) {
    ExpectMbt(ParseTime(g_tempo, g_meter, text), 1, 1, 0, text);
  }
}

// A returned pointer stays valid, but its text lasts only until the next call in the same format.
// Texts of two different formats can be held side by side.
TEST_F(TimeFormatTest, EachFormatHasItsOwnBuffer) {
  const char* mbt = FormatTime(g_tempo, g_meter, 0);
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  const char* smpte = FormatTime(g_tempo, g_meter, 480);
  EXPECT_NE(mbt, smpte);
  EXPECT_STREQ(mbt, "    1:01:000");
  EXPECT_STREQ(smpte, " 00:00:02:00");
  ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  const char* again = FormatTime(g_tempo, g_meter, 480);
  EXPECT_EQ(again, mbt);
  EXPECT_STREQ(mbt, "    2:01:000");
  EXPECT_STREQ(smpte, " 00:00:02:00");
}

// 4,294,967,295 is 6 * 715,827,882 + 3, which is tick 3 of measure 715,827,883. A measure of nine
// digits must not push the beat or tick out of the text.
TEST_F(TimeFormatTest, TheLargestMeasureKeepsItsBeatAndTick) {
  // One thirty-second note per measure at time base 48: 6 ticks a measure.
  ASSERT_TRUE(StoreTimeBase(48));
  FreeMeterMap(g_meter);
  ASSERT_TRUE(InitMeterMap(g_meter, 1, 5, false));
  EXPECT_EQ(Format(0xFFFFFFFFu), "715827883:01:003");
}

TEST_F(TimeFormatTest, FormatTimeToWritesIntoTheCallersBuffer) {
  char out[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, 599, out);
  EXPECT_STREQ(out, "    2:01:119");
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte24));
  FormatTimeTo(g_tempo, g_meter, 480, out);
  EXPECT_STREQ(out, " 00:00:02:00");
}

// One character that is not a digit separates two parts, and blanks before a number are skipped,
// so "3  2" still has beat 2. Parsing stops at the first empty part: "7::4" never reaches the 4.
// Measure and beat below 1 are raised to 1, which also covers "-4", and whatever follows the third
// number is ignored.
TEST_F(TimeFormatTest, MeasureBeatTickParsingFillsMissingPartsWithTheStart) {
  const struct {
    const char* text;
    uint32_t measure, beat, tick;
  } cases[] = {
      {"5", 5, 1, 0},
      {"5.3", 5, 3, 0},
      {"0:0:5", 1, 1, 5},
      {"", 1, 1, 0},
      {"    2:01:119", 2, 1, 119},
      {"12/3-45", 12, 3, 45},
      {"7:", 7, 1, 0},
      {"7::4", 7, 1, 0},
      {"3:2:", 3, 2, 0},
      {"3: 2: 9", 3, 2, 9},
      {"3 2 9", 3, 2, 9},
      {"3  2", 3, 2, 0},
      {"x", 1, 1, 0},
      {"2:3:4:5 rest", 2, 3, 4},
      {"+4", 4, 1, 0},
      {"-4", 1, 1, 0},
      {"\t 8", 8, 1, 0},
  };
  for (const auto& c : cases) ExpectMbt(ParseTime(g_tempo, g_meter, c.text), c.measure, c.beat, c.tick, c.text);
  ExpectMbt(ParseTime(g_tempo, g_meter, nullptr), 1, 1, 0, "(null)");
}

// 4294967296 is one too large and becomes 4294967295. The tick 7 after the oversized beat is still
// read, so the digits beyond the limit are consumed rather than left for the next part.
TEST_F(TimeFormatTest, NumbersTooLargeForThirtyTwoBitsSaturate) {
  ExpectMbt(ParseTime(g_tempo, g_meter, "4294967295:1:0"), 4294967295u, 1, 0, "max");
  ExpectMbt(ParseTime(g_tempo, g_meter, "4294967296:99999999999999999999:7"), 4294967295u, 4294967295u, 7, "over");
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  // Far beyond any song: the latest time there is, not a wrapped early one.
  EXPECT_GT(ParseTicks("99999999999:00:00:00"), ParseTicks("10:00:00:00"));
}

// Parts are read from the hours down: "1:2" is 1 h 2 min, 3720 seconds. A frame number above the
// rate carries over, so 45 frames are 1.5 seconds, 360 ticks. A fifth part is ignored, and a
// number ends at the first character that is not a digit.
TEST_F(TimeFormatTest, SmpteParsingFillsMissingPartsWithZero) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  const struct {
    const char* text;
    uint32_t t;
  } cases[] = {
      {"00:00:02:00", 480},   {" 00:00:02:01", 488}, {"0:0:2", 480},        {"0.0.1.15", 360},
      {"1:2", 240u * 3720},   {"0:1", 240u * 60},    {"0:0:1:5:99", 280},   {"0:0:0:45", 360},
      {"", 0},                {"junk", 0},           {"0:0:2x", 480},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTicks(c.text), c.t) << '"' << c.text << '"';
}

TEST_F(TimeFormatTest, ParsingNeverReadsPastTheEndOfTheText) {
  // Every prefix in a block of exactly its size, so that a read beyond the
  // terminator is caught by the address sanitizer.
  const std::string full = "12:34:56:78";
  for (int format : {kFormatMbt, kFormatSmpte25}) {
    ASSERT_TRUE(SelectTimeFormat(format));
    for (size_t n = 0; n <= full.size(); ++n) {
      std::unique_ptr<char[]> text(new char[n + 1]);
      std::memcpy(text.get(), full.data(), n);
      text[n] = '\0';
      const MeasureBeatTick m = ParseTime(g_tempo, g_meter, text.get());
      // Holds for every prefix, among them the empty text and those that end in a separator.
      EXPECT_GE(m.measure, 1u) << text.get();
      EXPECT_GE(m.beat, 1u) << text.get();
    }
  }
}

// 480 ticks at 240 a second are 2 seconds, and the next 480 at 120 a second are 4, so tick 960 is
// at 6 seconds whatever the rate. The 30-frame format comes twice to check the way back as well.
TEST_F(TimeFormatTest, ChangingTheFrameRateKeepsTempoChangesInStep) {
  // Two seconds at 120, then four at 60.
  ASSERT_TRUE(AddTempoChange(g_tempo, 480, 60, false));
  for (int format : {kFormatSmpte30, kFormatSmpte25, kFormatSmpte24, kFormatSmpte30}) {
    ASSERT_TRUE(SelectTimeFormat(format));
    EXPECT_EQ(Format(960), " 00:00:06:00") << format;
    EXPECT_EQ(ParseTicks(" 00:00:06:00"), 960u) << format;
  }
}

// The offset keeps its time code and not its frame count, so the count changes with each rate: the
// hour alone is 108000 frames at 30 but 90000 at 25. Drop frame leaves out 2 labels in 54 minutes
// of the full hour and in 27 of the next 30, which is 108 + 54 frames fewer.
TEST_F(TimeFormatTest, ChangingTheFrameRateKeepsTheOffsetsTimeCode) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  SetSmpteOffset(108000 + 1800 * 30 + 30 * 15);  // 01:30:15:00
  const struct {
    int format;
    uint32_t offset;
  } cases[] = {
      {kFormatSmpte25, 90000 + 1500 * 30 + 25 * 15},
      {kFormatSmpte24, 86400 + 1440 * 30 + 24 * 15},
      {kFormatSmpte30Drop, 108000 + 1800 * 30 + 30 * 15 - 108 - 54},
      {kFormatSmpte30, 108000 + 1800 * 30 + 30 * 15},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SelectTimeFormat(c.format));
    EXPECT_EQ(SmpteOffset(), c.offset) << c.format;
    EXPECT_EQ(Format(0), " 01:30:15:00") << c.format;
  }
  ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  EXPECT_EQ(SmpteOffset(), cases[3].offset);
}

// Many meters and tempos at time bases 192 and 960, with an offset that is
// not a whole hour: every time shown reads back as the time it names.
class TimeFormatRoundTripTest : public TimeFormatTest, public ::testing::WithParamInterface<int> {
 protected:
  // The inherited setup builds its maps at base 120, so they are freed and built again once the
  // base of the parameter is stored.
  void SetUp() override {
    TimeFormatTest::SetUp();
    ASSERT_TRUE(StoreTimeBase(GetParam()));
    FreeMeterMap(g_meter);
    FreeTempoMap(g_tempo);
    ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
    ASSERT_TRUE(InitTempoMap(g_tempo, 120, false));
    // The unit is again a power of two: {14, 5, 4} is 5/16 from measure 14, and {40, 3, 0} has
    // whole-note beats, which at base 960 need four-digit ticks.
    const struct {
      uint32_t measure;
      int beats, unit;
    } meters[] = {{5, 3, 2}, {9, 6, 3}, {14, 5, 4}, {20, 2, 1}, {26, 4, 2}, {40, 3, 0}, {44, 2, 2}, {300, 7, 3}};
    for (const auto& m : meters) ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, m.measure, m.beats, m.unit));
    // The range is wide on purpose of coverage: tempo 8 at base 192 gives 25.6 ticks a second,
    // fewer than 30 frames, while 250 at base 960 gives 4000.
    const struct {
      uint32_t tick;
      int tempo;
    } tempos[] = {{1000, 87}, {7001, 250}, {20000, 8}, {33333, 133}, {100000, 61}, {1500000, 199}};
    for (const auto& t : tempos) ASSERT_TRUE(AddTempoChange(g_tempo, t.tick, t.tempo, false));
  }

  // Times near every meter change, tempo change and time-code minute, and a
  // seeded sample over the first few hours.
  std::vector<uint32_t> Times() {
    std::vector<uint32_t> anchors = {0};
    for (int i = 0; i < g_meter.count; ++i) anchors.push_back(MeterEntries(g_meter)[i].start_time);
    for (int i = 0; i < g_tempo.count; ++i) anchors.push_back(TempoEntries(g_tempo)[i].start_tick);
    // Tick 0 carries the offset's time code, so the minutes are counted from there. With an offset
    // in minute 59 the number runs up to 99.
    const SmpteTime start = FramesToSmpte(SmpteOffset());
    for (uint32_t k = 1; k <= 40; ++k) {
      const SmpteTime minute{start.hours, start.minutes + k, 0, 0};
      anchors.push_back(FrameToTick(g_tempo, SmpteToFrames(minute, false)));
    }
    std::vector<uint32_t> times;
    for (uint32_t a : anchors) {
      // Times are unsigned, so an anchor below 300 starts at 0; subtracting would wrap to a huge
      // value and skip the window.
      for (uint32_t t = a < 300 ? 0 : a - 300; t <= a + 300; ++t) times.push_back(t);
    }
    // The fixed seed repeats the same sample on each run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // Four hours at tempo 120, which is base * 2 ticks a second, limited to kMaxTick.
    std::uniform_int_distribution<uint32_t> anywhere(0, std::min(uint32_t(GetParam()) * 2 * 3600 * 4, kMaxTick));
    for (int i = 0; i < 20000; ++i) times.push_back(anywhere(random));
    return times;
  }
};

// This notation names each tick, so the result must be the very tick that was formatted. ASSERT
// stops at the first mismatch instead of reporting thousands.
TEST_P(TimeFormatRoundTripTest, MeasureBeatTickReadsBackAsTheSameTick) {
  ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  for (uint32_t t : Times()) {
    const std::string text = Format(t);
    ASSERT_EQ(ParseTicks(text.c_str()), t) << '"' << text << '"';
  }
}

// Time code names a frame and not a tick, so a tick inside a frame cannot come back as itself. The
// expected value is the tick that the frame of t converts to.
TEST_P(TimeFormatRoundTripTest, SmpteReadsBackAsTheTickOfItsFrame) {
  for (int format : {kFormatSmpte24, kFormatSmpte25, kFormatSmpte30Drop, kFormatSmpte30}) {
    ASSERT_TRUE(SelectTimeFormat(format));
    // Set after the format, because selecting one converts the offset to the new rate, and before
    // Times, which places its minutes by the offset.
    SetSmpteOffset(SmpteToFrames(SmpteTime{0, 59, 30, 17}, false));
    for (uint32_t t : Times()) {
      const std::string text = Format(t);
      ASSERT_EQ(ParseTicks(text.c_str()), FrameToTick(g_tempo, TickToFrame(g_tempo, t)))
          << "format " << format << " tick " << t << " \"" << text << '"';
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TimeBases, TimeFormatRoundTripTest, ::testing::Values(192, 960));

}  // namespace
}  // namespace melo
