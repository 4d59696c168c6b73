#include "song/meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "song/redraw.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/song_recorders.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

constexpr uint32_t kMaxTime = std::numeric_limits<uint32_t>::max();

std::string Text(const MeasureBeatTick& m) {
  return std::to_string(m.measure) + ":" + std::to_string(m.beat) + ":" + std::to_string(m.tick);
}

struct Change {
  uint32_t measure;
  int beats;
  int unit;
};

class MeterMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    ASSERT_TRUE(StoreTimeBase(120));
    g_song.settings.now = 0;
    // The block of an earlier test belongs to a heap that is gone.
    map_ = MeterMap{};
    ASSERT_TRUE(InitMeterMap(map_, 4, 2, false));
  }
  void TearDown() override {
    FreeMeterMap(map_);
    StoreTimeBase(120);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }
  // 4/4 from measure 1, then the given changes.
  void Build(const std::vector<Change>& changes) {
    for (const Change& c : changes) ASSERT_TRUE(AddMeterChangeAtMeasure(map_, c.measure, c.beats, c.unit));
  }
  const MeterEntry& Entry(int i) const { return MeterEntries(map_)[i]; }
  std::vector<std::string> TakeErrors() {
    auto m = errors_.messages();
    errors_.clear();
    return m;
  }

  MeterMap map_;
  ErrorCapture errors_;
};

TEST_F(MeterMapTest, InitialisedMapHasOneEntryAtMeasureOneTickZero) {
  ASSERT_EQ(map_.count, 1);
  EXPECT_EQ(Entry(0).measure, 1);
  EXPECT_EQ(Entry(0).start_time, 0u);
  EXPECT_EQ(Entry(0).beats, 4);
  EXPECT_EQ(Entry(0).unit, 2);
  EXPECT_EQ(Entry(0).ticks_per_beat, 120);
  EXPECT_EQ(Entry(0).ticks_per_measure, 480u);
}

TEST_F(MeterMapTest, TimesInFourFourReadAsMeasureBeatTick) {
  const struct {
    uint32_t t;
    MeasureBeatTick mbt;
  } cases[] = {
      {0, {1, 1, 0}},   {119, {1, 1, 119}}, {120, {1, 2, 0}},   {479, {1, 4, 119}},
      {480, {2, 1, 0}}, {599, {2, 1, 119}}, {4800, {11, 1, 0}}, {4801, {11, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(TimeToMbt(map_, c.t)), Text(c.mbt)) << c.t;
    EXPECT_EQ(MbtToTime(map_, c.mbt), c.t) << Text(c.mbt);
  }
}

TEST_F(MeterMapTest, ThreeFourAtMeasureThreeStartsAfterTwoMeasuresOfFourFour) {
  Build({{3, 3, 2}});
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).start_time, 960u);
  EXPECT_EQ(Text(TimeToMbt(map_, 959)), "2:4:119");
  EXPECT_EQ(Text(TimeToMbt(map_, 960)), "3:1:0");
  EXPECT_EQ(Text(TimeToMbt(map_, 960 + 360)), "4:1:0");
  EXPECT_EQ(MbtToTime(map_, {4, 1, 0}), 1320u);
  EXPECT_EQ(BeatsPerMeasureAt(map_, 959), 4);
  EXPECT_EQ(BeatsPerMeasureAt(map_, 960), 3);
}

