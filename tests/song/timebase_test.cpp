/*
 * Changes the time base of a song held in globals and checks what follows: event times and
 * durations, positions, maps, clipboard, regions, punch times, and the notices to driver, display
 * and registered hooks. The fixture creates a heap, stores base 120 and builds the maps from it; a
 * test then fills tracks, calls SetTimeBase and reads the events back. The second argument of
 * SetTimeBase decides whether times are rescaled or left alone. Most cases go from 120 to 96, a
 * factor of 4/5, so the expected numbers can be worked out by hand. A test that provokes an error
 * must clear it, or the teardown fails.
 */
#include "song/timebase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "song/heapmem.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/song_recorders.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

// RescaleTicks stops at this 32-bit limit, while an event time already stops at 24 bits, 0xFFFFFF.
constexpr uint32_t kMaxTime = std::numeric_limits<uint32_t>::max();

// Starts each test at base 120, tempo 100 and 4/4. The meter's second number is a power of two: 2
// means quarter notes, so a measure has 4 * 120 = 480 ticks.
class TimeBaseTest : public ::testing::Test {
 protected:
  // The order matters: the heap comes before anything that takes blocks from it, and the time base
  // before InitMeterMap, which derives its tick lengths from the stored base.
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    ASSERT_TRUE(StoreTimeBase(120));
    // The blocks of an earlier test belong to a heap that is gone.
    InitTrackTable();
    g_song.from = g_song.thru = 0;
    g_song.changed = false;
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
    ASSERT_TRUE(InitTempoMap(g_tempo, 100, false));
  }
  // Frees the blocks while their heap still exists and puts the base back to 120. The last check
  // turns an error that a test did not expect, or did not clear, into a failure.
  void TearDown() override {
    ClearTrackTable();
    FreeMeterMap(g_meter);
    FreeTempoMap(g_tempo);
    StoreTimeBase(120);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }
  // Sizes the track's stream to the list, then copies the events in their given order. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void Fill(int track, const std::vector<Event>& events) {
    Stream& s = g_song.tracks[track].events;
    Event* e = AllocStream(s, uint32_t(events.size()));
    ASSERT_NE(e, nullptr);
    for (size_t i = 0; i < events.size(); ++i) e[i] = events[i];
  }
  // Start times in stored order, so comparing the whole vector also checks the number of events
  // and their sequence.
  std::vector<uint32_t> Times(int track) const {
    const Stream& s = g_song.tracks[track].events;
    const Event* e = StreamEvents(s);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s.count; ++i) out.push_back(EventTime(e[i]));
    return out;
  }
  std::vector<uint16_t> Durations(int track) const {
    const Stream& s = g_song.tracks[track].events;
    const Event* e = StreamEvents(s);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < s.count; ++i) out.push_back(EventDuration(e[i]));
    return out;
  }

  ErrorCapture errors_;
};

// Refusal is checked together with its effect on the stored base, which must keep its earlier
// value.
TEST_F(TimeBaseTest, OnlyTheInterfacesTimeBasesWithItsExtensionAreSupported) {
  const struct {
    int base;
    bool supported;
  } cases[] = {
      {48, true},  {72, true},  {96, true},  {120, true}, {144, true},  {168, true},  {192, true},
      {216, true}, {240, true}, {384, true}, {480, true}, {960, true},
      {0, false},  {24, false}, {-48, false}, {47, false}, {60, false}, {100, false}, {264, false},
      {288, false}, {500, false}, {1000, false}, {1920, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeBaseSupported(c.base), c.supported) << c.base;
    // Stored anew in each round, so that a refused base has a known value to leave in place.
    ASSERT_TRUE(StoreTimeBase(96));
    EXPECT_EQ(StoreTimeBase(c.base), c.supported) << c.base;
    EXPECT_EQ(TimeBase(), c.supported ? c.base : 96) << c.base;
  }
}

