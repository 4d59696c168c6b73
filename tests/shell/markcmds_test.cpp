#include "shell/markcmds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/dialog_watch.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "ui/input.h"

namespace melo {
namespace {

using testing::g_requested;
using testing::g_seen;
using testing::Keys;

class MarkCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ClearRegions();
    ASSERT_TRUE(InsertEvent(g_song.tracks[3].events, 0, MakeEvent(4000, 0x90, 60, 100, 50)));
    g_song.song_end = 100;  // stale: the commands that need it recompute it
    g_song.from = 480;
    g_song.thru = 1920;
    g_song.settings.now = 965;
    g_song.changed = g_song.playing = g_song.recording = false;
    ASSERT_TRUE(testing::StartDialogWatch());
  }
  void TearDown() override {
    testing::StopDialogWatch();
    ClearRegions();
    InitTrackTable();
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
  }
};

struct CommandCase {
  const char* what;
  void (*command)();
  uint32_t now;
  uint32_t from, thru, want_now;
  bool goes;  // a Go to: the meter and the tempo are redrawn as well
};

TEST_F(MarkCommandsTest, MarkAndGoToCommandsMoveTheMarkers) {
  // From 480, Thru 1920, the last event at 4000; time base 120 in 4/4.
  const CommandCase cases[] = {
      {"From = Now", FromIsNowCommand, 965, 965, 1920, 965, false},
      {"From = Now past Thru", FromIsNowCommand, 3000, 3000, 3000, 3000, false},
      {"Thru = Now", ThruIsNowCommand, 965, 480, 965, 965, false},
      {"Thru = Now before From", ThruIsNowCommand, 100, 100, 100, 100, false},
      {"From = start", FromIsStartCommand, 965, 0, 1920, 965, false},
      {"Thru = end", ThruIsEndCommand, 965, 480, 4000, 965, false},
      {"GoTo From", GotoFromCommand, 965, 480, 1920, 480, true},
      {"GoTo Thru", GotoThruCommand, 965, 480, 1920, 1920, true},
      {"GoTo beginning", GotoBeginningCommand, 965, 480, 1920, 0, true},
      {"GoTo end", GotoEndCommand, 965, 480, 1920, 4000, true},
      {"previous measure inside one", PreviousMeasureCommand, 965, 480, 1920, 960, true},
      {"previous measure from its start", PreviousMeasureCommand, 960, 480, 1920, 480, true},
      {"previous measure in measure 1", PreviousMeasureCommand, 0, 480, 1920, 0, true},
      {"next measure", NextMeasureCommand, 0, 480, 1920, 479, true},
      {"next measure from its last tick", NextMeasureCommand, 479, 480, 1920, 959, true},
      {"previous beat", PreviousBeatCommand, 965, 480, 1920, 960, true},
      {"previous beat from a beat", PreviousBeatCommand, 960, 480, 1920, 840, true},
      {"next beat", NextBeatCommand, 965, 480, 1920, 1080, true},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_song.from = 480;
    g_song.thru = 1920;
    g_song.settings.now = c.now;
    g_song.song_end = 100;
    g_requested = 0;
    c.command();
    EXPECT_EQ(g_song.from, c.from);
    EXPECT_EQ(g_song.thru, c.thru);
    EXPECT_EQ(g_song.settings.now, c.want_now);
    EXPECT_NE(g_requested & kRedrawMarkers, 0);
    EXPECT_EQ(g_requested & (kRedrawMeter | kRedrawTempo), c.goes ? kRedrawMeter | kRedrawTempo : 0);
  }
}

TEST_F(MarkCommandsTest, TheEndCommandsRecomputeTheSongEnd) {
  ThruIsEndCommand();
  EXPECT_EQ(g_song.song_end, 4000u);
  ASSERT_TRUE(InsertEvent(g_song.tracks[200].events, 0, MakeEvent(5000, 0x90, 60, 100, 50)));
  GotoEndCommand();
  EXPECT_EQ(g_song.song_end, 5000u);
  EXPECT_EQ(g_song.settings.now, 5000u);
}

struct PromptCase {
  const char* what;
  void (*command)();
  const char* prompt;
  const char* keys;
  uint32_t from, thru, now;
};