TEST_F(MeterMapTest, BeatAndMeasureLengthsFollowTheMeterAndTheTimeBase) {
  const struct {
    int base, beats, unit;
    uint32_t per_beat, per_measure;
  } cases[] = {
      {120, 6, 3, 60, 360},    {120, 4, 2, 120, 480},     {120, 1, 0, 480, 480}, {48, 1, 5, 6, 6},
      {96, 7, 4, 24, 168},     {192, 3, 1, 384, 1152},    {192, 2, 0, 768, 1536},
      {192, 255, 0, 768, 195840},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(StoreTimeBase(c.base));
    MeterMap m;
    ASSERT_TRUE(InitMeterMap(m, c.beats, c.unit, false));
    EXPECT_EQ(TicksPerBeatAt(m, 0), c.per_beat) << c.base << " " << c.beats << "/" << c.unit;
    EXPECT_EQ(TicksPerMeasureAt(m, 0), c.per_measure) << c.base << " " << c.beats << "/" << c.unit;
    EXPECT_EQ(BeatUnitAt(m, 0), c.unit);
    FreeMeterMap(m);
  }
}

TEST_F(MeterMapTest, MeterValuesOutsideTheirRangeAreClampedByEveryOperation) {
  const struct {
    int beats, unit;
    int want_beats, want_unit;
  } cases[] = {{0, 2, 1, 2}, {4, 9, 4, 5}, {-3, -1, 1, 0}, {300, 6, 255, 5}};
  for (const auto& c : cases) {
    MeterMap m;
    ASSERT_TRUE(InitMeterMap(m, c.beats, c.unit, false));
    EXPECT_EQ(BeatsPerMeasureAt(m, 0), c.want_beats) << "init " << c.beats;
    EXPECT_EQ(BeatUnitAt(m, 0), c.want_unit) << "init " << c.unit;

    SetMeterAtTime(m, 0, 4, 2, false);
    SetMeterAtTime(m, 0, c.beats, c.unit, false);
    EXPECT_EQ(BeatsPerMeasureAt(m, 0), c.want_beats) << "set " << c.beats;
    EXPECT_EQ(BeatUnitAt(m, 0), c.want_unit) << "set " << c.unit;

    ASSERT_TRUE(AddMeterChangeAtMeasure(m, 2, c.beats, c.unit));
    const uint32_t second = MbtToTime(m, {2, 1, 0});
    EXPECT_EQ(BeatsPerMeasureAt(m, second), c.want_beats) << "add at measure " << c.beats;
    EXPECT_EQ(BeatUnitAt(m, second), c.want_unit) << "add at measure " << c.unit;

    const uint32_t third = MbtToTime(m, {3, 1, 0});
    ASSERT_TRUE(AddMeterChangeAtTime(m, third, c.beats, c.unit, false));
    EXPECT_EQ(BeatsPerMeasureAt(m, third), c.want_beats) << "add at time " << c.beats;
    EXPECT_EQ(BeatUnitAt(m, third), c.want_unit) << "add at time " << c.unit;
    FreeMeterMap(m);
  }
}

TEST_F(MeterMapTest, TimesSurviveTheRoundTripThroughMeasureBeatTick) {
  Build({{3, 3, 2}, {5, 6, 3}, {7, 5, 4}, {9, 2, 0}, {12, 7, 4}, {13, 1, 5}, {20, 4, 2}});
  ASSERT_EQ(map_.count, 8);
  const uint32_t last = Entry(7).start_time + 2000;
  for (uint32_t t = 0; t <= last; ++t) {
    const MeasureBeatTick mbt = TimeToMbt(map_, t);
    ASSERT_EQ(MbtToTime(map_, mbt), t) << Text(mbt);
    ASSERT_GE(mbt.beat, 1u) << t;
    ASSERT_LE(mbt.beat, uint32_t(BeatsPerMeasureAt(map_, t))) << t;
    ASSERT_LT(mbt.tick, TicksPerBeatAt(map_, t)) << t;
  }
}

