/*
 * Exercises the tempo map and the conversions built on it: ticks to frames and back, song
 * position, tempo sent to the interface, tempo ratio text and SMPTE time codes. The tests work on
 * process-wide state, namely the heap, the time base, the frame rate, the SMPTE offset and
 * g_tempo, which the shared fixture sets up before each test and puts back afterwards. A map entry
 * stores a start tick and a tempo, from which the start frame and the microseconds per tick are
 * derived, so many tests change an input and then look at those two. Recorder objects capture what
 * reaches the driver and the redraw flags, and captured error messages have to be cleared by the
 * test that expects them.
 */
#include "song/tempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "song/redraw.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/song_recorders.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// A start tick with its tempo, the two values of an entry that are not derived. It serves both as
// input to Build and Load and as the expected result.
struct Change {
  uint32_t tick;
  int tempo;
};

// Each test gets its own small heap and a one-entry map of tempo 120 at time
// base 120, 30 frames per second and offset 0.
class TempoFixture : public ::testing::Test {
 protected:
  // The order matters: the map's block comes from the heap, and its derived fields depend on the
  // time base, frame rate and offset, so InitTempoMap goes last.
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    g_tempo = TempoMap{};  // the block of an earlier test belongs to a heap that is gone
    ASSERT_TRUE(StoreTimeBase(120));
    ASSERT_TRUE(SetFrameRate(30));
    SetSmpteOffset(0);
    ASSERT_TRUE(InitTempoMap(g_tempo, 120, false));
  }
  // The map is freed while its heap is still the current one. The settings then return to their
  // defaults, and any error message the test did not clear fails it here.
  void TearDown() override {
    FreeTempoMap(g_tempo);
    SetSmpteOffset(0);
    SetFrameRate(30);
    StoreTimeBase(kInitialTimebase);
    HeapSetDosMemory(kDefaultDosParagraphs);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }
  // Tempo changes after the first entry.
  void Build(int first_tempo, const std::vector<Change>& changes) {
    // Tick 0 falls in the first entry, so this rewrites that entry's tempo. Build does not empty
    // the map: entries added earlier stay unless a change names the same tick.
    ASSERT_TRUE(SetTempo(g_tempo, 0, first_tempo, false));
    for (const Change& c : changes) ASSERT_TRUE(AddTempoChange(g_tempo, c.tick, c.tempo, false));
  }
  // Returns a copy, so the result can still be compared after the map has been changed or its
  // block resized.
  std::vector<TempoEntry> Snapshot() const {
    const TempoEntry* e = TempoEntries(g_tempo);
    return std::vector<TempoEntry>(e, e + g_tempo.count);
  }
  // Writes entries as a file would leave them, derived fields stale.
  void Load(const std::vector<Change>& entries) {
    ASSERT_TRUE(HeapResize(g_tempo.handle, uint32_t(entries.size() * sizeof(TempoEntry))));
    g_tempo.count = uint16_t(entries.size());
    // The pointer is fetched after the resize, so that it refers to the block at its new size.
    TempoEntry* e = TempoEntries(g_tempo);
    for (size_t i = 0; i < entries.size(); ++i) {
      e[i] = TempoEntry{entries[i].tick, 12345, uint16_t(entries[i].tempo), 0.0};
    }
  }

  ErrorCapture errors_;
};

// The size check is fatal and returns before the loop, which would otherwise index past the end of
// the shorter list.
void ExpectSameMap(const std::vector<TempoEntry>& a, const std::vector<TempoEntry>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].start_tick, b[i].start_tick) << i;
    EXPECT_EQ(a[i].start_frame, b[i].start_frame) << i;
    EXPECT_EQ(a[i].tempo, b[i].tempo) << i;
    EXPECT_DOUBLE_EQ(a[i].us_per_tick, b[i].us_per_tick) << i;
  }
}

std::string Text(const SmpteTime& t) {
  // Room for four ten-digit numbers, three colons and the terminator, 44 bytes in all. The width
  // of two is only a minimum, so hours above 99 print in full.
  char s[48];
  std::snprintf(s, sizeof s, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds, t.frames);
  return s;
}

// These classes add nothing to the fixture; they give each group of tests its own suite name,
// which can be used to filter a run.
class TempoMapTest : public TempoFixture {};
class TempoConversionTest : public TempoFixture {};
class TempoSendTest : public TempoFixture {};
class TempoRatioTest : public TempoFixture {};
class SmpteTest : public TempoFixture {};
class DropFrameTest : public TempoFixture {};

// ---------------------------------------------------------------- the map