// The result is value * new / old, rounded down and capped: 7 * 96 / 120 = 5.6 gives 5, and
// 3,000,000,000 * 96 / 48 would be 6,000,000,000, so the largest time is returned.
TEST_F(TimeBaseTest, RescaledTicksAreExactBeyondThirtyTwoBitProducts) {
  const struct {
    uint32_t value;
    int new_base, old_base;
    uint32_t want;
  } cases[] = {
      {480, 96, 120, 384},
      {7, 96, 120, 5},                        // truncates
      {1000000000, 192, 48, 4000000000u},     // the product needs more than 32 bits
      {0x7FFFFFFF, 96, 192, 0x3FFFFFFF},
      {kMaxTime, 192, 48, kMaxTime},          // stays at the largest time
      {3000000000u, 96, 48, kMaxTime},
      {12345, 120, 120, 12345},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RescaleTicks(c.value, c.new_base, c.old_base), c.want) << c.value << " " << c.new_base << "/" << c.old_base;
  }
}

// Each time and duration is multiplied by 96/120: time 600 becomes 480, duration 1000 becomes 800.
// The status and data bytes in the same event must survive, and so must the track's time offset,
// which stays at -120 while the times of its events change.
TEST_F(TimeBaseTest, ChangingTheTimeBaseRescalesEveryEventTimeAndDuration) {
  Fill(0, {MakeEvent(0, 0x90, 60, 100, 120), MakeEvent(480, 0x91, 62, 90, 120), MakeEvent(600, 0xB2, 7, 64, 1000)});
  Fill(255, {MakeEvent(5, 0xE3, 0, 64, 0), MakeEvent(1200, 0xF0, 3, 0, 240)});
  g_song.tracks[255].time_offset = -120;
  ASSERT_TRUE(SetTimeBase(96, true));
  EXPECT_EQ(TimeBase(), 96);
  EXPECT_EQ(Times(0), (std::vector<uint32_t>{0, 384, 480}));
  // Bytes 6-7 are scaled for every kind, not only notes.
  EXPECT_EQ(Durations(0), (std::vector<uint16_t>{96, 96, 800}));
  EXPECT_EQ(Times(255), (std::vector<uint32_t>{4, 960}));
  EXPECT_EQ(Durations(255), (std::vector<uint16_t>{0, 192}));
  const Event* e = StreamEvents(g_song.tracks[0].events);
  EXPECT_EQ(e[1].status, 0x91);
  EXPECT_EQ(e[1].data1, 62);
  EXPECT_EQ(e[1].data2, 90);
  EXPECT_EQ(StreamEvents(g_song.tracks[255].events)[1].status, 0xF0);
  EXPECT_EQ(g_song.tracks[255].time_offset, -120);
}

TEST_F(TimeBaseTest, ChangingTheTimeBaseRescalesThePositionsAndTheMaps) {
  g_song.from = 480;
  g_song.thru = 959;
  g_song.settings.now = 1200;
  g_song.settings.stop_time = 2400;
  g_song.settings.rewind_time = 120;
  // Measure 3 follows two measures of 4/4, so it starts at tick 960, the same tick as the tempo
  // change below. After the change both must sit at 2 * 4 * 96 = 768.
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  ASSERT_TRUE(AddTempoChange(g_tempo, 960, 140, false));
  ASSERT_TRUE(SetTimeBase(96, true));
  EXPECT_EQ(g_song.from, 384u);
  // 959 * 96 / 120 is 767.2, cut to 767, so the end stays one tick before 768, the rescaled 960.
  EXPECT_EQ(g_song.thru, 767u);
  EXPECT_EQ(g_song.settings.now, 960u);
  EXPECT_EQ(g_song.settings.stop_time, 1920u);
  EXPECT_EQ(g_song.settings.rewind_time, 96u);
  // The meter map's lengths show that the new base was stored first.
  const MeterEntry* m = MeterEntries(g_meter);
  EXPECT_EQ(m[0].ticks_per_beat, 96);
  EXPECT_EQ(m[1].start_time, 768u);
  EXPECT_EQ(TicksPerMeasureAt(g_meter, 768), 288u);
  ASSERT_EQ(g_tempo.count, 2);
  EXPECT_EQ(TempoEntries(g_tempo)[1].start_tick, 768u);
  EXPECT_EQ(TempoAt(g_tempo, 767), 100);
  EXPECT_EQ(TempoAt(g_tempo, 768), 140);
}

