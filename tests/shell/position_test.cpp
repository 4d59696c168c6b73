#include "shell/position.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/input.h"

namespace melo {
namespace {

constexpr int kPositionRow = 22;  // R - 3 on a 25-row screen

std::string WindowText(const Window* w, int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text.push_back(static_cast<char>(w->rows[row][c].ch));
  return text;
}

void Scribble(Window* w, int row, int col, int length) {
  for (int c = col; c < col + length; ++c) w->rows[row][c].ch = '#';
}

// The gauge row as it should be: the ends and the track with its mark.
std::string Gauge(int mark) {
  std::string row(80, ' ');
  row[1] = char(kGaugeBeginningChar);
  row[2] = char(kGaugeMeasureBackChar);
  row[3] = char(kGaugeBeatBackChar);
  for (int i = 0; i < kGaugeTrackCells; ++i) row[kGaugeTrackCol + i] = char(i == mark ? kGaugeMarkChar : kGaugeTrackChar);
  row[75] = char(kGaugeBeatForwardChar);
  row[76] = char(kGaugeMeasureForwardChar);
  row[77] = char(kGaugeEndChar);
  return row;
}

uint16_t g_requested = 0;
void Collect(uint16_t bits) { g_requested |= bits; }

class PositionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    g_song.from = g_song.thru = g_song.song_end = 0;
    g_song.playing = g_song.recording = false;
    g_requested = 0;
    SetRedrawHandler(Collect);
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(StartMouse(true));
    SetEventMask(kEventKey | kEventPress1 | kEventPress2);
    ASSERT_TRUE(CreatePositionWindow(kPositionRow));
    window = PositionWindow();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    DestroyPositionWindow();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    SetRedrawHandler(nullptr);
    InitTrackTable();
    SelectTimeFormat(kFormatMbt);
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
  }

  Window* window = nullptr;
};

TEST_F(PositionWindowTest, ShowsTheValuesAndLabelsInTheirColumns) {
  g_song.from = 480;
  g_song.settings.now = 965;
  g_song.thru = 1919;
  ShowPositions();
  EXPECT_EQ(window->screen_row, kPositionRow);
  EXPECT_EQ(window->screen_col, 0);
  EXPECT_EQ(window->last_col, 79);
  std::string want(80, ' ');
  want.replace(8, 12, "    2:01:000");
  want.replace(20, 5, "\x11" "From");
  want.replace(30, 12, "    3:01:005");
  want.replace(42, 4, "\x11" "Now");
  want.replace(52, 12, "    4:04:119");
  want.replace(64, 5, "\x11" "Thru");
  EXPECT_EQ(WindowText(window, 0, 0, 80), want);
  EXPECT_EQ(window->rows[0][8].attr, RoleAttribute(kPositionColours));
  RefreshScreen();
  EXPECT_EQ(VirtualRowCp437(kPositionRow), want);
}

TEST_F(PositionWindowTest, OnlyAChangedValueIsRewrittenUnlessForced) {
  ShowPositions();
  Scribble(window, 0, 8, 12);
  Scribble(window, 0, 30, 12);
  Scribble(window, 0, 52, 12);
  Scribble(window, 1, 0, 80);
  g_song.settings.now = 240;
  ShowPositions();
  EXPECT_EQ(WindowText(window, 0, 8, 12), std::string(12, '#'));
  EXPECT_EQ(WindowText(window, 0, 30, 12), "    1:03:000");
  EXPECT_EQ(WindowText(window, 0, 52, 12), std::string(12, '#'));
  // Song end 0 gives the range 0..2: Now past it sits at the track's end;
  // only the old and the new mark cells are written.
  std::string gauge(80, '#');
  gauge[kGaugeTrackCol] = char(kGaugeTrackChar);
  gauge[kGaugeTrackCol + kGaugeTrackCells - 1] = char(kGaugeMarkChar);
  EXPECT_EQ(WindowText(window, 1, 0, 80), gauge);

  ShowPositions(true);
  EXPECT_EQ(WindowText(window, 0, 8, 12), "    1:01:000");
  EXPECT_EQ(WindowText(window, 0, 52, 12), "    1:01:000");
  EXPECT_EQ(WindowText(window, 1, 0, 80), Gauge(kGaugeTrackCells - 1).replace(0, 1, "#").replace(78, 2, "##"));
}

TEST_F(PositionWindowTest, ATimeFormatChangeRewritesTheValuesThatReadDifferently) {
  ShowPositions();
  Scribble(window, 0, 8, 12);
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  ShowPositions();
  char want[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, 0, want);
  EXPECT_NE(std::string(want), "    1:01:000");
  EXPECT_EQ(WindowText(window, 0, 8, 12), want);
  EXPECT_EQ(WindowText(window, 0, 30, 12), want);
}

TEST_F(PositionWindowTest, TheGaugeMarksNowOverTheSong) {
  struct GaugeCase {
    uint32_t song_end, now;
    int mark;
  };
  const GaugeCase cases[] = {
      {0, 0, 0},      {0, 1, 35},     {0, 2, 70},        {7000, 0, 0},
      {7000, 3500, 35}, {7000, 6999, 69}, {7000, 7000, 70}, {7000, 90000, 70},
  };
  for (const GaugeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.song_end << " " << c.now);
    g_song.song_end = c.song_end;
    g_song.settings.now = c.now;
    ShowPositions();
    EXPECT_EQ(WindowText(window, 1, 0, 80), Gauge(c.mark));
  }
}