TEST_F(TempoMapTest, InitialisesOneEntryAtTickZeroWithTheTempoClamped) {
  // Tempos outside 8 to 250 are stored as the nearer limit. For the first case the entry gets
  // 60000000 / (100 x 120) = 5000 microseconds per tick.
  const struct {
    int tempo, stored;
  } cases[] = {{100, 100}, {8, 8}, {250, 250}, {0, 8}, {-5, 8}, {300, 250}};
  for (const auto& c : cases) {
    FreeTempoMap(g_tempo);
    ASSERT_TRUE(InitTempoMap(g_tempo, c.tempo, false)) << c.tempo;
    ASSERT_EQ(g_tempo.count, 1);
    const TempoEntry& e = TempoEntries(g_tempo)[0];
    EXPECT_EQ(e.start_tick, 0u);
    EXPECT_EQ(e.start_frame, 0u);
    EXPECT_EQ(e.tempo, c.stored) << c.tempo;
    EXPECT_DOUBLE_EQ(e.us_per_tick, 60000000.0 / (c.stored * 120.0)) << c.tempo;
  }
}

TEST_F(TempoMapTest, InitialisingWithSendTellsTheInterface) {
  DriverRecorder driver;
  RedrawRecorder redraw;
  FreeTempoMap(g_tempo);
  ASSERT_TRUE(InitTempoMap(g_tempo, kInitialTempo, true));
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"tempo 100"});
  EXPECT_EQ(redraw.bits(), kRedrawTempo);
}

TEST_F(TempoMapTest, InitialisingFailsWhenTheHeapIsFull) {
  FreeTempoMap(g_tempo);
  // Taking a block as large as the largest free one leaves no room for even a single entry.
  const Handle filler = HeapAlloc(HeapLargestFree(true));
  ASSERT_NE(filler, kNullHandle);
  EXPECT_FALSE(InitTempoMap(g_tempo, 120, false));
  // A failed initialisation leaves a null handle and a count of 0, the state in which TearDown
  // then passes the map to FreeTempoMap.
  EXPECT_EQ(g_tempo.handle, kNullHandle);
  EXPECT_EQ(g_tempo.count, 0);
  HeapFree(filler);
}

TEST_F(TempoMapTest, ResetLeavesOneEntryOfTempo100) {
  Build(140, {{480, 90}, {960, 200}});
  DriverRecorder driver;
  ASSERT_TRUE(ResetTempoMap(g_tempo, true));
  ASSERT_EQ(g_tempo.count, 1);
  EXPECT_EQ(TempoEntries(g_tempo)[0].tempo, 100);
  EXPECT_EQ(TempoEntries(g_tempo)[0].start_tick, 0u);
  // Tick 960 had tempo 200 before the reset. It now falls in the first entry, which shows that the
  // later ones are gone.
  EXPECT_EQ(TempoAt(g_tempo, 960), 100);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"tempo 100"});
}

// A minute has 120 beats of 120 ticks, so a tick lasts 60000000 / 14400 = 4166.67 microseconds.
// 480 such ticks make 2 seconds, or 60 frames at 30 per second.
TEST_F(TempoMapTest, TempoOf120AtTimeBase120Takes4166MicrosecondsPerTick) {
  EXPECT_NEAR(TempoEntries(g_tempo)[0].us_per_tick, 4166.67, 0.005);
  EXPECT_EQ(TickToFrame(g_tempo, 480), 60u);  // one 4/4 bar, two seconds
}

TEST_F(TempoMapTest, MicrosecondsPerTickFollowTheTimeBase) {
  const struct {
    int base;
    double us;
  } cases[] = {{48, 10416.67}, {96, 5208.33}, {192, 2604.17}};
  for (const auto& c : cases) {
    ASSERT_TRUE(StoreTimeBase(c.base));
    // The length of a tick is stored in the entry, so it is worked out again after the time base
    // changes. At base 48 it is 60000000 / (120 x 48) = 10416.67.
    RecomputeTempoMap(g_tempo);
    EXPECT_NEAR(TempoEntries(g_tempo)[0].us_per_tick, c.us, 0.005) << c.base;
    // Two seconds are always 60 frames, whatever the ticks.
    EXPECT_EQ(TickToFrame(g_tempo, uint32_t(4 * c.base)), 60u) << c.base;
  }
}

TEST_F(TempoMapTest, AddTempoChangeKeepsEntriesInTickOrder) {
  // Four changes give only three new entries: the second one for tick 480 replaces tempo 90 with
  // 100 instead of adding a duplicate.
  Build(120, {{960, 60}, {480, 90}, {1440, 200}, {480, 100}});
  const std::vector<Change> expected = {{0, 120}, {480, 100}, {960, 60}, {1440, 200}};
  ASSERT_EQ(g_tempo.count, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(TempoEntries(g_tempo)[i].start_tick, expected[i].tick) << i;
    EXPECT_EQ(TempoEntries(g_tempo)[i].tempo, expected[i].tempo) << i;
  }
  // An entry that already starts at the tick only changes its tempo.
  ASSERT_TRUE(AddTempoChange(g_tempo, 0, 130, false));
  EXPECT_EQ(g_tempo.count, expected.size());
  EXPECT_EQ(TempoEntries(g_tempo)[0].tempo, 130);
}

