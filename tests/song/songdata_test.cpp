// The song data that travels with the work file besides tracks and maps:
// region memory, punch settings, System Exclusive slots and MIDI settings.
#include <gtest/gtest.h>

#include "song/heapmem.h"
#include "song/midivars.h"
#include "song/region.h"
#include "song/sysxslots.h"
#include "song/tracks.h"
#include "support/error_capture.h"

namespace melo {
namespace {

TEST(RegionMemory, TrackBitsFollowSixteenTracksAWord) {
  Region r;
  for (int t : {0, 15, 16, 255}) SetRegionTrackSelected(r, t, true);
  EXPECT_EQ(r.tracks[0], 0x8001);
  EXPECT_EQ(r.tracks[1], 0x0001);
  EXPECT_EQ(r.tracks[15], 0x8000);
  EXPECT_TRUE(RegionTrackSelected(r, 255));
  EXPECT_FALSE(RegionTrackSelected(r, 254));
  SetRegionTrackSelected(r, 15, false);
  EXPECT_EQ(r.tracks[0], 0x0001);
}

TEST(RegionMemory, ClearingFreesNamesAndResetsPunch) {
  ASSERT_TRUE(SetTrackName(g_regions[4].name, "Chorus"));
  g_regions[4].from = 10;
  g_punch = PunchSettings{1, 480, 960};
  ClearRegions();
  EXPECT_EQ(g_regions[4].name, nullptr);
  EXPECT_EQ(g_regions[4].from, 0u);
  EXPECT_EQ(g_punch.enabled, 0);
  EXPECT_EQ(g_punch.out_time, 0u);
}

class RegionSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    for (Region& r : g_regions) r = Region{};  // names of a heap that is gone
    InitTrackTable();
    ClearRegions();
  }
};

TEST_F(RegionSlotTest, RecallRestoresTheRangeAndExactlyTheMemorizedSelection) {
  for (int t : {1, 17, 200}) SelectTrack(t, true);
  g_song.from = 480;
  g_song.thru = 1919;
  MemorizeRegion(3);

  SelectAllTracks(false);
  for (int t : {0, 17, 255}) SelectTrack(t, true);
  g_song.from = 5;
  g_song.thru = 6;
  RecallRegion(3);

  EXPECT_EQ(g_song.from, 480u);
  EXPECT_EQ(g_song.thru, 1919u);
  for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(TrackSelected(t), t == 1 || t == 17 || t == 200) << t;
  EXPECT_EQ(g_song.settings.selected_count, 3);
}

TEST_F(RegionSlotTest, RecallTakesTheStoredRangeWithoutMarkerCorrection) {
  g_regions[0].from = 900;
  g_regions[0].thru = 100;  // as a file may hold it
  RecallRegion(0);
  EXPECT_EQ(g_song.from, 900u);
  EXPECT_EQ(g_song.thru, 100u);
}

TEST_F(RegionSlotTest, NamesAreTrimmedCutAndClearedWhenEmpty) {
  struct {
    const char* text;
    const char* stored;  // null: no name
  } cases[] = {
      {"  Verse 2  ", "Verse 2"},
      {"   ", nullptr},
      {"", nullptr},
      {"   A name that goes on well past thirty-five characters", "A name that goes on well past thirt"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetRegionName(2, c.text));
    if (c.stored)
      EXPECT_STREQ(g_regions[2].name, c.stored) << c.text;
    else
      EXPECT_EQ(g_regions[2].name, nullptr) << c.text;
  }
  EXPECT_FALSE(SetRegionName(10, "x"));
}

TEST(PunchTimes, EqualTimesAreRefusedOnlyWhilePunchIsEnabled) {
  EXPECT_FALSE(PunchTimesValid(true, 480, 480));
  EXPECT_FALSE(PunchTimesValid(true, 960, 480));
  EXPECT_TRUE(PunchTimesValid(true, 479, 480));
  EXPECT_TRUE(PunchTimesValid(false, 480, 480));
  EXPECT_TRUE(PunchTimesValid(false, 960, 480));
}

class SysxSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(1 << 11);  // 32 KiB
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    InitSysxSlots();
  }
  testing::ErrorCapture errors_;
};

TEST_F(SysxSlotsTest, DataIsCopiedInAndClearedOut) {
  const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(63, bytes, sizeof bytes));
  ASSERT_NE(SysxSlotBytes(63), nullptr);
  EXPECT_EQ(g_sysx[63].size, 4);
  EXPECT_EQ(SysxSlotBytes(63)[1], 0x41);
  ASSERT_TRUE(SetTrackName(g_sysx[63].name, "Reverb"));
  g_sysx[63].flags = kSysxAuto;
  ClearSysxSlot(63);
  EXPECT_EQ(SysxSlotBytes(63), nullptr);
  EXPECT_EQ(g_sysx[63].size, 0);
  EXPECT_EQ(g_sysx[63].flags, 0);
  EXPECT_EQ(g_sysx[63].name, nullptr);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SysxSlotsTest, AFailedAllocationKeepsTheSlot) {
  const uint8_t bytes[] = {0xF0, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(0, bytes, sizeof bytes));
  static uint8_t big[60000];
  EXPECT_FALSE(SetSysxSlotData(0, big, sizeof big));  // more than the heap holds
  EXPECT_EQ(g_sysx[0].size, 2);
  EXPECT_EQ(SysxSlotBytes(0)[1], 0xF7);
  ASSERT_TRUE(SetSysxSlotData(0, nullptr, 0));
  EXPECT_EQ(SysxSlotBytes(0), nullptr);
}

TEST(TransportSettings, ResetKeepsWhatTheSettingsFileGives) {
  g_midi.clock_source = kClockSmpte;
  g_midi.metronome_accent = true;
  g_midi.patch_search_back = true;
  g_midi.use_translation = true;
  g_midi.translation[3] = 200;
  g_midi.thru = false;
  g_midi.record_channels = 1;
  g_midi.record_filter = 0;
  g_midi.count_in = 4;
  ResetTransportSettings();
  EXPECT_EQ(g_midi.clock_source, kClockSmpte);
  EXPECT_TRUE(g_midi.metronome_accent && g_midi.patch_search_back && g_midi.use_translation);
  EXPECT_EQ(g_midi.translation[3], 200);
  EXPECT_TRUE(g_midi.thru);
  EXPECT_EQ(g_midi.record_channels, kAllRecordChannels);
  EXPECT_EQ(g_midi.record_filter, kDefaultRecordFilter);
  EXPECT_EQ(g_midi.count_in, 1);
  g_midi = MidiSettings{};
}

}  // namespace
}  // namespace melo