TEST_F(MeterMapTest, EntryLookupsFindTheLastEntryAtOrBefore) {
  // 4/4 at odd measures and 3/4 at even ones, up to measure 300.
  for (uint32_t m = 2; m <= 300; ++m) ASSERT_TRUE(AddMeterChangeAtMeasure(map_, m, m % 2 ? 4 : 3, 2));
  ASSERT_EQ(map_.count, 300);
  for (int i = 0; i < map_.count; ++i) {
    const MeterEntry& e = Entry(i);
    EXPECT_EQ(MeterEntryAtTime(map_, e.start_time), i);
    EXPECT_EQ(MeterEntryAtTime(map_, e.start_time + e.ticks_per_measure - 1), i);
    if (i > 0) {
      EXPECT_EQ(MeterEntryAtTime(map_, e.start_time - 1), i - 1);
    }
    EXPECT_EQ(MeterEntryAtMeasure(map_, e.measure), i);
  }
  EXPECT_EQ(MeterEntryAtTime(map_, kMaxTime), 299);
  EXPECT_EQ(MeterEntryAtMeasure(map_, 100000), 299);
  EXPECT_EQ(MeterEntryAtMeasure(map_, 0), 0);
}

TEST_F(MeterMapTest, MeasureStartsAndEndsFollowMeterChanges) {
  Build({{3, 3, 2}});
  const struct {
    uint32_t t, measure, start, end, next, previous;
  } cases[] = {
      {0, 1, 0, 479, 480, 0},          {1, 1, 0, 479, 480, 0},           {479, 1, 0, 479, 480, 0},
      {480, 2, 480, 959, 960, 0},      {959, 2, 480, 959, 960, 480},     {960, 3, 960, 1319, 1320, 480},
      {961, 3, 960, 1319, 1320, 960},  {1320, 4, 1320, 1679, 1680, 960},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeasureOf(map_, c.t), c.measure) << c.t;
    EXPECT_EQ(MeasureStart(map_, c.t), c.start) << c.t;
    EXPECT_EQ(MeasureEnd(map_, c.t), c.end) << c.t;
    EXPECT_EQ(NextMeasureStart(map_, c.t), c.next) << c.t;
    EXPECT_EQ(PreviousMeasureStart(map_, c.t), c.previous) << c.t;
  }
}

TEST_F(MeterMapTest, NextAndPreviousBeatStepAcrossMeasuresAndMeters) {
  Build({{3, 3, 2}, {4, 6, 3}});
  const struct {
    uint32_t t, next, previous;
  } cases[] = {
      {0, 120, 0},        // 1:1:0 has no beat before it
      {1, 120, 0},        // tick 1 goes back to its own beat
      {359, 360, 240},    //
      {360, 480, 240},    // the last beat of measure 1
      {479, 480, 360},    //
      {480, 600, 360},    // 2:1:0 goes back to 1:4:0
      {481, 600, 480},    //
      {840, 960, 720},    // the last beat of 4/4 leads into 3/4
      {960, 1080, 840},   // 3:1:0 in 3/4 goes back to 2:4:0 in 4/4
      {1200, 1320, 1080}, // the last beat of 3/4 leads into 6/8
      {1320, 1380, 1200}, // 4:1:0 in 6/8 goes back to 3:3:0 in 3/4
      {1379, 1380, 1320}, //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextBeat(map_, c.t), c.next) << c.t;
    EXPECT_EQ(PreviousBeat(map_, c.t), c.previous) << c.t;
  }
}

TEST_F(MeterMapTest, ChangeAddedInsideAMeasureStartsAtThatMeasure) {
  ASSERT_TRUE(AddMeterChangeAtTime(map_, 1000, 3, 2, false));  // 3:1:40
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).measure, 3);
  EXPECT_EQ(Entry(1).start_time, 960u);
  EXPECT_EQ(BeatsPerMeasureAt(map_, 960), 3);
  EXPECT_EQ(BeatsPerMeasureAt(map_, 959), 4);
}