TEST_F(TempoMapTest, AddTempoChangeClampsTheTempo) {
  const struct {
    int tempo, stored;
  } cases[] = {{300, 250}, {251, 250}, {7, 8}, {0, 8}, {-1, 8}, {8, 8}, {250, 250}};
  // Each case gets a tick of its own, so each adds an entry at the end of the map rather than
  // rewriting the one before.
  uint32_t tick = 480;
  for (const auto& c : cases) {
    ASSERT_TRUE(AddTempoChange(g_tempo, tick, c.tempo, false)) << c.tempo;
    EXPECT_EQ(TempoAt(g_tempo, tick), c.stored) << c.tempo;
    tick += 480;
  }
}

// SetTempo refuses a tempo outside the range and returns false, unlike AddTempoChange and
// InitTempoMap, which clamp it. Sending is requested here so that a stray call or redraw would be
// recorded.
TEST_F(TempoMapTest, SetTempoOutsideTheRangeChangesNothing) {
  Build(120, {{480, 60}});
  const auto before = Snapshot();
  DriverRecorder driver;
  RedrawRecorder redraw;
  for (int tempo : {300, 251, 7, 0, -120}) {
    EXPECT_FALSE(SetTempo(g_tempo, 500, tempo, true)) << tempo;
  }
  ExpectSameMap(Snapshot(), before);
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(redraw.bits(), 0);
}

TEST_F(TempoMapTest, SetTempoChangesTheEntryInEffectAndMovesTheLaterFrames) {
  Build(120, {{480, 60}, {960, 240}});
  // 480 ticks at tempo 120 are 60 frames and the next 480 at tempo 60 are 120 frames, hence 180.
  // Once the middle entry runs at 120 it takes 60 frames, and the last entry moves to 120.
  EXPECT_EQ(TempoEntries(g_tempo)[2].start_frame, 180u);
  ASSERT_TRUE(SetTempo(g_tempo, 700, 120, false));  // in effect at 700: the entry at 480
  EXPECT_EQ(TempoEntries(g_tempo)[1].tempo, 120);
  EXPECT_EQ(TempoEntries(g_tempo)[0].tempo, 120);
  EXPECT_EQ(TempoEntries(g_tempo)[2].tempo, 240);
  EXPECT_EQ(TempoEntries(g_tempo)[2].start_frame, 120u);
}

TEST_F(TempoMapTest, SetTempoWithSendTellsTheInterfaceAndRedraws) {
  DriverRecorder driver;
  RedrawRecorder redraw;
  // Without the send flag the map changes silently; the same call with the flag then has to reach
  // both recorders.
  ASSERT_TRUE(SetTempo(g_tempo, 0, 90, false));
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(redraw.bits(), 0);
  ASSERT_TRUE(SetTempo(g_tempo, 0, 95, true));
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"tempo 95"});
  EXPECT_EQ(redraw.bits(), kRedrawTempo);
}

TEST_F(TempoMapTest, AddTempoChangeFailsWithTheMapUnchangedWhenTheBlockCannotGrow) {
  // The map has to be freed before HeapCreate replaces the heap its block lives in. The new heap
  // is small enough for the growing block to run out of room within the loop.
  FreeTempoMap(g_tempo);
  HeapSetDosMemory(64);
  ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  ASSERT_TRUE(InitTempoMap(g_tempo, 120, false));
  bool failed = false;
  for (uint32_t tick = 100; tick < 100000 && !failed; tick += 100) {
    const auto before = Snapshot();
    if (!AddTempoChange(g_tempo, tick, 60 + int(tick / 100), false)) {
      failed = true;
      // The failed call must not leave a half-inserted entry, a changed count or shifted frames
      // behind.
      ExpectSameMap(Snapshot(), before);
      // Changing an existing entry needs no room and still works.
      EXPECT_TRUE(AddTempoChange(g_tempo, 100, 77, false));
      // The entry at 100 runs up to the next one at 200, so tick 150 reads the tempo just changed.
      EXPECT_EQ(TempoAt(g_tempo, 150), 77);
    }
  }
  // Guards against a loop that ends without a failure, in which case the checks inside it would
  // not have run. The count check shows that at least one insertion worked first.
  EXPECT_TRUE(failed);
  EXPECT_GT(g_tempo.count, 1);
}

