#include "shell/statuswin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/workname.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/input.h"

namespace melo {
namespace {

constexpr int kStatusRow = 19;  // R - 6 on a 25-row screen
constexpr char kFiller = '#';

std::string WindowText(const Window* w, int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text.push_back(static_cast<char>(w->rows[row][c].ch));
  return text;
}

void Fill(Window* w) {
  for (int r = 0; r <= w->last_row; ++r)
    for (int c = 0; c <= w->last_col; ++c) w->rows[r][c].ch = kFiller;
}

class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ClearRegions();
    ClearWorkFileName();
    SetKeySignature(0);
    g_song.changed = g_song.playing = g_song.recording = false;
    VirtualReset(25, 80);
    setenv("MELOTERM", "color", 1);
    ASSERT_NE(InitialiseScreen(&VirtualTerminal(), 25), nullptr);
    ResetInput();
    ASSERT_TRUE(CreateStatusWindow(kStatusRow));
    window = StatusWindow();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    DestroyStatusWindow();
    ResetInput();
    ShutdownScreen();
    unsetenv("MELOTERM");
    ClearWorkFileName();
    ClearRegions();
    InitTrackTable();
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
  }

  Window* window = nullptr;
};

TEST_F(StatusWindowTest, OpensThreeRowsAcrossColumnsOneTo78InTheStatusColours) {
  EXPECT_EQ(window->screen_row, kStatusRow);
  EXPECT_EQ(window->screen_col, 1);
  EXPECT_EQ(window->last_row, 2);
  EXPECT_EQ(window->last_col, 77);
  EXPECT_EQ(window->rows[1][10].attr, RoleAttribute(kStatusColours));
  EXPECT_EQ(WindowText(window, 0, 0, 78), std::string(78, ' '));
}

struct Segment {
  int row;
  int col;
  std::string text;
};

struct FieldCase {
  const char* what;
  uint16_t bit;
  void (*setup)();
  Segment expected;
};

TEST_F(StatusWindowTest, EachRedrawBitDrawsExactlyItsFieldAtItsPlace) {
  const FieldCase cases[] = {
      {"tempo and ratio", kRedrawTempo, [] {}, {0, 1, "Tempo\x10" "100 x1.00"}},
      {"slow tempo at the half ratio", kRedrawTempo,
       [] {
         ASSERT_TRUE(SetTempo(g_tempo, 0, 8, false));
         g_song.settings.tempo_ratio_preset = 0;
       },
       {0, 1, "Tempo\x10" "008 x0.50"}},
      {"tempo at Now", kRedrawTempo,
       [] {
         ASSERT_TRUE(AddTempoChange(g_tempo, 960, 140, false));
         g_song.settings.now = 1000;
       },
       {0, 1, "Tempo\x10" "140 x1.00"}},
      {"meter", kRedrawMeter, [] {}, {1, 1, "Meter\x10" "4/4   "}},
      {"meter at Now", kRedrawMeter,
       [] {
         ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 12, 3));
         g_song.settings.now = 960;
       },
       {1, 1, "Meter\x10" "12/8  "}},
      {"key of C", kRedrawKey, [] {}, {2, 3, "Key\x10" " C"}},
      {"key of D flat", kRedrawKey, [] { SetKeySignature(1); }, {2, 3, "Key\x10" "Db"}},
      {"key 12 is C again", kRedrawKey, [] { SetKeySignature(12); }, {2, 3, "Key\x10" " C"}},
      {"idle transport", kRedrawTransport, [] {}, {2, 46, " "}},
      {"playing", kRedrawTransport, [] { g_song.playing = true; }, {2, 46, "P"}},
      {"recording", kRedrawTransport,
       [] {
         g_song.playing = true;
         g_song.recording = true;
       },
       {2, 46, "R"}},
      {"no file name", kRedrawFileName, [] {}, {2, 48, " <NoName>        "}},
      {"changed work, the name as it is", kRedrawFileName,
       [] {
         ASSERT_TRUE(SetWorkFileName("/music/Song.wrk"));
         g_song.changed = true;
       },
       {2, 48, "*Song.wrk        "}},
      {"a name that fills the field", kRedrawFileName,
       [] { ASSERT_TRUE(SetWorkFileName("/tmp/sixteen-char.wrk")); }, {2, 48, " sixteen-char.wrk"}},
      {"long name cut to the field", kRedrawFileName,
       [] { ASSERT_TRUE(SetWorkFileName("/tmp/a-very-long-name.wrk")); }, {2, 48, " a-very-long-n..."}},
      {"a name in the screen's characters", kRedrawFileName,
       [] { ASSERT_TRUE(SetWorkFileName("/tmp/Caf\xC3\xA9.WRK")); }, {2, 48, " Caf\x82.WRK        "}},
      {"punch off", kRedrawPunch, [] {}, {1, 51, "  "}},
      {"punch on", kRedrawPunch, [] { g_punch.enabled = 1; }, {1, 51, "\x19\x18"}},
      {"no shuttle", kRedrawShuttle, [] {}, {1, 48, "  "}},
      {"rewind and restart", kRedrawShuttle, [] { g_song.settings.shuttle_flags = 8 | 2; }, {1, 48, "\x1D "}},
      {"restart only", kRedrawShuttle, [] { g_song.settings.shuttle_flags = 8; }, {1, 48, "\x1A "}},
      {"rewind only", kRedrawShuttle, [] { g_song.settings.shuttle_flags = 2; }, {1, 48, "\x1B "}},
      {"stop only", kRedrawShuttle, [] { g_song.settings.shuttle_flags = 4; }, {1, 48, " |"}},
      {"all three", kRedrawShuttle, [] { g_song.settings.shuttle_flags = 14; }, {1, 48, "\x1D|"}},
      {"no solo", kRedrawSolo, [] {}, {0, 48, "    "}},
      {"solo track 0", kRedrawSolo, [] { g_song.settings.solo_track = 0; }, {0, 48, "SOLO"}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.setup();
    Fill(window);
    DrawStatus(c.bit);
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 78; ++col) {
        const Segment& e = c.expected;
        const bool inside = r == e.row && col >= e.col && col < e.col + int(e.text.size());
        const char want = inside ? e.text[col - e.col] : kFiller;
        ASSERT_EQ(static_cast<char>(window->rows[r][col].ch), want) << "row " << r << " col " << col;
      }
    }
  }
}