TEST_F(TimeBaseTest, ChangingTheTimeBaseRescalesTheClipboardRegionsAndPunchTimes) {
  Stream& clip = g_song.clipboard[5];
  Event* e = AllocStream(clip, 1);
  ASSERT_NE(e, nullptr);
  *e = MakeEvent(480, 0x90, 60, 100, 120);
  g_regions[3].from = 240;
  g_regions[3].thru = 1199;
  g_punch.in_time = 480;
  g_punch.out_time = 960;
  ASSERT_TRUE(SetTimeBase(96, true));
  EXPECT_EQ(EventTime(StreamEvents(clip)[0]), 384u);
  EXPECT_EQ(EventDuration(StreamEvents(clip)[0]), 96u);
  EXPECT_EQ(g_regions[3].from, 192u);
  EXPECT_EQ(g_regions[3].thru, 959u);
  EXPECT_EQ(g_punch.in_time, 384u);
  EXPECT_EQ(g_punch.out_time, 768u);
  // The fixture touches neither clipboard nor regions, so the test empties them itself, the
  // clipboard while the heap that holds its block still exists.
  FreeStream(clip);
  ClearRegions();
}

TEST_F(TimeBaseTest, ChangingTheTimeBaseMarksTheSongAndTellsEveryone) {
  Fill(3, {MakeEvent(480, 0x90, 60, 100, 120), MakeEvent(2400, 0x90, 60, 100, 120)});
  DriverRecorder driver;
  RedrawRecorder redraw;
  ASSERT_TRUE(SetTimeBase(96, true));
  EXPECT_TRUE(g_song.changed);
  // The end of the song is worked out in the new base. It is the start of the last event, 2400 *
  // 4/5 = 1920, without that event's duration.
  EXPECT_EQ(g_song.song_end, 1920u);
  EXPECT_EQ(redraw.bits(), kRedrawAll);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"timebase 96"});
}

TEST_F(TimeBaseTest, AnUnsupportedTimeBaseChangesNothing) {
  Fill(0, {MakeEvent(480, 0x90, 60, 100, 120)});
  g_song.from = 480;
  g_song.settings.now = 960;
  DriverRecorder driver;
  RedrawRecorder redraw;
  // Both values of the flag are tried, because a refusal must come before either way of changing
  // the base has touched anything.
  for (int base : {1000, 264, 0, 100}) {
    EXPECT_FALSE(SetTimeBase(base, true)) << base;
    EXPECT_FALSE(SetTimeBase(base, false)) << base;
  }
  EXPECT_EQ(TimeBase(), 120);
  EXPECT_EQ(Times(0), std::vector<uint32_t>{480});
  EXPECT_EQ(Durations(0), std::vector<uint16_t>{120});
  EXPECT_EQ(g_song.from, 480u);
  EXPECT_EQ(g_song.settings.now, 960u);
  EXPECT_EQ(TicksPerBeatAt(g_meter, 0), 120u);
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(redraw.bits(), 0);
}

// Nothing is rescaled and the song is not marked as changed, yet the driver still gets the
// message.
TEST_F(TimeBaseTest, TheSameTimeBaseRescalesNothingButIsSentAgain) {
  Fill(0, {MakeEvent(480, 0x90, 60, 100, 120)});
  DriverRecorder driver;
  ASSERT_TRUE(SetTimeBase(120, true));
  EXPECT_EQ(Times(0), std::vector<uint32_t>{480});
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"timebase 120"});
}