TEST_F(TempoMapTest, ReplacingTheMapTakesTicksAndTemposAndDerivesTheRest) {
  Build(120, {{480, 60}, {960, 90}});
  const auto built = Snapshot();
  // Changes only the first tempo, so that the map differs from the built one and the replacement
  // has something to restore.
  Build(100, {});
  // The start frame of 999 and the zero tick lengths must be ignored. Equality with the built map
  // proves that they were derived afresh.
  const std::vector<TempoEntry> entries = {{0, 999, 120, 0.0}, {480, 0, 60, 0.0}, {960, 0, 90, 0.0}};
  ASSERT_TRUE(ReplaceTempoMap(g_tempo, entries.data(), 3));
  ExpectSameMap(Snapshot(), built);
  const std::vector<TempoEntry> clamped = {{0, 0, 300, 0.0}};
  ASSERT_TRUE(ReplaceTempoMap(g_tempo, clamped.data(), 1));
  EXPECT_EQ(TempoAt(g_tempo, 5000), kMaxTempo);
  EXPECT_EQ(g_tempo.count, 1);

  // Entries out of order, or not from tick 0, change nothing.
  const auto before = Snapshot();
  // Two entries share tick 480, so start ticks have to rise strictly here. Recomputing a loaded
  // map is more lenient and accepts equal ticks. A count of 0 is refused as well.
  const std::vector<TempoEntry> unordered = {{0, 0, 100, 0.0}, {480, 0, 60, 0.0}, {480, 0, 70, 0.0}};
  const std::vector<TempoEntry> late = {{10, 0, 100, 0.0}};
  EXPECT_FALSE(ReplaceTempoMap(g_tempo, unordered.data(), 3));
  EXPECT_FALSE(ReplaceTempoMap(g_tempo, late.data(), 1));
  EXPECT_FALSE(ReplaceTempoMap(g_tempo, late.data(), 0));
  ExpectSameMap(Snapshot(), before);
}

TEST_F(TempoMapTest, EntryAtTickAndAtFrameAreTheLastThatStartAtOrBefore) {
  Build(120, {{480, 60}, {960, 240}, {1920, 120}});  // start frames 0, 60, 180, 240
  // Each value is looked up once as a tick and once as a frame. 240 as a tick is still in entry 0,
  // but as a frame it is exactly where entry 3 starts.
  const struct {
    uint32_t value;
    int at_tick, at_frame;
  } cases[] = {{0, 0, 0},     {59, 0, 0},    {60, 0, 1},    {179, 0, 1},   {180, 0, 2},
               {239, 0, 2},   {240, 0, 3},   {479, 0, 3},   {480, 1, 3},   {959, 1, 3},
               {960, 2, 3},   {1919, 2, 3},  {1920, 3, 3},  {kMaxU32, 3, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(TempoEntryAtTick(g_tempo, c.value), c.at_tick) << c.value;
    EXPECT_EQ(TempoEntryAtFrame(g_tempo, c.value), c.at_frame) << c.value;
  }
}

TEST_F(TempoMapTest, RecomputeSanitisesAMapReadFromAFile) {
  // A tempo of 0 would divide by zero; descending ticks would make frames run backwards.
  Load({{5, 0}, {960, 300}, {480, 120}, {1920, 7}, {1000, 60}});
  RecomputeTempoMap(g_tempo);
  // The first tick is forced from 5 to 0, and a tick lower than its predecessor is raised to it:
  // 480 becomes 960 and 1000 becomes 1920. No entry is removed, so two pairs now share a tick.
  const std::vector<Change> expected = {{0, 8}, {960, 250}, {960, 120}, {1920, 8}, {1920, 60}};
  const TempoEntry* e = TempoEntries(g_tempo);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(e[i].start_tick, expected[i].tick) << i;
    EXPECT_EQ(e[i].tempo, expected[i].tempo) << i;
    EXPECT_TRUE(std::isfinite(e[i].us_per_tick)) << i;
    if (i > 0) {
      // Entries on the same tick have the same start frame, so equality has to be allowed.
      EXPECT_GE(e[i].start_frame, e[i - 1].start_frame) << i;
    }
  }
  EXPECT_EQ(e[0].start_frame, 0u);
  // Tempo 8 for 960 ticks at time base 120: 60 seconds.
  EXPECT_EQ(e[1].start_frame, 1800u);
  uint32_t last = 0;
  // Steps of 7 ticks cross the entries of zero length as well, where a wrong choice of entry could
  // make the frame number drop.
  for (uint32_t t = 0; t < 4000; t += 7) {
    const uint32_t f = TickToFrame(g_tempo, t);
    EXPECT_GE(f, last) << t;
    last = f;
  }
}

TEST_F(TempoMapTest, RecomputeFromALaterEntryStillMendsTheEarlierOnes) {
  SetSmpteOffset(500);
  Build(120, {{480, 60}, {960, 240}});
  TempoEntries(g_tempo)[0].tempo = 0;
  TempoEntries(g_tempo)[1].start_tick = 0;  // a tick out of place ahead of `from`
  // Starting at entry 2 must give the same map as a full pass, because the frame of entry 2 is
  // built on the entries before it.
  RecomputeTempoMap(g_tempo, 2);
  const auto partial = Snapshot();
  RecomputeTempoMap(g_tempo, 0);
  ExpectSameMap(partial, Snapshot());
  EXPECT_EQ(partial[0].tempo, 8);
  // The first entry starts at the offset, not at frame 0. Entry 1 now shares its tick 0 and so
  // starts at 500 too.
  EXPECT_EQ(partial[0].start_frame, 500u);
  // Tempo 0 was raised to 8, and 60000000 / (8 x 120) = 62500.
  EXPECT_DOUBLE_EQ(partial[0].us_per_tick, 62500.0);
  EXPECT_EQ(partial[1].start_frame, 500u);
}

