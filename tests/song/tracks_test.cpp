#include "song/tracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "support/error_capture.h"
#include "support/song_recorders.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;

class TrackTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    // The streams of an earlier test belong to a heap that is gone.
    InitTrackTable();
    g_song.current_track = 0;
  }
  void TearDown() override {
    ClearTrackTable();
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }
  std::vector<std::string> TakeErrors() {
    auto m = errors_.messages();
    errors_.clear();
    return m;
  }
  // Gives `track` events at the given times.
  void Fill(int track, const std::vector<uint32_t>& times) {
    Stream& s = g_song.tracks[track].events;
    Event* e = AllocStream(s, uint32_t(times.size()));
    ASSERT_NE(e, nullptr);
    for (size_t i = 0; i < times.size(); ++i) e[i] = MakeEvent(times[i], 0x90, 60, 100, 10000);
  }

  ErrorCapture errors_;
};

void ExpectDefaultTrack(const Track& t, int i) {
  EXPECT_EQ(t.events.handle, kNullHandle) << i;
  EXPECT_EQ(t.events.count, 0) << i;
  EXPECT_EQ(t.time_offset, 0) << i;
  EXPECT_EQ(t.name, nullptr) << i;
  EXPECT_EQ(t.name2, nullptr) << i;
  EXPECT_EQ(t.forced_channel, -1) << i;
  EXPECT_EQ(t.key_plus, 0) << i;
  EXPECT_EQ(t.vel_plus, 0) << i;
  EXPECT_EQ(t.port, 0) << i;
  EXPECT_EQ(t.flags, kTrackMuted) << i;
  EXPECT_EQ(t.loop_count, 1) << i;
  EXPECT_EQ(t.patch, -1) << i;
}

void ExpectDefaultSettings(const SongSettings& s) {
  EXPECT_EQ(s.solo_track, -1);
  EXPECT_EQ(s.now, 0u);
  EXPECT_EQ(s.edit_position, 0u);
  EXPECT_EQ(s.tempo_ratio_preset, 1);
  EXPECT_EQ(s.tempo_ratios[0], 32);
  EXPECT_EQ(s.tempo_ratios[1], 64);
  EXPECT_EQ(s.tempo_ratios[2], 128);
  EXPECT_EQ(s.rewind_time, 0u);
  EXPECT_EQ(s.stop_time, 0xFFFFFFu);
  EXPECT_EQ(s.selected_count, 0);
  EXPECT_EQ(s.shuttle_flags, 0);
}

void ScribbleOnSettings() {
  SongSettings& s = g_song.settings;
  s.solo_track = 4;
  s.now = 99;
  s.edit_position = 5;
  s.tempo_ratio_preset = 2;
  s.tempo_ratios[1] = 3;
  s.rewind_time = 7;
  s.stop_time = 8;
  s.selected_count = 9;
  s.shuttle_flags = 6;
}

TEST_F(TrackTableTest, InitTrackTableGivesEveryTrackAndSettingItsDefault) {
  for (Track& t : g_song.tracks) {
    t.time_offset = 5;
    t.forced_channel = 3;
    t.key_plus = 1;
    t.vel_plus = 2;
    t.port = 4;
    t.flags = kTrackSelected | kTrackBit3;
    t.loop_count = 7;
    t.patch = 9;
  }
  ScribbleOnSettings();
  InitTrackTable();
  for (int i = 0; i < kTrackCount; ++i) ExpectDefaultTrack(g_song.tracks[i], i);
  ExpectDefaultSettings(g_song.settings);
}

TEST_F(TrackTableTest, ClearTrackTableFreesEveryStreamAndName) {
  const uint32_t free_before = HeapFreeTotal();
  Fill(0, {1, 2, 3});
  Fill(255, {4});
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name, "Drums"));
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name2, "Kit"));
  g_song.tracks[3].flags = kTrackSelected;
  ScribbleOnSettings();
  ClearTrackTable();
  for (int i = 0; i < kTrackCount; ++i) ExpectDefaultTrack(g_song.tracks[i], i);
  ExpectDefaultSettings(g_song.settings);
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST_F(TrackTableTest, SetTrackNameKeepsACopyOrNothing) {
  char* field = nullptr;
  char text[] = "Bass";
  ASSERT_TRUE(SetTrackName(field, text));
  ASSERT_NE(field, nullptr);
  EXPECT_NE(field, text);
  text[0] = 'X';
  EXPECT_STREQ(field, "Bass");
  ASSERT_TRUE(SetTrackName(field, "Lead line"));  // the old string is freed
  EXPECT_STREQ(field, "Lead line");
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_TRUE(SetTrackName(field, "old"));
    EXPECT_TRUE(SetTrackName(field, none));
    EXPECT_EQ(field, nullptr);
  }
}