// Event times and positions keep their numbers and so change their musical place: tick 480 is four
// beats at base 120 but two and a half at 192. Only the meter map is laid out again, with measure
// 3 at 2 * 4 * 192 = 1536.
TEST_F(TimeBaseTest, WithoutRescalingTimesStayAndTheMapsFollowTheNewBase) {
  Fill(0, {MakeEvent(480, 0x90, 60, 100, 120)});
  g_song.settings.now = 960;
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  DriverRecorder driver;
  ASSERT_TRUE(SetTimeBase(192, false));
  EXPECT_EQ(TimeBase(), 192);
  EXPECT_EQ(Times(0), std::vector<uint32_t>{480});
  EXPECT_EQ(Durations(0), std::vector<uint16_t>{120});
  EXPECT_EQ(g_song.settings.now, 960u);
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(MeterEntries(g_meter)[1].start_time, 2 * 768u);
  EXPECT_EQ(TicksPerBeatAt(g_meter, 0), 192u);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"timebase 192"});
}

// Doubling 30000 fits in 16 bits; doubling 40000 gives 80000, which is held at 65535 instead of
// wrapping to 14464.
TEST_F(TimeBaseTest, DurationsThatOutgrowSixteenBitsStayAtTheLongest) {
  ASSERT_TRUE(StoreTimeBase(96));
  // The fixture laid the meter map out for base 120, so it is rebuilt for 96 before the change
  // under test.
  ASSERT_TRUE(ResetMeterMap(g_meter, false));
  Fill(0, {MakeEvent(0, 0x90, 60, 100, 30000), MakeEvent(1, 0x90, 61, 100, 40000), MakeEvent(2, 0xB0, 7, 1, 65535)});
  ASSERT_TRUE(SetTimeBase(192, true));
  EXPECT_EQ(Durations(0), (std::vector<uint16_t>{60000, 65535, 65535}));
}

// Twice 0x900000 is 0x1200000. Cutting that to 24 bits would give 0x200000 and put the event
// before the first one, so it is held at 0xFFFFFF. Two events may then share the last tick, and
// their stored order must remain.
TEST_F(TimeBaseTest, EventTimesThatOutgrowTwentyFourBitsStayInOrderAtTheLatest) {
  ASSERT_TRUE(StoreTimeBase(96));
  ASSERT_TRUE(ResetMeterMap(g_meter, false));
  Fill(0, {MakeEvent(0x7FFFF0, 0x90, 60, 100, 1), MakeEvent(0x900000, 0x90, 61, 100, 1),
           MakeEvent(0xFFFFFF, 0x90, 62, 100, 1)});
  ASSERT_TRUE(SetTimeBase(192, true));
  EXPECT_EQ(Times(0), (std::vector<uint32_t>{0xFFFFE0, 0xFFFFFF, 0xFFFFFF}));
  EXPECT_EQ(StreamEvents(g_song.tracks[0].events)[2].data1, 62);
  EXPECT_EQ(g_song.song_end, 0xFFFFFFu);
}

// A rescaler is a plain function without a context argument, so the hook has to record its calls
// in a global. Tests clear it after registering and before the changes they examine.
std::vector<std::pair<int, int>> g_hook_calls;
void RecordHook(int new_base, int old_base) { g_hook_calls.emplace_back(new_base, old_base); }

