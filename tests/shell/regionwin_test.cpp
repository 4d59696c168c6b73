#include "shell/regionwin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "shell/markcmds.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"

namespace melo {
namespace {

uint16_t g_requested = 0;
void Collect(uint16_t bits) { g_requested |= bits; }

// What the screen showed when the window first waited for input.
struct Seen {
  std::vector<std::string> rows;
  std::vector<uint8_t> slot_attrs;  // column 10 of each slot's row
  std::string help;
};
Seen g_seen;
void TakeScreen() {
  if (!g_seen.rows.empty()) return;
  for (int r = 0; r < 25; ++r) g_seen.rows.push_back(VirtualRowCp437(r));
  for (int s = 0; s < kRegionCount; ++s) g_seen.slot_attrs.push_back(VirtualCell(kRegionFirstSlotRow + s, 10).attr);
  g_seen.help = CurrentHelpTopic() ? CurrentHelpTopic() : "";
}

std::string Dashes() { return std::string(35, '-'); }

std::vector<int> Selected() {
  std::vector<int> tracks;
  for (int t = 0; t < kTrackCount; ++t)
    if (TrackSelected(t)) tracks.push_back(t);
  return tracks;
}

void SelectOnly(std::initializer_list<int> tracks) {
  SelectAllTracks(false);
  for (int t : tracks) SelectTrack(t, true);
  RecountSelectedTracks();
}

class RegionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ClearRegions();
    ResetRegionWindowCursor();
    // Slot 2: 100..200 with tracks 1 and 5; slot 7 a range stored the
    // wrong way round, which Recall gives back as it is.
    g_regions[2].from = 100;
    g_regions[2].thru = 200;
    SetRegionTrackSelected(g_regions[2], 1, true);
    SetRegionTrackSelected(g_regions[2], 5, true);
    g_regions[7].from = 900;
    g_regions[7].thru = 50;
    SetRegionTrackSelected(g_regions[7], 255, true);
    g_song.from = 480;
    g_song.thru = 1920;
    SelectOnly({0, 3});
    g_song.changed = false;
    g_requested = 0;
    SetRedrawHandler(Collect);
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(StartMouse(true));
    g_seen = Seen{};
    SetIdleHook(TakeScreen);
  }
  void TearDown() override {
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    SetRedrawHandler(nullptr);
    SelectTimeFormat(kFormatMbt);
    ClearRegions();
    ResetRegionWindowCursor();
    InitTrackTable();
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
  }

  // Runs the window over these keys (the pause first lets the screen be
  // seen); every script ends by closing the window.
  static void Run(std::initializer_list<int> keys) {
    VirtualScriptTicks(1);
    for (int key : keys) VirtualScriptKey(uint16_t(key));
    RegionMemoryCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
  }
  static void Run(const char* text) {
    VirtualScriptTicks(1);
    VirtualScriptText(text);
    RegionMemoryCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
  }
};

TEST_F(RegionWindowTest, HeadingAndLinesKeepTheirFormats) {
  ASSERT_TRUE(SetRegionName(3, "Verse"));
  g_regions[3].from = 480;
  g_regions[3].thru = 1919;
  char text[128];
  FormatRegionHeading(text, sizeof text);
  EXPECT_EQ(std::string(text), "Num From         Thru         Name" + std::string(31, ' '));
  FormatRegionLine(3, text, sizeof text);
  EXPECT_EQ(std::string(text), "3  \x10     2:01:000     4:04:119 Verse" + std::string(30, ' '));
  FormatRegionLine(0, text, sizeof text);
  EXPECT_EQ(std::string(text), "0  \x10     1:01:000     1:01:000 " + Dashes());
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  char from[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, 480, from);
  FormatRegionLine(3, text, sizeof text);
  EXPECT_EQ(std::string(text).substr(5, 12), from);
}