TEST_F(TrackTableTest, SetTrackNameToItsOwnTextKeepsIt) {
  char*& field = g_song.tracks[0].name;
  ASSERT_TRUE(SetTrackName(field, "Strings"));
  ASSERT_TRUE(SetTrackName(field, field));
  EXPECT_STREQ(field, "Strings");
}

TEST_F(TrackTableTest, SelectionCallsKeepTheCountExact) {
  SelectTrack(3, true);
  SelectTrack(3, true);
  SelectTrack(10, true);
  EXPECT_EQ(g_song.settings.selected_count, 2);
  SelectTrack(10, false);
  SelectTrack(10, false);
  SelectTrack(11, false);
  EXPECT_EQ(g_song.settings.selected_count, 1);
  EXPECT_TRUE(TrackSelected(3));
  EXPECT_FALSE(TrackSelected(10));
  ToggleTrackSelection(3);
  ToggleTrackSelection(200);
  EXPECT_FALSE(TrackSelected(3));
  EXPECT_TRUE(TrackSelected(200));
  EXPECT_EQ(g_song.settings.selected_count, 1);
  SelectAllTracks(true);
  EXPECT_EQ(g_song.settings.selected_count, kTrackCount);
  SelectAllTracks(false);
  EXPECT_EQ(g_song.settings.selected_count, 0);
  // The other flags stay.
  EXPECT_EQ(g_song.tracks[3].flags, kTrackMuted);
}

TEST_F(TrackTableTest, InvertSelectionLeavesTheOtherTracksSelected) {
  for (int selected : {0, 1, 5, 256}) {
    SelectAllTracks(false);
    for (int i = 0; i < selected; ++i) SelectTrack(i, true);
    const uint16_t old = g_song.settings.selected_count;
    InvertTrackSelection();
    EXPECT_EQ(g_song.settings.selected_count, kTrackCount - old) << selected;
    EXPECT_EQ(RecountSelectedTracks(), kTrackCount - old);
    if (selected < kTrackCount) {
      EXPECT_TRUE(TrackSelected(kTrackCount - 1));
    }
    if (selected > 0) {
      EXPECT_FALSE(TrackSelected(0));
    }
  }
}

TEST_F(TrackTableTest, RecountCountsTheSelectedBits) {
  g_song.tracks[1].flags |= kTrackSelected;
  g_song.tracks[7].flags = kTrackSelected | kTrackArchived;
  g_song.tracks[8].flags = kTrackArchived | kTrackMuted | kTrackBit3;
  EXPECT_EQ(RecountSelectedTracks(), 2);
  EXPECT_EQ(g_song.settings.selected_count, 2);
}

TEST_F(TrackTableTest, SelectingATrackOutsideTheTableIsARangeError) {
  SelectTrack(-1, true);
  SelectTrack(kTrackCount, true);
  ToggleTrackSelection(300);
  EXPECT_EQ(RecountSelectedTracks(), 0);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"range error", "range error", "range error"}));
}

