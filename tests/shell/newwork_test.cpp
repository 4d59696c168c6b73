#include "shell/startup.h"

#include <gtest/gtest.h>

#include "files/comments.h"
#include "files/songreset.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/region.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/error_capture.h"

namespace melo {
namespace {

TEST(NewWork, EmptiesEveryTrackAndClearsTheChangedFlag) {
  testing::ErrorCapture errors;
  HeapSetDosMemory(4096);
  ASSERT_TRUE(HeapCreate(250, kNoMaximum, 1));
  InitTrackTable();
  g_meter = MeterMap{};
  g_tempo = TempoMap{};
  g_comments = Comments{};  // an earlier test's block belongs to a heap that is gone
  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  ASSERT_TRUE(InitTempoMap(g_tempo, 100, false));
  ASSERT_TRUE(InitSongExtras());
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  ASSERT_TRUE(AddTempoChange(g_tempo, 960, 140, false));
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  const uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(9, sysex, sizeof sysex));
  ASSERT_TRUE(SetTrackName(g_regions[2].name, "Verse"));
  ASSERT_TRUE(InsertEvent(g_song.clipboard[4], 0, MakeEvent(5, 0x90, 60, 100, 10)));
  for (int t : {0, 7, 255}) {
    ASSERT_TRUE(InsertEvent(g_song.tracks[t].events, 0, MakeEvent(100u * t, 0x90, 60, 100, 10)));
    ASSERT_TRUE(SetTrackName(g_song.tracks[t].name, "Piano"));
    SelectTrack(t, true);
  }
  g_song.from = 5;
  g_song.thru = 50;
  g_song.changed = true;
  ComputeSongEnd();
  ASSERT_EQ(g_song.song_end, 25500u);

  NewWork();

  for (const Track& track : g_song.tracks) {
    EXPECT_EQ(track.events.count, 0);
    EXPECT_EQ(track.events.handle, kNullHandle);
    EXPECT_EQ(track.name, nullptr);
    EXPECT_EQ(track.flags, kTrackMuted);
  }
  EXPECT_EQ(g_song.settings.selected_count, 0);
  EXPECT_EQ(g_song.from, 0u);
  EXPECT_EQ(g_song.thru, 0u);
  EXPECT_EQ(g_song.song_end, 0u);
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(g_meter.count, 1);
  EXPECT_EQ(g_tempo.count, 1);
  EXPECT_EQ(TempoAt(g_tempo, 5000), 100);
  EXPECT_EQ(CurrentTimeFormat(), kFormatMbt);
  EXPECT_EQ(g_sysx[9].data, kNullHandle);
  EXPECT_EQ(g_regions[2].name, nullptr);
  EXPECT_EQ(g_song.clipboard[4].count, 0);
  // What is left are the two maps and the empty comment.
  int used = 0;
  HeapWalk([](const HeapBlockInfo& b, void* count) { *static_cast<int*>(count) += b.handle != kNullHandle; }, &used);
  EXPECT_EQ(used, 3);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace melo