TEST_F(RegionWindowTest, TheWindowShowsHeadingSlotsAndButtonsThenCloses) {
  ASSERT_TRUE(SetRegionName(9, "Coda"));
  Run({kKeyDown, kKeyEscape});
  ASSERT_EQ(g_seen.rows.size(), 25u);
  // The frame 18 x 70 at row 0, column 2.
  EXPECT_EQ(g_seen.rows[0].substr(2, 1), "\xC9");
  EXPECT_EQ(g_seen.rows[0].substr(71, 1), "\xBB");
  EXPECT_EQ(g_seen.rows[17].substr(2, 1), "\xC8");
  EXPECT_EQ(g_seen.rows[18].substr(2, 70), std::string(70, ' '));
  char text[128];
  FormatRegionHeading(text, sizeof text);
  EXPECT_EQ(g_seen.rows[kRegionHeadingRow].substr(kRegionSlotCol, 65), text);
  EXPECT_EQ(g_seen.rows[kRegionFirstSlotRow].substr(kRegionSlotCol, 66),
            "0  \x10     1:01:000     1:01:000 " + Dashes());
  EXPECT_EQ(g_seen.rows[kRegionFirstSlotRow + 9].substr(kRegionSlotCol, 66),
            "9  \x10     1:01:000     1:01:000 Coda" + std::string(31, ' '));
  // The slot under the cursor stands out.
  EXPECT_EQ(g_seen.slot_attrs[0], RoleReverseAttribute(kDialogColours));
  for (int s = 1; s < kRegionCount; ++s) EXPECT_EQ(g_seen.slot_attrs[s], RoleAttribute(kDialogColours)) << s;
  const std::string& buttons = g_seen.rows[kRegionButtonRow];
  for (const char* label : {"Memorize", "Name", "Recall", "Exit"})
    EXPECT_NE(buttons.find(label), std::string::npos) << label;
  EXPECT_EQ(g_seen.help, "REGION MEMORY WINDOW");

  EXPECT_EQ(CurrentHelpTopic(), nullptr);
  EXPECT_EQ(VirtualRowCp437(kRegionHeadingRow).find("Num"), std::string::npos);
  EXPECT_NE(g_requested & kRedrawMarkers, 0);
  EXPECT_EQ(FrontWindow(), BackgroundWindow());
}

struct KeyCase {
  const char* what;
  std::vector<int> keys;
  int cursor;
  uint32_t from, thru;
  std::vector<int> selected;
  int memorized;  // the slot that now holds 480..1920 with tracks 0 and 3, or -1
  int beeps;
};

TEST_F(RegionWindowTest, KeysRecallMemorizeAndClose) {
  const std::vector<int> kNow = {0, 3};
  const KeyCase cases[] = {
      {"digit recalls and closes", {'7'}, 7, 900, 50, {255}, -1, 0},
      {"digit 2", {'2'}, 2, 100, 200, {1, 5}, -1, 0},
      {"Enter recalls the slot under the cursor", {kKeyDown, kKeyDown, kKeyEnter}, 2, 100, 200, {1, 5}, -1, 0},
      {"R recalls", {kKeyEnd, kKeyUp, kKeyUp, 'r'}, 7, 900, 50, {255}, -1, 0},
      {"an empty slot selects nothing", {'R'}, 0, 0, 0, {}, -1, 0},
      {"Escape closes", {kKeyDown, kKeyEscape}, 1, 480, 1920, kNow, -1, 0},
      {"x closes", {'x'}, 0, 480, 1920, kNow, -1, 0},
      {"Alt-X closes", {AltLetterKey('X')}, 0, 480, 1920, kNow, -1, 0},
      {"M memorizes", {kKeyDown, 'M', kKeyEscape}, 1, 480, 1920, kNow, 1, 0},
      {"Alt-M memorizes", {kKeyEnd, AltLetterKey('M'), 'X'}, 9, 480, 1920, kNow, 9, 0},
      {"memorize then recall another", {'m', '2'}, 2, 100, 200, {1, 5}, 0, 0},
      {"the cursor stops at the ends", {kKeyUp, kKeyHome, kKeyEnd, kKeyDown, kKeyEscape}, 9, 480, 1920, kNow, -1, 0},
      {"other keys beep", {'q', kKeyF1 + 2, kKeyEscape}, 0, 480, 1920, kNow, -1, 2},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const int bells = VirtualBellCount();
    VirtualScriptTicks(1);
    for (int key : c.keys) VirtualScriptKey(uint16_t(key));
    RegionMemoryCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_EQ(RegionWindowCursor(), c.cursor);
    EXPECT_EQ(g_song.from, c.from);
    EXPECT_EQ(g_song.thru, c.thru);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(g_song.settings.selected_count, c.selected.size());
    EXPECT_EQ(VirtualBellCount() - bells, c.beeps);
    EXPECT_NE(g_requested & kRedrawMarkers, 0);
    if (c.memorized >= 0) {
      const Region& r = g_regions[c.memorized];
      EXPECT_EQ(r.from, 480u);
      EXPECT_EQ(r.thru, 1920u);
      for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(RegionTrackSelected(r, t), t == 0 || t == 3) << t;
    }
    EXPECT_EQ(g_song.changed, c.memorized >= 0);
    EXPECT_EQ((g_requested & kRedrawFileName) != 0, c.memorized >= 0);
    EXPECT_EQ(FrontWindow(), BackgroundWindow());
  }
}