// The interface's handler reads these while the song plays: each setter
// writes its field inside one hold of the interrupt, and nothing else.
TEST_F(TrackTableTest, EachPlayParameterIsWrittenByItsSetterWithTheInterruptHeld) {
  struct Case {
    const char* name;
    void (*set)();
    int (*read)();
    int expected;
  };
  const Case cases[] = {
      {"mute", [] { SetTrackFlag(4, kTrackMuted, false); }, [] { return int(g_song.tracks[4].flags); }, 0},
      {"archive", [] { SetTrackFlag(4, kTrackArchived, true); }, [] { return int(g_song.tracks[4].flags); },
       kTrackMuted | kTrackArchived},
      {"loop", [] { SetTrackLoopCount(4, 9999); }, [] { return int(g_song.tracks[4].loop_count); }, 9999},
      {"key+", [] { SetTrackKeyPlus(4, -127); }, [] { return int(g_song.tracks[4].key_plus); }, -127},
      {"vel+", [] { SetTrackVelPlus(4, 50); }, [] { return int(g_song.tracks[4].vel_plus); }, 50},
      {"offset", [] { SetTrackTimeOffset(4, -32767); }, [] { return int(g_song.tracks[4].time_offset); }, -32767},
      {"port", [] { SetTrackPort(4, 7); }, [] { return int(g_song.tracks[4].port); }, 7},
      {"channel", [] { SetTrackForcedChannel(4, 15); }, [] { return int(g_song.tracks[4].forced_channel); }, 15},
      {"patch", [] { SetTrackPatch(4, 127); }, [] { return int(g_song.tracks[4].patch); }, 127},
      {"select", [] { SelectTrack(4, true); }, [] { return int(g_song.tracks[4].flags); },
       kTrackMuted | kTrackSelected},
      {"toggle", [] { ToggleTrackSelection(4); }, [] { return int(g_song.tracks[4].flags); },
       kTrackMuted | kTrackSelected},
      {"select all", [] { SelectAllTracks(true); }, [] { return int(g_song.tracks[255].flags); },
       kTrackMuted | kTrackSelected},
      {"invert", [] { InvertTrackSelection(); }, [] { return int(g_song.tracks[0].flags); },
       kTrackMuted | kTrackSelected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitTrackTable();
    DriverRecorder driver;
    c.set();
    EXPECT_EQ(c.read(), c.expected);
    EXPECT_EQ(driver.unheld_changes(), std::vector<std::string>{});
    EXPECT_EQ(driver.holds(), 1);  // the whole selection at once, too
    EXPECT_EQ(driver.hold_depth(), 0);
    EXPECT_TRUE(driver.calls().empty());
  }
  // A track outside the table is a range error and nothing is held.
  DriverRecorder driver;
  SetTrackKeyPlus(256, 5);
  SetTrackFlag(-1, kTrackMuted, false);
  EXPECT_EQ(TakeErrors().size(), 2u);
  EXPECT_EQ(driver.holds(), 0);
}

TEST_F(TrackTableTest, CommandTrackIsTheCurrentTrackUnlessOthersAreSelected) {
  struct Case {
    std::vector<int> selected;
    int expected;
  } cases[] = {
      {{}, 5}, {{5}, 5}, {{6}, -1}, {{5, 6}, -1}, {{0, 1}, -1},
  };
  for (const Case& c : cases) {
    SelectAllTracks(false);
    for (int t : c.selected) SelectTrack(t, true);
    g_song.current_track = 5;
    EXPECT_EQ(CommandTrack(), c.expected) << c.selected.size();
  }
}

TEST_F(TrackTableTest, SongEndIsTheLatestLastEvent) {
  EXPECT_EQ(ComputeSongEnd(), 0u);
  EXPECT_EQ(g_song.song_end, 0u);
  Fill(2, {10, 500});
  Fill(40, {900});
  Fill(255, {100, 800});  // a long note does not count, only its start
  EXPECT_EQ(ComputeSongEnd(), 900u);
  EXPECT_EQ(g_song.song_end, 900u);
  FreeStream(g_song.tracks[40].events);
  EXPECT_EQ(ComputeSongEnd(), 800u);
}

TEST_F(TrackTableTest, TrackRangeFromEqualToThruSelectsTheEventsAtThatTime) {
  Fill(9, {5, 30, 30, 30, 60});
  uint32_t first = 0, end = 0;
  const Event* e = TrackRange(9, 30, 30, &first, &end);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(e, StreamEvents(g_song.tracks[9].events) + 1);
  EXPECT_EQ(TrackRange(9, 0, 60, &first, &end), StreamEvents(g_song.tracks[9].events));
  EXPECT_EQ(end, 5u);
  EXPECT_EQ(TrackRange(10, 0, kMaxTick, &first, &end), nullptr);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 0u);
}

TEST_F(TrackTableTest, TrackRangeOfATrackOutsideTheTableIsARangeError) {
  uint32_t first = 7, end = 7;
  EXPECT_EQ(TrackRange(256, 0, 10, &first, &end), nullptr);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{"range error"});
}

TEST(TrackTextTest, NumericTextIsAnOptionalSignAndDigits) {
  struct Case {
    const char* text;
    bool numeric;
  } cases[] = {
      {"123", true}, {"+5", true}, {"-42", true}, {"0", true},    {"-", true},    {"+", true},
      {"", true},    {"12a", false}, {" 12", false}, {"12 ", false}, {"1-2", false}, {"--1", false},
      {"+-1", false}, {"x", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumericText(c.text), c.numeric) << (c.text ? c.text : "(null)");
  }
}

TEST(TrackTextTest, TrimRemovesLeadingAndTrailingBlanks) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  Piano  ", "Piano"}, {"\t a b \t", "a b"}, {"x", "x"},   {"", ""},
      {" \t \t", ""},         {"end  ", "end"},     {"  start", "start"}, {"in\tside", "in\tside"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::strcpy(buffer, c.text);
    TrimText(buffer);
    EXPECT_STREQ(buffer, c.trimmed) << '"' << c.text << '"';
  }
  TrimText(nullptr);
}

}  // namespace
}  // namespace melo
