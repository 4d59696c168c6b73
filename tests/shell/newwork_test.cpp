#include "shell/startup.h"

#include <gtest/gtest.h>

#include "song/heapmem.h"
#include "song/tracks.h"
#include "support/error_capture.h"

namespace melo {
namespace {

TEST(NewWork, EmptiesEveryTrackAndClearsTheChangedFlag) {
  testing::ErrorCapture errors;
  HeapSetDosMemory(4096);
  ASSERT_TRUE(HeapCreate(250, kNoMaximum, 1));
  InitTrackTable();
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
  // Every block went back to the heap.
  EXPECT_EQ(HeapFreeTotal(), HeapLargestFree(false));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace melo