TEST_F(MeterMapTest, ChangeAddedWhereAnEntryAppliesChangesThatEntry) {
  ASSERT_TRUE(AddMeterChangeAtTime(map_, 960, 3, 2, false));
  // Exactly at the entry's start, and inside the first measure of an entry:
  // neither doubles the entry.
  ASSERT_TRUE(AddMeterChangeAtTime(map_, 960, 5, 3, false));
  ASSERT_TRUE(AddMeterChangeAtTime(map_, 100, 2, 2, false));
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(0).beats, 2);
  EXPECT_EQ(Entry(1).measure, 3);
  EXPECT_EQ(Entry(1).beats, 5);
  EXPECT_EQ(Entry(1).unit, 3);
  EXPECT_EQ(Entry(1).start_time, 480u);  // two measures of 2/4
}

TEST_F(MeterMapTest, ChangeAddedAtAMeasureReplacesOrMovesLaterEntries) {
  Build({{5, 3, 2}});
  EXPECT_EQ(Entry(1).start_time, 4 * 480u);
  // Replacing keeps the count.
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 5, 5, 2));
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).beats, 5);
  // Inserting in front moves the later entry's start.
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 3, 2, 2));
  ASSERT_EQ(map_.count, 3);
  EXPECT_EQ(Entry(1).measure, 3);
  EXPECT_EQ(Entry(2).measure, 5);
  EXPECT_EQ(Entry(2).start_time, 2 * 480u + 2 * 240u);
  EXPECT_EQ(Text(TimeToMbt(map_, 1440)), "5:1:0");
  // Measure 1 is the first entry's.
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 1, 6, 3));
  ASSERT_EQ(map_.count, 3);
  EXPECT_EQ(Entry(0).beats, 6);
  EXPECT_EQ(Entry(2).start_time, 2 * 360u + 2 * 240u);
}

TEST_F(MeterMapTest, SetMeterChangesTheEntryInEffect) {
  Build({{3, 3, 2}});
  SetMeterAtTime(map_, 1000, 2, 1, false);
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).beats, 2);
  EXPECT_EQ(Entry(1).unit, 1);
  EXPECT_EQ(Entry(1).ticks_per_measure, 480u);
  SetMeterAtTime(map_, 959, 3, 2, false);
  EXPECT_EQ(Entry(0).beats, 3);
  EXPECT_EQ(Entry(1).start_time, 720u);
}

TEST_F(MeterMapTest, MeasuresBeyondSixteenBitsAreRefusedWithTheMapUnchanged) {
  EXPECT_FALSE(AddMeterChangeAtMeasure(map_, 65536, 3, 2));
  EXPECT_FALSE(AddMeterChangeAtTime(map_, 65535u * 480u, 3, 2, false));  // 65536:1:0
  EXPECT_EQ(map_.count, 1);
  EXPECT_EQ(Entry(0).beats, 4);

  ASSERT_TRUE(AddMeterChangeAtTime(map_, 65535u * 480u - 1, 3, 2, false));  // 65535:4:119
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).measure, 65535);
  EXPECT_EQ(Entry(1).start_time, 65534u * 480u);
}

TEST_F(MeterMapTest, TimesBeyondThirtyTwoBitsStayAtTheLargestTime) {
  ASSERT_TRUE(StoreTimeBase(192));
  ResetMeterMap(map_, false);
  SetMeterAtTime(map_, 0, 255, 0, false);  // 195,840 ticks a measure
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 65535, 4, 2));
  EXPECT_EQ(Entry(1).start_time, kMaxTime);
  EXPECT_EQ(MbtToTime(map_, {65535, 1, 0}), kMaxTime);
  EXPECT_EQ(MbtToTime(map_, {21000, 1, 0}), 20999u * 195840u);
  EXPECT_EQ(MbtToTime(map_, {22000, 1, 0}), kMaxTime);  // 21,999 x 195,840 > 2^32
  EXPECT_EQ(MbtToTime(map_, {1, 4000000000u, 0}), kMaxTime);
  EXPECT_EQ(NextMeasureStart(map_, kMaxTime - 1), kMaxTime);
  EXPECT_EQ(MeasureEnd(map_, kMaxTime - 1), kMaxTime);
  EXPECT_EQ(Text(TimeToMbt(map_, kMaxTime)), "65535:1:0");
}