TEST_F(TempoMapTest, RescaleScalesStartTicksAndKeepsRealTime) {
  Build(120, {{480, 60}, {960, 240}});
  const auto before = Snapshot();
  // The new base is stored before rescaling, since the length of a tick depends on the base in
  // force. Tick 480 becomes 480 x 96 / 120 = 384; the ticks are fewer but longer, so the frames
  // stay.
  ASSERT_TRUE(StoreTimeBase(96));
  RescaleTempoMap(g_tempo, 96, 120);
  const auto after = Snapshot();
  const uint32_t ticks[] = {0, 384, 768};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].start_tick, ticks[i]) << i;
    EXPECT_EQ(after[i].start_frame, before[i].start_frame) << i;
  }
}

TEST_F(TempoMapTest, RescaleUsesWideArithmeticAndClamps) {
  Build(120, {{3000000000u, 60}});
  ASSERT_TRUE(StoreTimeBase(96));
  RescaleTempoMap(g_tempo, 96, 120);  // 3e9 x 96 does not fit in 32 bits
  EXPECT_EQ(TempoEntries(g_tempo)[1].start_tick, 2400000000u);
  ASSERT_TRUE(StoreTimeBase(192));
  // The old base passed is 48, a factor of four: 2400000000 x 4 = 9600000000 is past the 32-bit
  // limit, so the tick is held at the maximum.
  RescaleTempoMap(g_tempo, 192, 48);
  EXPECT_EQ(TempoEntries(g_tempo)[1].start_tick, kMaxU32);
}

TEST_F(TempoMapTest, AMapWithoutEntriesIsReportedNotRead) {
  // A map that was not initialised, separate from g_tempo. Each of the three queries reports one
  // message and returns a fallback, and the messages are cleared so that TearDown does not fail
  // the test.
  TempoMap empty;
  EXPECT_EQ(TickToFrame(empty, 480), 0u);
  EXPECT_EQ(FrameToTick(empty, 60), 0u);
  EXPECT_EQ(TempoEntryAtTick(empty, 0), -1);
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Empty tempo map", "Empty tempo map", "Empty tempo map"}));
  errors_.clear();
  // Recompute and rescale have nothing to do before the map exists.
  RecomputeTempoMap(empty);
  RescaleTempoMap(empty, 96, 120);
  EXPECT_TRUE(errors_.empty());
  // The fixture's map has one entry, so a starting index of 2 lies outside it.
  RecomputeTempoMap(g_tempo, 2);
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"range error"});
  errors_.clear();
}

// ---------------------------------------------------------------- conversions

TEST_F(TempoConversionTest, TicksAndFramesConvertAcrossTempoChanges) {
  // 8 ticks per frame to 480, then 4 to 960, then 16.
  Build(120, {{480, 60}, {960, 240}});
  // All of these ticks lie exactly on a frame, which is why they convert both ways without loss.
  // Tick 956 is 480 + 119 x 4, so its frame is 60 + 119 = 179.
  const struct {
    uint32_t tick, frame;
  } both_ways[] = {{0, 0}, {8, 1}, {472, 59}, {480, 60}, {484, 61}, {956, 179}, {960, 180}, {976, 181}, {1920, 240}};
  for (const auto& c : both_ways) {
    EXPECT_EQ(TickToFrame(g_tempo, c.tick), c.frame) << c.tick;
    EXPECT_EQ(FrameToTick(g_tempo, c.frame), c.tick) << c.frame;
  }
  // Inside a frame ticks round to the nearest frame.
  EXPECT_EQ(TickToFrame(g_tempo, 3), 0u);
  EXPECT_EQ(TickToFrame(g_tempo, 5), 1u);
}

TEST_F(TempoConversionTest, TheOffsetMovesEveryFrameAndEarlierFramesAreTickZero) {
  Build(120, {{480, 60}});
  DriverRecorder driver;
  // One hour at 30 frames per second. The test does not recompute the map afterwards, yet the
  // conversions below have to include the new offset.
  SetSmpteOffset(108000);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"offset 108000"});
  EXPECT_EQ(SmpteOffset(), 108000u);
  EXPECT_EQ(TickToFrame(g_tempo, 0), 108000u);
  EXPECT_EQ(TickToFrame(g_tempo, 480), 108060u);
  EXPECT_EQ(TickToFrame(g_tempo, 484), 108061u);
  const struct {
    uint32_t frame, tick;
  } cases[] = {{0, 0}, {1, 0}, {107999, 0}, {108000, 0}, {108001, 8}, {108060, 480}};
  for (const auto& c : cases) EXPECT_EQ(FrameToTick(g_tempo, c.frame), c.tick) << c.frame;
}