TEST_F(RegionWindowTest, TheCursorIsKeptForTheNextOpening) {
  Run({kKeyDown, kKeyDown, kKeyEscape});
  EXPECT_EQ(RegionWindowCursor(), 2);
  g_seen = Seen{};
  Run({kKeyEnter});
  EXPECT_EQ(g_seen.slot_attrs[2], RoleReverseAttribute(kDialogColours));
  EXPECT_EQ(g_song.from, 100u);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 5}));
}

struct NameCase {
  const char* what;
  const char* old_name;
  std::vector<int> keys;
  const char* want;  // null: no name
  bool changed;
};

std::vector<int> Typed(const char* text) {
  std::vector<int> keys;
  for (const char* p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
  return keys;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> keys;
  for (const std::vector<int>& p : parts) keys.insert(keys.end(), p.begin(), p.end());
  return keys;
}

TEST_F(RegionWindowTest, NEditsTheNameTrimmed) {
  const std::string forty(40, 'n');
  const NameCase cases[] = {
      {"a new name", nullptr, Join({{'n'}, Typed("  Chorus  "), {kKeyEnter, kKeyEscape}}), "Chorus", true},
      {"appended to the old one", "Verse", Join({{'N'}, Typed(" 2"), {kKeyEnter, kKeyEscape}}), "Verse 2", true},
      {"erased", "Verse",
       Join({{'n'}, {kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace}, {kKeyEnter},
             {kKeyEscape}}),
       nullptr, true},
      {"blanks only clear it", nullptr, Join({{'n'}, Typed("   "), {kKeyEnter, kKeyEscape}}), nullptr, true},
      {"at most 35 characters", nullptr, Join({{'n'}, Typed(forty.c_str()), {kKeyEnter, kKeyEscape}}),
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", true},
      {"Escape keeps the old name", "Verse", Join({{'n'}, Typed("xyz"), {kKeyEscape, kKeyEscape}}), "Verse", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ResetRegionWindowCursor();
    VirtualScriptKey(kKeyDown);
    if (c.old_name) {
      ASSERT_TRUE(SetRegionName(1, c.old_name));
    }
    g_requested = 0;
    std::vector<int> keys = c.keys;
    VirtualScriptTicks(1);
    for (int key : keys) VirtualScriptKey(uint16_t(key));
    RegionMemoryCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    if (c.want) {
      EXPECT_STREQ(g_regions[1].name, c.want);
    } else {
      EXPECT_EQ(g_regions[1].name, nullptr);
    }
    EXPECT_EQ(g_song.changed, c.changed);
    EXPECT_EQ((g_requested & kRedrawFileName) != 0, c.changed);
    // Naming recalls nothing.
    EXPECT_EQ(g_song.from, 480u);
  }
}

// Keys handed over by the key hooks; the screen is taken before each one,
// so that the last picture is the one the final key met.
std::vector<int> g_feed;
size_t g_fed = 0;
std::string g_last_slot_row;
bool FeedAvailable() { return g_fed < g_feed.size(); }
int FeedKey() {
  g_last_slot_row = VirtualRowCp437(kRegionFirstSlotRow).substr(kRegionSlotCol, 66);
  return g_feed[g_fed++];
}

TEST_F(RegionWindowTest, TheNameShowsOnItsLineAfterEditing) {
  g_feed = Join({{'n'}, Typed("Bridge"), {kKeyEnter, kKeyEscape}});
  g_fed = 0;
  SetKeyAvailableHook(FeedAvailable);
  SetReadKeyHook(FeedKey);
  RegionMemoryCommand();
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  EXPECT_EQ(g_fed, g_feed.size());
  EXPECT_EQ(g_last_slot_row, "0  \x10     1:01:000     1:01:000 Bridge" + std::string(29, ' '));
}

// Mouse presses: screen cells of the slots and of the buttons' labels.
constexpr int kMemorizeCol = kRegionWindowCol + 10 + 2;
constexpr int kRecallCol = kRegionWindowCol + 38 + 2;
constexpr int kExitCol = kRegionWindowCol + 52 + 2;

void Press(int button, int row, int col) { VirtualScriptMouse(MouseAction::kPress, button, row, col); }
void Release(int button, int row, int col) { VirtualScriptMouse(MouseAction::kRelease, button, row, col); }

TEST_F(RegionWindowTest, APressMovesTheCursorAndADoubleClickRecalls) {
  Press(1, kRegionFirstSlotRow + 5, kRegionSlotCol + 20);
  VirtualScriptTicks(20);
  Press(1, kRegionFirstSlotRow + 2, kRegionSlotCol);
  Release(1, kRegionFirstSlotRow + 2, kRegionSlotCol);
  VirtualScriptTicks(3);  // the mouse counts live: each press must be read alone
  Press(1, kRegionFirstSlotRow + 2, kRegionSlotCol + 60);
  RegionMemoryCommand();
  EXPECT_EQ(VirtualScriptLeft(), 0);
  EXPECT_EQ(RegionWindowCursor(), 2);
  EXPECT_EQ(g_song.from, 100u);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 5}));
}