// Only a change that succeeds, rescales and has a different base reaches the hook. Repeating 96,
// moving to 144 without rescaling and the refused 250 add no call, but 144 is stored, so the last
// call reports 48 from 144.
TEST_F(TimeBaseTest, RegisteredRescalersAreCalledOnceWithNewAndOldBase) {
  ASSERT_TRUE(AddTimeBaseRescaler(RecordHook));
  ASSERT_TRUE(AddTimeBaseRescaler(RecordHook));  // a second registration is the same one
  g_hook_calls.clear();
  ASSERT_TRUE(SetTimeBase(96, true));
  ASSERT_TRUE(SetTimeBase(96, true));
  ASSERT_TRUE(SetTimeBase(144, false));
  EXPECT_FALSE(SetTimeBase(250, true));
  ASSERT_TRUE(SetTimeBase(48, true));
  EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, int>>{{96, 120}, {48, 144}}));
}

// A note value is 4 * base / divisor: at base 120 a divisor of 48 gives 10. A beat can be as long
// as a whole note, so the largest tick in one is 4 * base - 1, here 479.
TEST_F(TimeBaseTest, NoteValuesAndTheLargestTickInABeatFollowTheTimeBase) {
  const int kDivisors[] = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48};
  const struct {
    int base;
    std::vector<uint32_t> ticks;  // for the divisors above
    uint32_t largest_tick;
  } cases[] = {
      {120, {480, 240, 120, 80, 60, 40, 30, 20, 15, 10}, 479},
      {48, {192, 96, 48, 32, 24, 16, 12, 8, 6, 4}, 191},
      {192, {768, 384, 192, 128, 96, 64, 48, 32, 24, 16}, 767},
      {216, {864, 432, 216, 144, 108, 72, 54, 36, 27, 18}, 863},
      {960, {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80}, 3839},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(StoreTimeBase(c.base));
    std::vector<uint32_t> got;
    for (int d : kDivisors) got.push_back(NoteValueTicks(d));
    EXPECT_EQ(got, c.ticks) << c.base;
    EXPECT_EQ(LargestTickInBeat(), c.largest_tick) << c.base;
  }
  // Divisor 0 gives a whole note, as 1 does. The base is still 960 from the last round of the
  // loop.
  EXPECT_EQ(NoteValueTicks(0), 4u * 960);
  // Every time base divides into every note value of the tables.
  for (int base : kTimeBases) {
    ASSERT_TRUE(StoreTimeBase(base));
    // Multiplying back exposes a remainder lost in the division: a base of 100 would give 400 / 48
    // = 8, and 8 * 48 is only 384.
    for (int d : kDivisors) EXPECT_EQ(NoteValueTicks(d) * uint32_t(d), 4u * uint32_t(base)) << base << "/" << d;
  }
}

// Each N makes a separate function. The registry treats the same function as one registration, so
// filling it takes different ones.
template <int N>
void NoOpRescaler(int, int) {}

template <int... N>
std::vector<TimeBaseRescaler> NoOpRescalers(std::integer_sequence<int, N...>) {
  return {&NoOpRescaler<N>...};
}

TEST_F(TimeBaseTest, TheRescalerRegistryReportsWhenItIsFull) {
  // Registered ahead of the fillers so that it is sure of a slot when the registry runs full.
  ASSERT_TRUE(AddTimeBaseRescaler(RecordHook));
  bool refused = false;
  // With the hook above these are 41 different functions, so the test needs a capacity of at most
  // 40. It stops at the first refusal, which leaves exactly one error to check.
  for (TimeBaseRescaler r : NoOpRescalers(std::make_integer_sequence<int, 40>())) {
    if (!AddTimeBaseRescaler(r)) {
      refused = true;
      break;
    }
  }
  EXPECT_TRUE(refused);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Too many time base rescalers");
  EXPECT_EQ(errors_.errors()[0].module, "meter");
  errors_.clear();
  // Those registered before still run.
  g_hook_calls.clear();
  ASSERT_TRUE(SetTimeBase(96, true));
  EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, int>>{{96, 120}}));

  // The registry is still full, yet the message is about the null pointer, so null is tested
  // before capacity.
  EXPECT_FALSE(AddTimeBaseRescaler(nullptr));
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Null time base rescaler"});
  errors_.clear();
}

}  // namespace
}  // namespace melo