TEST_F(TempoConversionTest, FramesAndTicksClampAtTheTopOfTheRange) {
  ASSERT_TRUE(StoreTimeBase(48));
  // The slowest tempo at base 48 gives 156250 microseconds per tick, about 4.7 frames, so the
  // highest tick overflows the frame count. The fastest tempo at base 192 gives about 26.7 ticks
  // per frame and overflows the other way.
  ASSERT_TRUE(SetTempo(g_tempo, 0, 8, false));
  EXPECT_EQ(TickToFrame(g_tempo, kMaxU32), kMaxU32);
  ASSERT_TRUE(StoreTimeBase(192));
  ASSERT_TRUE(SetTempo(g_tempo, 0, 250, false));
  EXPECT_EQ(FrameToTick(g_tempo, kMaxU32), kMaxU32);
  // A change far out starts at the last frame rather than wrapping to an early one.
  ASSERT_TRUE(SetTempo(g_tempo, 0, 8, false));
  ASSERT_TRUE(StoreTimeBase(48));
  ASSERT_TRUE(AddTempoChange(g_tempo, 4000000000u, 120, false));
  EXPECT_EQ(TempoEntries(g_tempo)[1].start_frame, kMaxU32);
}

TEST_F(TempoConversionTest, FrameToTickOfTickToFrameStaysWithinOneFrame) {
  const int rates[] = {24, 25, 29, 30};
  const int bases[] = {48, 120, 192};
  for (int base : bases) {
    ASSERT_TRUE(StoreTimeBase(base));
    for (int rate : rates) {
      ASSERT_TRUE(SetFrameRate(rate));
      SetSmpteOffset(rate == 25 ? 90000 : 17);
      // A fresh map for each combination, made after the base, rate and offset are set, so no
      // entries carry over from the previous round.
      FreeTempoMap(g_tempo);
      ASSERT_TRUE(InitTempoMap(g_tempo, 97, false));
      Build(97, {{1000, 8}, {1003, 250}, {5000, 131}, {9001, 60}, {20000, 173}});
      double most_ticks_per_frame = 0;
      for (const TempoEntry& e : Snapshot()) {
        // The duration of a frame divided by that of a tick is the number of ticks in a frame. The
        // entry with the most sets the tolerance for the whole map, since rounding to a frame can
        // lose more ticks there.
        most_ticks_per_frame = std::max(most_ticks_per_frame, CurrentFrameRate().us_per_frame / e.us_per_tick);
      }
      const int64_t bound = int64_t(std::ceil(most_ticks_per_frame));
      for (uint32_t t = 0; t < 30000; ++t) {
        // Signed 64-bit values let the difference go below zero when the result falls before the
        // starting tick.
        const int64_t back = FrameToTick(g_tempo, TickToFrame(g_tempo, t));
        ASSERT_LE(std::llabs(back - int64_t(t)), bound) << "tick " << t << " base " << base << " rate " << rate;
      }
    }
  }
}

TEST_F(TempoConversionTest, SongPositionRoundsUpToASixteenthAndMovesTheFrame) {
  // At time base 120 a sixteenth is 30 ticks. Tick 31 is past the first boundary, so it rounds up
  // to 2 sixteenths, tick 60; tick 120 is already on a boundary and stays at 4.
  const struct {
    int tempo;
    uint32_t offset, frame, tick, sixteenths, boundary_tick;
  } cases[] = {
      {155, 0, 3, 31, 2, 60},            // 10.33 ticks per frame: frame 3 is tick 31
      {120, 0, 15, 120, 4, 120},         // on a boundary the frame stays
      {120, 108000, 0, 0, 0, 0},         // before the offset: the song start
      {120, 108000, 108004, 32, 2, 60},  // 8 ticks per frame
  };
  for (const auto& c : cases) {
    SetSmpteOffset(c.offset);
    ASSERT_TRUE(SetTempo(g_tempo, 0, c.tempo, false));
    ASSERT_EQ(FrameToTick(g_tempo, c.frame), c.tick) << c.frame;
    // Passed in as the wanted frame and changed by the call to the frame of the boundary, so each
    // case needs its own copy.
    uint32_t frames = c.frame;
    EXPECT_EQ(SongPositionForFrame(g_tempo, frames), c.sixteenths) << c.frame;
    EXPECT_EQ(frames, TickToFrame(g_tempo, c.boundary_tick)) << c.frame;
  }
}

// ---------------------------------------------------------------- sending

TEST_F(TempoSendTest, SendsOnlyAChangedTempoUnlessForced) {
  Build(120, {{480, 90}});
  DriverRecorder driver;
  RedrawRecorder redraw;
  // The steps depend on each other, because each is compared with the tempo sent last. The first
  // one is forced, so the outcome does not depend on what was sent before.
  const struct {
    uint32_t tick;
    bool force;
    const char* sent;  // null: nothing
  } steps[] = {
      {0, true, "tempo 120"}, {100, false, nullptr},   {479, false, nullptr}, {480, false, "tempo 90"},
      {600, false, nullptr},  {600, true, "tempo 90"}, {0, false, "tempo 120"},
  };
  for (const auto& s : steps) {
    driver.clear();
    redraw.clear();
    SendTempoAt(g_tempo, s.tick, s.force);
    EXPECT_EQ(driver.calls(), s.sent ? std::vector<std::string>{s.sent} : std::vector<std::string>{}) << s.tick;
    // A redraw is requested at every step, even when nothing goes to the driver.
    EXPECT_EQ(redraw.bits(), kRedrawTempo) << s.tick;
  }
}