TEST_F(MarkCommandsTest, ValueCommandsAskForATimeAndCancellingChangesNothing) {
  const PromptCase cases[] = {
      {"From value", FromValueCommand, "Enter value for From marker:", "3\r", 960, 1920, 965},
      {"From value past Thru", FromValueCommand, "Enter value for From marker:", "6\r", 2400, 2400, 965},
      {"From value cancelled", FromValueCommand, "Enter value for From marker:", "6\x1b", 480, 1920, 965},
      {"Thru value", ThruValueCommand, "Enter value for Thru marker:", "3:2\r", 480, 1080, 965},
      {"Thru value before From", ThruValueCommand, "Enter value for Thru marker:", "1\r", 0, 0, 965},
      {"Thru value cancelled", ThruValueCommand, "Enter value for Thru marker:", "\x1b", 480, 1920, 965},
      {"Goto time", GotoTimeCommand, "Goto time:", "7\r", 480, 1920, 2880},
      {"Goto time cancelled", GotoTimeCommand, "Goto time:", "7\x1b", 480, 1920, 965},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_song.from = 480;
    g_song.thru = 1920;
    g_song.settings.now = 965;
    g_seen.clear();
    Keys(c.keys);
    c.command();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_NE(g_seen.find(c.prompt), std::string::npos) << g_seen;
    EXPECT_EQ(g_song.from, c.from);
    EXPECT_EQ(g_song.thru, c.thru);
    EXPECT_EQ(g_song.settings.now, c.now);
  }
}

TEST_F(MarkCommandsTest, ThePromptsStartFromTheMarkersValue) {
  // Enter alone keeps the shown value: each prompt shows its own marker.
  g_song.settings.now = 1000;
  Keys("\r");
  FromValueCommand();
  EXPECT_EQ(g_song.from, 480u);
  Keys("\r");
  GotoTimeCommand();
  EXPECT_EQ(g_song.settings.now, 1000u);
  Keys("\r");
  ThruValueCommand();
  EXPECT_EQ(g_song.thru, 1920u);
}

TEST_F(MarkCommandsTest, PunchDialogShowsItsTitleCheckBoxAndTimes) {
  g_punch = {1, 480, 960};
  Keys("\x1b");
  PunchInCommand();
  for (const char* text : {"Punch-In settings", "[X] Enabled", "In time:\xB3    2:01:000", "Out time:\xB3    3:01:000"})
    EXPECT_NE(g_seen.find(text), std::string::npos) << text << "\n" << g_seen;
}

struct PunchCase {
  const char* what;
  const char* keys;  // both openings' keys
  int errors;
  PunchSettings want;
  bool stored;
};

TEST_F(MarkCommandsTest, PunchDialogRefusesAnInTimeNotBeforeTheOutTimeWhenEnabled) {
  const PunchCase cases[] = {
      // Enabled, in = out: refused; the dialog comes back with what was
      // typed, so that only the out time needs changing.
      {"refused then mended", " \t2\t2\r\t\t3\r", 1, {1, 480, 960}, true},
      {"refused then cancelled", " \t2\t2\r\x1b", 1, {0, 0, 0}, false},
      {"in after out refused", " \t3\t2\r\x1b", 1, {0, 0, 0}, false},
      {"enabled and in order", " \t2\t3\r", 0, {1, 480, 960}, true},
      {"disabled takes any times", "\t5\t2\r", 0, {0, 1920, 480}, true},
      {"disabled with equal times", "\t2\t2\r", 0, {0, 480, 480}, true},
      {"cancelled", " \t2\t3\x1b", 0, {0, 0, 0}, false},
  };
  for (const PunchCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ErrorCapture errors;
    g_punch = PunchSettings{};
    g_song.changed = false;
    g_requested = 0;
    Keys(c.keys);
    PunchInCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    ASSERT_EQ(int(errors.errors().size()), c.errors);
    for (const testing::ReportedError& e : errors.errors()) {
      EXPECT_EQ(e.kind, "ERROR");
      EXPECT_EQ(e.line1, "Punch-in time must be less than Punch-out time");
      EXPECT_EQ(e.line2, "");
    }
    EXPECT_EQ(g_punch.enabled, c.want.enabled);
    EXPECT_EQ(g_punch.in_time, c.want.in_time);
    EXPECT_EQ(g_punch.out_time, c.want.out_time);
    EXPECT_EQ(g_song.changed, c.stored);
    EXPECT_EQ((g_requested & kRedrawFileName) != 0, c.stored);
    EXPECT_NE(g_requested & kRedrawPunch, 0);
  }
}

}  // namespace
}  // namespace melo