TEST_F(MeterMapTest, MeasureAndBeatZeroReadAsOne) {
  EXPECT_EQ(MbtToTime(map_, {0, 0, 5}), 5u);
  EXPECT_EQ(MbtToTime(map_, {2, 0, 0}), 480u);
}

TEST_F(MeterMapTest, BeatsAndTicksBeyondTheMeasureSimplyAdd) {
  EXPECT_EQ(MbtToTime(map_, {1, 6, 0}), 600u);
  EXPECT_EQ(MbtToTime(map_, {1, 1, 1000}), 1000u);
}

TEST_F(MeterMapTest, SendingTheMeterSkipsWhatWasSentLastUnlessForced) {
  DriverRecorder driver;
  RedrawRecorder redraw;
  SendMeterAt(map_, 0, true);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"meter 4 24"});
  EXPECT_EQ(redraw.bits(), kRedrawMeter);

  driver.clear();
  redraw.clear();
  SendMeterAt(map_, 0, false);
  SendMeterAt(map_, 5000, false);
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(redraw.bits(), 0);

  SendMeterAt(map_, 0, true);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"meter 4 24"});
  EXPECT_EQ(redraw.bits(), kRedrawMeter);

  driver.clear();
  Build({{3, 6, 3}});
  SendMeterAt(map_, 960, false);
  SendMeterAt(map_, 961, false);
  SendMeterAt(map_, 0, false);
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"meter 6 12", "meter 4 24"}));
}

TEST_F(MeterMapTest, MidiClocksPerBeatFollowTheBeatUnit) {
  const struct {
    int base, beats, unit;
    const char* sent;
  } cases[] = {
      {120, 4, 2, "meter 4 24"}, {120, 6, 3, "meter 6 12"}, {192, 2, 0, "meter 2 96"},
      {192, 3, 1, "meter 3 48"}, {48, 3, 5, "meter 3 3"},   {72, 1, 0, "meter 1 96"},
  };
  DriverRecorder driver;
  for (const auto& c : cases) {
    ASSERT_TRUE(StoreTimeBase(c.base));
    MeterMap m;
    ASSERT_TRUE(InitMeterMap(m, c.beats, c.unit, false));
    driver.clear();
    SendMeterAt(m, 0, true);
    EXPECT_EQ(driver.calls(), std::vector<std::string>{c.sent}) << c.base;
    FreeMeterMap(m);
  }
}

TEST_F(MeterMapTest, InitialisingSendsTheMeterWhenAsked) {
  DriverRecorder driver;
  SendMeterAt(map_, 0, true);
  driver.clear();
  MeterMap quiet, loud;
  ASSERT_TRUE(InitMeterMap(quiet, 4, 2, false));
  EXPECT_TRUE(driver.calls().empty());
  // Even when the interface was given the same meter before.
  ASSERT_TRUE(InitMeterMap(loud, 4, 2, true));
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"meter 4 24"});
  FreeMeterMap(quiet);
  FreeMeterMap(loud);
}

TEST_F(MeterMapTest, ChangesSendTheMeterInEffectAtTheSongPosition) {
  DriverRecorder driver;
  SendMeterAt(map_, 0, true);
  driver.clear();
  g_song.settings.now = 0;
  // A change away from Now leaves the interface's meter as it is.
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 5, 3, 2));
  ASSERT_TRUE(AddMeterChangeAtTime(map_, 4800, 2, 2, true));
  EXPECT_TRUE(driver.calls().empty());
  SetMeterAtTime(map_, 100, 7, 3, true);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"meter 7 12"});

  driver.clear();
  g_song.settings.now = 4800;
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 1, 5, 2));  // moves Now into 2/4
  EXPECT_EQ(MeterEntryAtTime(map_, 4800), 1);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"meter 3 24"});
  SetMeterAtTime(map_, 0, 5, 2, false);
  EXPECT_EQ(driver.calls().size(), 1u);
}