TEST_F(TempoSendTest, ATempoSentBySetTempoCountsAsSentLast) {
  SendTempoAt(g_tempo, 0, true);  // 120
  DriverRecorder driver;
  ASSERT_TRUE(SetTempo(g_tempo, 0, 130, true));
  // Stored without sending, so the map and the interface now disagree. If SetTempo did not record
  // the 130 it sent, 120 would look unchanged and be skipped below.
  ASSERT_TRUE(SetTempo(g_tempo, 0, 120, false));
  // The interface runs at 130 now, so 120 must go out again.
  SendTempoAt(g_tempo, 0, false);
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"tempo 130", "tempo 120"}));
}

// ---------------------------------------------------------------- ratio

TEST_F(TempoRatioTest, FormatsIntegerPartAndHundredths) {
  // The ratio counts in 64ths, and the hundredths are cut off, not rounded: 1/64 is 0.0156 and
  // shows as 0.01, 255/64 is 3.984 and shows as 3.98.
  const struct {
    uint8_t ratio;
    const char* text;
  } cases[] = {{255, "3.98"}, {32, "0.50"}, {64, "1.00"}, {96, "1.50"}, {128, "2.00"},
               {0, "0.00"},   {1, "0.01"},  {65, "1.01"}, {192, "3.00"}, {16, "0.25"}};
  for (const auto& c : cases) {
    // The filler exposes a missing terminator, as the text would then run on into the x
    // characters.
    char out[8] = "xxxxxxx";
    FormatTempoRatio(c.ratio, out);
    EXPECT_STREQ(out, c.text) << int(c.ratio);
  }
}

TEST_F(TempoRatioTest, SelectingAPresetStoresAndSendsIt) {
  g_song.settings = SongSettings{};
  g_song.settings.tempo_ratios[2] = 100;
  DriverRecorder driver;
  RedrawRecorder redraw;
  SelectTempoRatioPreset(0);
  SelectTempoRatioPreset(2);
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 2);
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"ratio 32", "ratio 100"}));
  EXPECT_EQ(redraw.bits(), kRedrawTempo);
  driver.clear();
  redraw.clear();
  // Valid indices are 0 to 2. Others leave the stored preset alone and cause no driver call or
  // redraw.
  for (int index : {-1, 3, 255}) SelectTempoRatioPreset(index);
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 2);
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(redraw.bits(), 0);
  // The fixture does not restore g_song, so the test puts the default settings back itself.
  g_song.settings = SongSettings{};
}

// ---------------------------------------------------------------- SMPTE

TEST_F(SmpteTest, FrameRatesAreTheFourSupportedOnes) {
  const struct {
    int rate;
    uint32_t per_second;
    bool drop;
  } cases[] = {{24, 24, false}, {25, 25, false}, {29, 30, true}, {30, 30, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFrameRate(c.rate)) << c.rate;
    const FrameRate& r = CurrentFrameRate();
    EXPECT_EQ(r.per_second, c.per_second);
    EXPECT_EQ(r.per_minute, 60 * c.per_second);
    EXPECT_EQ(r.per_hour, 3600 * c.per_second);
    EXPECT_EQ(r.drop_frame, c.drop);
    EXPECT_DOUBLE_EQ(r.us_per_frame, 1000000.0 / c.per_second);
    EXPECT_EQ(FrameRateCode(), c.rate);
  }
  ASSERT_TRUE(SetFrameRate(25));
  // A refused rate must leave the previous one, 25, fully in force.
  for (int rate : {0, -30, 23, 26, 28, 31, 60}) {
    EXPECT_FALSE(SetFrameRate(rate)) << rate;
    EXPECT_EQ(CurrentFrameRate().per_second, 25u) << rate;
    EXPECT_EQ(FrameRateCode(), 25) << rate;
  }
}

TEST_F(SmpteTest, FrameCountsConvertToTimeCodesAndBack) {
  const struct {
    int rate;
    uint32_t frames;
    const char* text;
  } cases[] = {
      {30, 0, "00:00:00:00"},      {30, 108000, "01:00:00:00"}, {30, 1799, "00:00:59:29"},
      {30, 1800, "00:01:00:00"},   {25, 90000, "01:00:00:00"},  {25, 1234, "00:00:49:09"},
      {24, 86399, "00:59:59:23"},  {24, 86400, "01:00:00:00"},  {30, 2700000, "25:00:00:00"},
  };
  // At rate 25, 1234 frames are 49 seconds and 9 frames. Hours do not wrap at 24, as the case of
  // 2700000 / 108000 = 25 shows.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFrameRate(c.rate));
    const SmpteTime t = FramesToSmpte(c.frames);
    EXPECT_EQ(Text(t), c.text) << c.frames;
    EXPECT_EQ(SmpteToFrames(t, false), c.frames) << c.text;
  }
}