TEST_F(RegionWindowTest, TheButtonsActOnTheirReleaseOverThem) {
  const int bells = VirtualBellCount();
  Press(1, kRegionFirstSlotRow + 4, kRegionSlotCol);  // the cursor to slot 4
  Press(1, kRegionButtonRow, kMemorizeCol);
  Release(1, kRegionButtonRow, kMemorizeCol + 3);
  Press(1, kRegionButtonRow, kRecallCol);  // let go elsewhere: nothing
  Release(1, kRegionButtonRow + 3, kRecallCol);
  Press(2, kRegionButtonRow, kRecallCol);  // the right button: nothing
  Press(1, 20, 40);                        // outside the window: a beep
  Press(1, kRegionButtonRow, kExitCol);
  Release(1, kRegionButtonRow, kExitCol);
  RegionMemoryCommand();
  EXPECT_EQ(VirtualScriptLeft(), 0);
  EXPECT_EQ(RegionWindowCursor(), 4);
  EXPECT_EQ(g_regions[4].from, 480u);
  EXPECT_EQ(g_regions[4].thru, 1920u);
  EXPECT_TRUE(RegionTrackSelected(g_regions[4], 3));
  EXPECT_EQ(g_song.from, 480u);  // nothing recalled
  EXPECT_EQ(VirtualBellCount() - bells, 1);
  EXPECT_TRUE(g_song.changed);
}

TEST_F(RegionWindowTest, AWindowThatCannotOpenIsAnInternalError) {
  testing::ErrorCapture errors;
  ShutdownScreen();
  RegionMemoryCommand();
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "INTERNAL ERROR");
  EXPECT_EQ(errors.errors()[0].line1, "Not enough memory");
  EXPECT_EQ(errors.errors()[0].module, "region");
  EXPECT_EQ(g_requested, 0);
  EXPECT_EQ(CurrentHelpTopic(), nullptr);
}

}  // namespace
}  // namespace melo