TEST_F(MeterMapTest, InitialisingSelectsMeasureBeatTickTimes) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  MeterMap m;
  ASSERT_TRUE(InitMeterMap(m, 3, 2, false));
  EXPECT_EQ(CurrentTimeFormat(), kFormatMbt);
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte30));
  ASSERT_TRUE(ResetMeterMap(m, false));
  EXPECT_EQ(CurrentTimeFormat(), kFormatMbt);
  FreeMeterMap(m);
}

TEST_F(MeterMapTest, ResetLeavesOneEntryOfFourFour) {
  Build({{3, 3, 2}, {5, 6, 3}});
  SetMeterAtTime(map_, 0, 2, 1, false);
  ASSERT_TRUE(ResetMeterMap(map_, false));
  ASSERT_EQ(map_.count, 1);
  EXPECT_EQ(Entry(0).measure, 1);
  EXPECT_EQ(Entry(0).beats, 4);
  EXPECT_EQ(Entry(0).unit, 2);
  EXPECT_EQ(Text(TimeToMbt(map_, 2400)), "6:1:0");
}

TEST_F(MeterMapTest, LoadedEntriesAreMadeSoundByRecompute) {
  FreeMeterMap(map_);
  map_.handle = HeapAlloc(4 * sizeof(MeterEntry));
  ASSERT_NE(map_.handle, kNullHandle);
  map_.count = 4;
  MeterEntry* e = MeterEntries(map_);
  // As a file might hold them: garbage in the derived fields, a first entry
  // that is not at measure 1, beats of 0, a unit of 9, descending measures.
  e[0] = {12345, 7, 0, 9, 1, 77, 3};
  e[1] = {1, 5, 3, 2, 0, 0, 0};
  e[2] = {0xFFFFFFFF, 2, 4, 2, 9, 9, 9};
  e[3] = {0, 9, 2, 3, 0, 0, 0};
  RecomputeMeterMap(map_);

  const struct {
    uint32_t start;
    uint16_t measure;
    uint8_t beats, unit;
    uint16_t per_beat;
    uint32_t per_measure;
  } want[] = {
      {0, 1, 1, 5, 15, 15},
      {60, 5, 3, 2, 120, 360},
      {60, 5, 4, 2, 120, 480},  // clamped to the measure before
      {60 + 4 * 480, 9, 2, 3, 60, 120},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Entry(i).start_time, want[i].start) << i;
    EXPECT_EQ(Entry(i).measure, want[i].measure) << i;
    EXPECT_EQ(Entry(i).beats, want[i].beats) << i;
    EXPECT_EQ(Entry(i).unit, want[i].unit) << i;
    EXPECT_EQ(Entry(i).ticks_per_beat, want[i].per_beat) << i;
    EXPECT_EQ(Entry(i).ticks_per_measure, want[i].per_measure) << i;
  }
  // Of two entries at one measure the later one applies.
  EXPECT_EQ(Text(TimeToMbt(map_, 59)), "4:1:14");
  EXPECT_EQ(Text(TimeToMbt(map_, 60 + 480)), "6:1:0");
  EXPECT_EQ(MbtToTime(map_, {9, 2, 0}), 60 + 4 * 480 + 60u);
  for (uint32_t t = 0; t < 4000; ++t) ASSERT_EQ(MbtToTime(map_, TimeToMbt(map_, t)), t) << t;
}

TEST_F(MeterMapTest, RecomputeRefusesACountBeyondTheBlock) {
  map_.count = 3;  // the block holds one entry
  RecomputeMeterMap(map_);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Meter map count beyond its block"});
  EXPECT_EQ(map_.count, 1);
  EXPECT_EQ(Text(TimeToMbt(map_, 480)), "2:1:0");
}