TEST_F(SmpteTest, OneHourOffsetIsTickZeroAndEarlierTimesClampToIt) {
  SetSmpteOffset(108000);
  EXPECT_EQ(Text(FramesToSmpte(TickToFrame(g_tempo, 0))), "01:00:00:00");
  const SmpteTime before = {0, 59, 59, 29};
  // With the second argument true, a time before the offset is raised to it; with false the plain
  // count comes back, one frame short of the hour.
  EXPECT_EQ(SmpteToFrames(before, true), 108000u);
  EXPECT_EQ(SmpteToFrames(before, false), 107999u);
  EXPECT_EQ(SmpteToFrames({1, 0, 0, 1}, true), 108001u);
}

TEST_F(SmpteTest, LargeFieldsClampInsteadOfWrapping) {
  // 40,000 hours at 30 frames per second is past 2^32 frames.
  EXPECT_EQ(SmpteToFrames({40000, 0, 0, 0}, false), kMaxU32);
  EXPECT_EQ(SmpteToFrames({0, 0, 0, kMaxU32}, false), kMaxU32);
  EXPECT_EQ(SmpteToFrames({0, kMaxU32, kMaxU32, kMaxU32}, true), kMaxU32);
  ASSERT_TRUE(SetFrameRate(29));
  EXPECT_EQ(SmpteToFrames({kMaxU32, 0, 0, 0}, false), kMaxU32);
  // The last frame count still has a time code past every earlier one.
  ASSERT_TRUE(SetFrameRate(30));
  const uint32_t plain_hours = FramesToSmpte(kMaxU32).hours;
  ASSERT_TRUE(SetFrameRate(29));
  // A plain hour has 108000 frames and a drop-frame hour 107892, so the same count gives 39768
  // hours in one and 39808 in the other. The label clamped to 32 bits would give 39768 again, so
  // the hours must not be taken from it.
  EXPECT_GT(FramesToSmpte(kMaxU32).hours, plain_hours);
  EXPECT_EQ(DropFrameLabel(kMaxU32), kMaxU32);
}

// ---------------------------------------------------------------- drop-frame

TEST_F(DropFrameTest, RealFrameCountsAreLabelledSkippingTwoFramesAMinute) {
  ASSERT_TRUE(SetFrameRate(29));
  // The first minute of each ten has 1800 real frames and the other nine have 1798, since their
  // labels start at frame 02. Ten minutes are 1800 + 9 x 1798 = 17982 frames, and an hour is six
  // times that, 107892.
  const struct {
    uint32_t real;
    const char* text;
  } cases[] = {
      {0, "00:00:00:00"},      {1799, "00:00:59:29"},     {1800, "00:01:00:02"},   {3597, "00:01:59:29"},
      {3598, "00:02:00:02"},   {16184, "00:09:00:02"},    {17981, "00:09:59:29"},  {17982, "00:10:00:00"},
      {19781, "00:10:59:29"},  {19782, "00:11:00:02"},    {107892, "01:00:00:00"},
  };
  for (const auto& c : cases) {
    const SmpteTime t = FramesToSmpte(c.real);
    EXPECT_EQ(Text(t), c.text) << c.real;
    EXPECT_EQ(SmpteToFrames(t, false), c.real) << c.text;
  }
}

TEST_F(DropFrameTest, TypedTimeCodesGiveRealFrameCounts) {
  ASSERT_TRUE(SetFrameRate(29));
  // The nominal count is 1802, less the two labels skipped at minute 1. Ten minutes lose 18
  // labels: 18000 - 18 = 17982.
  EXPECT_EQ(SmpteToFrames({0, 1, 0, 2}, false), 1800u);
  EXPECT_EQ(SmpteToFrames({0, 10, 0, 0}, false), 17982u);
  EXPECT_EQ(SmpteToFrames({0, 0, 59, 29}, false), 1799u);
  EXPECT_EQ(SmpteToFrames({1, 0, 0, 0}, false), 107892u);
}

TEST_F(DropFrameTest, LabelsRoundTripAndNeverShowSkippedFrames) {
  ASSERT_TRUE(SetFrameRate(29));
  uint32_t previous = 0;
  // 200000 frames run for more than eleven ten-minute blocks, and so past the first full hour.
  for (uint32_t n = 0; n <= 200000; ++n) {
    const uint32_t label = DropFrameLabel(n);
    ASSERT_EQ(DropFrameReal(label), n) << n;
    if (n > 0) {
      // Labels may jump ahead but must not repeat or go back, otherwise two real frames would
      // share a time code.
      ASSERT_GT(label, previous) << n;
    }
    previous = label;
    const SmpteTime t = FramesToSmpte(n);
    // Frames 00 and 01 of second 0 exist only in minutes divisible by ten.
    if (t.seconds == 0 && t.frames < 2) {
      ASSERT_EQ(t.minutes % 10, 0u) << n << " " << Text(t);
    }
  }
}

}  // namespace
}  // namespace melo