TEST_F(StatusWindowTest, TheTransportLetterIsInTheHighlightColour) {
  g_song.playing = true;
  DrawStatus(kRedrawTransport | kRedrawFileName);
  EXPECT_EQ(window->rows[2][46].attr, RoleHighlightAttribute(kStatusColours));
  EXPECT_EQ(window->rows[2][49].attr, RoleAttribute(kStatusColours));
}

TEST_F(StatusWindowTest, EventCountsShowTracksClipboardAndFreeRoomOnThreeRows) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(InsertEvent(g_song.tracks[0].events, i, MakeEvent(10u * i, 0x90, 60, 100, 5)));
  ASSERT_TRUE(InsertEvent(g_song.tracks[255].events, 0, MakeEvent(7, 0x90, 61, 100, 5)));
  ASSERT_TRUE(InsertEvent(g_song.clipboard[3], 0, MakeEvent(0, 0x90, 62, 100, 5)));
  Fill(window);
  DrawStatus(kRedrawEventCounts);
  char free_text[16];
  std::snprintf(free_text, sizeof free_text, "%5u", unsigned(FreeEventRoom()));
  EXPECT_EQ(WindowText(window, 0, 65, 13), "#Main\x10    4##");
  EXPECT_EQ(WindowText(window, 1, 65, 13), "#Scrap\x10    1#");
  EXPECT_EQ(WindowText(window, 2, 65, 13), std::string("# Free\x10") + free_text + "#");
  EXPECT_EQ(WindowText(window, 0, 0, 65), std::string(65, kFiller));
}

TEST_F(StatusWindowTest, RedrawingEverythingLeavesTheButtonsUncovered) {
  g_song.settings.solo_track = 4;
  g_punch.enabled = 1;
  g_song.settings.shuttle_flags = 14;
  DrawStatus(kRedrawAll);
  RefreshScreen();
  const std::string row0 = VirtualRowCp437(kStatusRow);
  const std::string row1 = VirtualRowCp437(kStatusRow + 1);
  EXPECT_EQ(row0.substr(2, 15), "Tempo\x10" "100 x1.00");
  EXPECT_EQ(row0.substr(49, 4), "SOLO");
  EXPECT_EQ(row1.substr(2, 12), "Meter\x10" "4/4   ");
  EXPECT_EQ(row1.substr(1 + kPlayButtonCol, 4), "Play");
  EXPECT_EQ(row1.substr(1 + kRecordButtonCol, 6), "Record");
  EXPECT_EQ(row1.substr(1 + kRewindButtonCol, 6), "Rewind");
  EXPECT_EQ(row1.substr(49, 2), "\x1D|");
  EXPECT_EQ(row1.substr(52, 2), "\x19\x18");
  // The hotkey letters stand out.
  EXPECT_EQ(VirtualCell(kStatusRow + 1, 1 + kRewindButtonCol + 2).attr, RoleHighlightAttribute(kStatusColours));
  EXPECT_EQ(VirtualCell(kStatusRow + 1, 1 + kRewindButtonCol).attr, RoleAttribute(kStatusColours));
}

TEST_F(StatusWindowTest, TheButtonsAnswerWithTheirLettersAndOtherCellsWithNothing) {
  struct Hit {
    int row, col;
    int want;
  };
  const int row = kStatusRow + kStatusButtonRow;
  const Hit hits[] = {
      {row, 1 + kPlayButtonCol, 'P'},
      {row, 1 + kPlayButtonCol + 3, 'P'},
      {row, 1 + kPlayButtonCol + 4, 0},
      {row, 1 + kRecordButtonCol, 'R'},
      {row, 1 + kRecordButtonCol + 5, 'R'},
      {row, 1 + kRewindButtonCol + 5, 'W'},
      {row, 1 + kRewindButtonCol + 6, 0},
      {row - 1, 1 + kPlayButtonCol, 0},
      {row + 1, 1 + kRecordButtonCol, 0},
      {row, 2, 0},
  };
  for (const Hit& h : hits) {
    SCOPED_TRACE(::testing::Message() << h.row << "," << h.col);
    EXPECT_EQ(StatusButtonAt(h.row, h.col), h.want);
  }
  DestroyStatusWindow();
  EXPECT_EQ(StatusButtonAt(row, 1 + kPlayButtonCol), 0);
  EXPECT_EQ(StatusWindow(), nullptr);
}

}  // namespace
}  // namespace melo