TEST_F(MeterMapTest, RescalingFollowsTheNewTimeBase) {
  Build({{3, 3, 2}, {5, 6, 3}});
  ASSERT_TRUE(StoreTimeBase(96));
  RescaleMeterMap(map_, 96, 120);
  EXPECT_EQ(Entry(0).ticks_per_beat, 96);
  EXPECT_EQ(Entry(1).start_time, 768u);
  EXPECT_EQ(Entry(2).start_time, 768u + 2 * 288u);
  EXPECT_EQ(Entry(2).ticks_per_beat, 48);
  EXPECT_EQ(Text(TimeToMbt(map_, 768 + 288)), "4:1:0");
}

TEST_F(MeterMapTest, AnEmptyMapReadsAsFourFourAndRefusesChanges) {
  FreeMeterMap(map_);
  EXPECT_EQ(MeterEntries(map_), nullptr);
  EXPECT_EQ(MeterEntryAtTime(map_, 0), -1);
  EXPECT_EQ(MeterEntryAtMeasure(map_, 1), -1);
  EXPECT_EQ(Text(TimeToMbt(map_, 599)), "2:1:119");
  EXPECT_EQ(MbtToTime(map_, {3, 2, 1}), 1081u);
  EXPECT_EQ(PreviousBeat(map_, 480), 360u);

  SetMeterAtTime(map_, 0, 3, 2, false);
  EXPECT_FALSE(AddMeterChangeAtMeasure(map_, 2, 3, 2));
  EXPECT_FALSE(AddMeterChangeAtTime(map_, 0, 3, 2, false));
  EXPECT_EQ(TakeErrors().size(), 3u);
  EXPECT_EQ(map_.handle, kNullHandle);
  RecomputeMeterMap(map_);
  EXPECT_TRUE(errors_.empty());
}

// Takes every free paragraph of the heap, headers included.
void FillHeap() {
  ASSERT_NE(HeapAlloc(HeapLargestFree(true)), kNullHandle);
  while (HeapAlloc(1) != kNullHandle) {
  }
  int free_blocks = 0;
  HeapWalk([](const HeapBlockInfo& b, void* n) { *static_cast<int*>(n) += b.handle == kNullHandle; }, &free_blocks);
  ASSERT_EQ(free_blocks, 0);
}

TEST_F(MeterMapTest, ABlockThatCannotGrowLeavesTheMapUnchanged) {
  HeapSetDosMemory(64);
  ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  map_ = MeterMap{};
  ASSERT_TRUE(InitMeterMap(map_, 4, 2, false));
  ASSERT_TRUE(AddMeterChangeAtMeasure(map_, 3, 3, 2));
  ASSERT_NO_FATAL_FAILURE(FillHeap());

  const Handle handle = map_.handle;
  EXPECT_FALSE(AddMeterChangeAtMeasure(map_, 5, 6, 3));
  EXPECT_FALSE(AddMeterChangeAtTime(map_, 5000, 6, 3, false));
  EXPECT_EQ(map_.handle, handle);
  ASSERT_EQ(map_.count, 2);
  EXPECT_EQ(Entry(1).measure, 3);
  EXPECT_EQ(Entry(1).beats, 3);
  EXPECT_EQ(Text(TimeToMbt(map_, 5000)), "14:1:80");
  // Changing an entry needs no room.
  EXPECT_TRUE(AddMeterChangeAtMeasure(map_, 3, 2, 2));
  EXPECT_EQ(Entry(1).beats, 2);

  MeterMap other;
  EXPECT_FALSE(InitMeterMap(other, 4, 2, false));
  EXPECT_EQ(other.handle, kNullHandle);
  EXPECT_EQ(other.count, 0);
  // Reset shrinks the block it has.
  EXPECT_TRUE(ResetMeterMap(map_, false));
  EXPECT_EQ(map_.count, 1);
}

}  // namespace
}  // namespace melo