// A press of the mouse as the main loop hands it over.
bool Press(int button, int row, int col) {
  VirtualScriptMouse(MouseAction::kPress, button, row, col);
  EXPECT_EQ(WaitForEvent(), kMouseEventKey);
  return PositionWindowMouse(LastMouseEvent());
}

struct Click {
  int button;
  int row;  // in the window
  int col;
  bool quick;  // within the double-click delay of the press before
};

struct MouseCase {
  const char* what;
  std::vector<Click> clicks;
  bool playing;
  uint32_t from, thru, now;
  int beeps;
};

TEST_F(PositionWindowTest, PressesOnTheMarkersAndTheGaugeMoveThem) {
  // Start: From 480, Thru 1920, Now 960 (the start of measure 3), the last
  // event at 4000 while the stored song end is 7000.
  const MouseCase cases[] = {
      {"click on From", {{1, 0, 8, false}}, false, 960, 1920, 960, 0},
      {"double click on From", {{1, 0, 19, false}, {1, 0, 10, true}}, false, 0, 1920, 960, 0},
      {"click on Thru", {{1, 0, 52, false}}, false, 480, 960, 960, 0},
      {"double click on Thru", {{2, 0, 63, false}, {2, 0, 55, true}}, false, 480, 4000, 960, 0},
      {"quick clicks on From and Thru", {{1, 0, 9, false}, {1, 0, 53, true}}, false, 960, 960, 960, 0},
      {"slow clicks on From", {{1, 0, 9, false}, {1, 0, 9, false}}, false, 960, 1920, 960, 0},
      {"From while playing", {{1, 0, 9, false}}, true, 960, 1920, 960, 0},
      {"left click on Now", {{1, 0, 30, false}}, false, 480, 1920, 480, 0},
      {"right click on Now", {{2, 0, 41, false}}, false, 480, 1920, 1920, 0},
      {"Now while playing", {{1, 0, 35, false}}, true, 480, 1920, 960, 1},
      {"beginning", {{1, 1, 1, false}}, false, 480, 1920, 0, 0},
      {"previous measure", {{1, 1, 2, false}}, false, 480, 1920, 480, 0},
      {"previous beat", {{1, 1, 3, false}}, false, 480, 1920, 840, 0},
      {"next beat", {{1, 1, 75, false}}, false, 480, 1920, 1080, 0},
      {"next measure", {{1, 1, 76, false}}, false, 480, 1920, 1439, 0},
      {"end", {{1, 1, 77, false}}, false, 480, 1920, 4000, 0},
      {"track", {{1, 1, kGaugeTrackCol + 35, false}}, false, 480, 1920, 3500, 0},
      {"track end", {{2, 1, kGaugeTrackCol + kGaugeTrackCells - 1, false}}, false, 480, 1920, 7000, 0},
      {"gauge while recording", {{1, 1, 40, false}}, true, 480, 1920, 960, 1},
      {"label", {{1, 0, 21, false}}, false, 480, 1920, 960, 1},
      {"left of the gauge", {{1, 1, 0, false}}, false, 480, 1920, 960, 1},
      {"right of the gauge", {{1, 1, 78, false}}, false, 480, 1920, 960, 1},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.what);
    InitTrackTable();
    ASSERT_TRUE(InsertEvent(g_song.tracks[9].events, 0, MakeEvent(4000, 0x90, 60, 100, 50)));
    g_song.song_end = 7000;
    g_song.from = 480;
    g_song.thru = 1920;
    g_song.settings.now = 960;
    g_song.playing = g_song.recording = c.playing;
    g_requested = 0;
    const int bells = VirtualBellCount();
    for (const Click& k : c.clicks) {
      if (!k.quick) VirtualScriptTicks(20);
      EXPECT_TRUE(Press(k.button, kPositionRow + k.row, k.col));
    }
    EXPECT_EQ(g_song.from, c.from);
    EXPECT_EQ(g_song.thru, c.thru);
    EXPECT_EQ(g_song.settings.now, c.now);
    EXPECT_EQ(VirtualBellCount() - bells, c.beeps);
    const bool moved = c.from != 480 || c.thru != 1920 || c.now != 960;
    EXPECT_EQ((g_requested & kRedrawMarkers) != 0, moved);
    if (c.now != 960) {
      EXPECT_EQ(g_requested & (kRedrawMeter | kRedrawTempo), kRedrawMeter | kRedrawTempo);
    }
  }
}

TEST_F(PositionWindowTest, PressesElsewhereAndOtherEventsAreLeftToTheCaller) {
  g_song.settings.now = 960;
  EXPECT_FALSE(Press(1, kPositionRow - 1, 10));
  EXPECT_FALSE(Press(1, kPositionRow + 2, 10));
  EXPECT_FALSE(PositionWindowMouse({kEventRelease1, kPositionRow, 10}));
  EXPECT_FALSE(PositionWindowMouse({kEventMove, kPositionRow, 10}));
  EXPECT_EQ(g_song.from, 0u);
  EXPECT_EQ(VirtualBellCount(), 0);
  DestroyPositionWindow();
  EXPECT_FALSE(PositionWindowMouse({kEventPress1, kPositionRow, 10}));
  ShowPositions();  // harmless without the window
}

}  // namespace
}  // namespace melo
