// The Edit menu's clipboard commands and the event filter dialog, through
// the virtual terminal: what the dialogs show, the keys they take, and what
// the commands then do to the song.
#include "shell/editcmds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit/criteria.h"
#include "edit/undo.h"
#include "platform/terminal.h"
#include "platform/virtualterm.h"
#include "shell/filterdialog.h"
#include "shell/menus.h"
#include "shell/procmd.h"
#include "shell/userhooks.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

using Times = std::vector<uint32_t>;

// The screen as the first wait for input found it. A dialog that waits for
// more than the test scripted fails the test and is cancelled, so that a
// wrong expectation cannot hang the run.
std::vector<std::string> g_seen;
void TakeScreen() {
  if (g_seen.empty())
    for (int r = 0; r < 25; ++r) g_seen.push_back(VirtualRowCp437(r));
  if (VirtualScriptLeft() > 0) return;
  testing::EndStarvedWait("a dialog");
}

void Script(std::initializer_list<int> keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}
void Type(const char* text) { VirtualScriptText(text); }
int Alt(char letter) { return AltLetterKey(letter); }

void FillTrack(int track, const Times& times) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(times.size())), nullptr);
  for (size_t i = 0; i < times.size(); ++i) StreamEvents(s)[i] = MakeEvent(times[i], 0x90, 60, 100, 50);
}
Times TimesOf(const Stream& s) {
  Times times;
  for (uint32_t i = 0; i < s.count; ++i) times.push_back(EventTime(StreamEvents(s)[i]));
  return times;
}

::testing::AssertionResult SameFilter(const EventFilter& a, const EventFilter& b) {
  if (a.kinds != b.kinds) return ::testing::AssertionFailure() << "kinds " << int(a.kinds) << " " << int(b.kinds);
  for (int i = 0; i < kFilterEntries; ++i) {
    const FilterRange &x = a.ranges[i], &y = b.ranges[i];
    if (x.minimum != y.minimum || x.maximum != y.maximum || x.invert != y.invert)
      return ::testing::AssertionFailure() << "entry " << i << ": " << x.minimum << ".." << x.maximum << " not "
                                           << x.invert << ", want " << y.minimum << ".." << y.maximum << " not "
                                           << y.invert;
  }
  return ::testing::AssertionSuccess();
}

class EditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong(1 << 14));
    EmptyClipboard();
    InitialiseUndo();
    ASSERT_TRUE(testing::StartVirtualScreen());
    InstallUserHooks();
    ResetEditCommandSettings();
    ResetEventFilter(SharedEditFilter());
    g_seen.clear();
    SetIdleHook(TakeScreen);
    g_song.current_track = 0;
  }
  void TearDown() override {
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    SetIdleHook(nullptr);
    ResetInput();
    ShutdownScreen();
    ClearUndo();
    EmptyClipboard();
    ClearTrackTable();
  }
  // Whether the screen showed `text` at (row, col).
  static bool SeenAt(int row, int col, const std::string& text) {
    return row < static_cast<int>(g_seen.size()) && g_seen[row].compare(col, text.size(), text) == 0;
  }
  testing::ErrorCapture errors_;
};

// The filter dialog ------------------------------------------------------------

TEST_F(EditCommandsTest, TheFilterDialogShowsItsGridWithCaptionsShiftedRangesAndJoins) {
  EventFilter f;
  ResetEventFilter(f);
  VirtualScriptTicks(1);
  Script({kKeyEscape});
  EXPECT_EQ(EditEventFilter(f, "Please enter cut criteria..."), 0);
  ASSERT_EQ(g_seen.size(), 25u);
  // 22 rows by 79 columns from the screen's top left corner.
  const std::string title = "\xB5Please enter cut criteria...\xC6";
  EXPECT_NE(g_seen[0].find(title), std::string::npos) << g_seen[0];
  EXPECT_EQ(g_seen[21][0], '\xC8');
  EXPECT_EQ(g_seen[21][78], '\xBC');
  for (auto [col, text] : std::vector<std::pair<int, std::string>>{
           {1, "Pass"}, {17, "Not"}, {21, "Min"}, {28, "Max"}, {39, "Not"}, {43, "Min"}, {50, "Max"},
           {61, "Not"}, {65, "Min"}, {71, "Max"}})
    EXPECT_TRUE(SeenAt(1, col, text)) << col << " " << g_seen[1];
  char low[8], high[8];
  PitchToTextTo(0, low);
  PitchToTextTo(108, high);
  EXPECT_TRUE(SeenAt(3, 1, "[X] Note"));
  EXPECT_TRUE(SeenAt(3, 14, "Key"));
  EXPECT_TRUE(SeenAt(3, 17, "[ ]"));
  EXPECT_TRUE(SeenAt(3, 21, low));
  EXPECT_TRUE(SeenAt(3, 28, high));
  EXPECT_TRUE(SeenAt(3, 36, "Vel"));
  EXPECT_TRUE(SeenAt(3, 43, "0 "));
  EXPECT_TRUE(SeenAt(3, 50, "127"));
  EXPECT_TRUE(SeenAt(3, 58, "Dur"));
  EXPECT_TRUE(SeenAt(3, 71, "65535"));
  EXPECT_TRUE(SeenAt(5, 1, "[X] KeyAft"));
  EXPECT_TRUE(SeenAt(7, 1, "[X] Control"));
  EXPECT_TRUE(SeenAt(7, 14, "Num"));
  EXPECT_TRUE(SeenAt(9, 1, "[X] Patch"));
  EXPECT_TRUE(SeenAt(11, 1, "[X] Z:ChnAft"));
  EXPECT_TRUE(SeenAt(11, 14, "Amt"));
  EXPECT_TRUE(SeenAt(13, 1, "[X] Wheel"));
  // The wheel around its centre, the channel from 1.
  EXPECT_TRUE(SeenAt(13, 21, "-8192"));
  EXPECT_TRUE(SeenAt(13, 28, "8192 "));
  EXPECT_TRUE(SeenAt(11, 50, "Y:Chan\xB3" "1 "));
  EXPECT_TRUE(SeenAt(11, 67, "16"));
  EXPECT_TRUE(SeenAt(14, 50, "Beat  \xB3" "1 "));
  EXPECT_TRUE(SeenAt(14, 67, "99"));
  EXPECT_TRUE(SeenAt(17, 50, "Tick  \xB3" "0 "));
  EXPECT_TRUE(SeenAt(17, 67, "479"));
  EXPECT_TRUE(SeenAt(19, 3, "Reset"));
  // Where frames meet, the joins make one grid.
  EXPECT_EQ(g_seen[4][20], '\xC3') << "left edge between the Key rows";
  EXPECT_EQ(g_seen[4][24], '\xB4') << "right edge between the Key rows";
  EXPECT_EQ(g_seen[2][49], '\xC2') << "top where Vel's Min and Max meet";
  EXPECT_EQ(g_seen[4][49], '\xC5') << "four frames at one corner";
  EXPECT_EQ(g_seen[14][27], '\xC1') << "bottom where the wheel's Min and Max meet";
  // Nothing changed: Escape at once.
  EventFilter defaults;
  ResetEventFilter(defaults);
  EXPECT_TRUE(SameFilter(f, defaults));
}

TEST_F(EditCommandsTest, EachHotkeyReachesItsRowAndTheRangesAreStoredShiftedBack) {
  EventFilter f;
  ResetEventFilter(f);
  f.kinds = 0xFF;
  // Alt with a kind's letter toggles its box in one stroke; Y, B and T move
  // to the channel, beat and tick minimums.
  Script({Alt('N'), Alt('K'), Alt('C'), Alt('P'), Alt('Z'), Alt('W'), Alt('Y')});
  Type("\b3\t");
  Script({Alt('B')});
  Type("\b2\t");
  Script({Alt('T')});
  Type("\b5\r");
  EXPECT_EQ(EditEventFilter(f, "Please enter copy criteria..."), 13);
  EXPECT_EQ(f.kinds, 0xC0) << "the unshown bits stay";
  EXPECT_EQ(f.ranges[kFilterChannel].minimum, 2);
  EXPECT_EQ(f.ranges[kFilterChannel].maximum, 15);
  EXPECT_EQ(f.ranges[kFilterBeat].minimum, 2);
  EXPECT_EQ(f.ranges[kFilterTick].minimum, 5);
  EXPECT_EQ(f.ranges[kFilterWheelValue].minimum, 0);
  EXPECT_EQ(f.ranges[kFilterWheelValue].maximum, 16384);
}

TEST_F(EditCommandsTest, AWheelValueTypedAroundTheCentreIsStoredFromZero) {
  EventFilter f;
  ResetEventFilter(f);
  // Alt+W toggles the Wheel box; Right twice reaches its Not box and Min.
  Script({Alt('W'), kKeyRight, kKeyRight});
  Type("-100\t100\r");
  ASSERT_EQ(EditEventFilter(f, "Indicate which events to slide"), 13);
  EXPECT_EQ(f.kinds & kFilterWheels, 0);
  EXPECT_EQ(f.ranges[kFilterWheelValue].minimum, 8092);
  EXPECT_EQ(f.ranges[kFilterWheelValue].maximum, 8292);
}

TEST_F(EditCommandsTest, ResetGivesTheDefaultsBackAndACancelledDialogKeepsItsEdits) {
  EventFilter f;
  ResetEventFilter(f);
  f.ranges[kFilterNoteVelocity] = FilterRange{10, 20, 1};
  f.kinds = 0x01;
  Script({Alt('R'), kKeyEnter});
  ASSERT_EQ(EditEventFilter(f, "x"), 13);
  EventFilter defaults;
  ResetEventFilter(defaults);
  EXPECT_TRUE(SameFilter(f, defaults));

  Script({Alt('N'), Alt('Y')});
  Type("\b4\t");
  Script({kKeyEscape});
  EXPECT_EQ(EditEventFilter(f, "x"), 0);
  EXPECT_EQ(f.kinds & kFilterNotes, 0);
  EXPECT_EQ(f.ranges[kFilterChannel].minimum, 3);
  EXPECT_EQ(f.ranges[kFilterWheelValue].maximum, 16384) << "shifted back after a cancel too";
}

// The commands ------------------------------------------------------------------

TEST_F(EditCommandsTest, CopyOffersTheMarkersAndKeepsItsSettingsForTheRun) {
  FillTrack(0, {0, 100, 190, 250});
  g_song.from = 100;
  g_song.thru = 200;
  Script({kKeyDown, kKeyEnter});  // Sharp
  CopyCommand();
  EXPECT_EQ(TimesOf(g_song.clipboard[0]), (Times{0, 90}));
  EXPECT_EQ(EventDuration(StreamEvents(g_song.clipboard[0])[1]), 10);

  EmptyClipboard();
  g_seen.clear();
  VirtualScriptTicks(1);
  Script({kKeyEnter});
  CopyCommand();
  bool sharp_chosen = false;
  for (const std::string& row : g_seen) sharp_chosen = sharp_chosen || row.find("(*) Sharp") != std::string::npos;
  EXPECT_TRUE(sharp_chosen);
  EXPECT_EQ(EventDuration(StreamEvents(g_song.clipboard[0])[1]), 10) << "Sharp was kept";
  EXPECT_EQ(g_song.from, 100u);
  EXPECT_EQ(g_song.thru, 200u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(EditCommandsTest, CopyWithTheFilterBoxAsksForCopyCriteriaAndACancelCopiesNothing) {
  Stream& s = g_song.tracks[0].events;
  ASSERT_NE(AllocStream(s, 2), nullptr);
  StreamEvents(s)[0] = MakeEvent(10, 0x90, 60, 100, 10);
  StreamEvents(s)[1] = MakeEvent(20, 0xB0, 7, 100);
  g_song.from = 0;
  g_song.thru = 100;
  Script({Alt('U'), kKeyEnter});
  // "Okay" flashes for two ticks, then the filter dialog is seen.
  for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
  Script({kKeyEscape});
  CopyCommand();
  EXPECT_EQ(g_song.clipboard[0].count, 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_NE(g_seen[0].find("Please enter copy criteria..."), std::string::npos) << g_seen[0];
  EXPECT_EQ(g_song.clipboard[0].count, 0);

  // The box stays ticked; the filter keeps notes out this time.
  Script({kKeyEnter, Alt('N'), kKeyEnter});
  CopyCommand();
  ASSERT_EQ(g_song.clipboard[0].count, 1);
  EXPECT_EQ(StreamEvents(g_song.clipboard[0])[0].data1, 7);
  EXPECT_EQ(SharedEditFilter().kinds & kFilterNotes, 0) << "the shared filter keeps its settings";
}

TEST_F(EditCommandsTest, CutWithTheFilterHoleTakesOnlyThePassingEventsAndUndoPutsThemBack) {
  Stream& s = g_song.tracks[0].events;
  ASSERT_NE(AllocStream(s, 3), nullptr);
  StreamEvents(s)[0] = MakeEvent(10, 0x90, 60, 100, 10);
  StreamEvents(s)[1] = MakeEvent(20, 0xB0, 7, 100);
  StreamEvents(s)[2] = MakeEvent(30, 0x90, 62, 100, 10);
  g_song.from = 0;
  g_song.thru = 100;
  // Tab to the Hole list, End for "Use event filter...", then the filter
  // dialog passes controllers only.
  Script({kKeyTab, kKeyEnd, kKeyEnter, Alt('N'), kKeyEnter});
  CutCommand();
  EXPECT_EQ(TimesOf(s), (Times{10, 30}));
  EXPECT_EQ(TimesOf(g_song.clipboard[0]), (Times{20}));
  EXPECT_TRUE(g_song.changed);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Cut'");
  UndoCommand();
  EXPECT_EQ(TimesOf(s), (Times{10, 20, 30}));
}

TEST_F(EditCommandsTest, PasteStartsAtNowWithItsRepetitionsAndAlignsOnMeasures) {
  Stream& clip = g_song.clipboard[3];
  ASSERT_NE(AllocStream(clip, 2), nullptr);
  StreamEvents(clip)[0] = MakeEvent(0, 0x90, 60, 100, 10);
  StreamEvents(clip)[1] = MakeEvent(100, 0x90, 62, 100, 10);
  g_song.settings.now = 1000;
  Type("2\r");
  PasteCommand();
  EXPECT_EQ(TimesOf(g_song.tracks[3].events), (Times{1000, 1100, 1480, 1580}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Paste'");
}

TEST_F(EditCommandsTest, PasteToOneTrackNeedsTheCommandTrackAndKeepsItsOwnSettings) {
  Stream& clip = g_song.clipboard[0];
  ASSERT_NE(AllocStream(clip, 1), nullptr);
  StreamEvents(clip)[0] = MakeEvent(0, 0x90, 60, 100, 10);
  // Two selected tracks and the cursor elsewhere: no target, no dialog.
  SelectTrack(1, true);
  SelectTrack(2, true);
  g_song.current_track = 5;
  PasteToOneTrackCommand();
  for (const Track& t : g_song.tracks) EXPECT_EQ(t.events.count, 0);

  SelectAllTracks(false);
  g_song.settings.now = 10;
  Type("3\r");
  PasteToOneTrackCommand();
  EXPECT_EQ(TimesOf(g_song.tracks[5].events), (Times{10, 490, 970}));
  // Paste kept its own repetitions: 1.
  Script({kKeyEnter});
  PasteCommand();
  EXPECT_EQ(TimesOf(g_song.tracks[0].events), (Times{10}));
}

TEST_F(EditCommandsTest, TheEditHotkeysOpenTheirDialogsAndAreRefusedWhilePlaying) {
  FillMenuTables();
  struct Hotkey {
    int key;
    const char* title;
  };
  const Hotkey hotkeys[] = {{kKeyF1 + 1, "\xB5" "Copy\xC6"},
                            {kKeyCtrlF1 + 1, "\xB5" "Cut\xC6"},
                            {kKeyShiftF1 + 1, "\xB5" "Paste\xC6"},
                            {kKeyAltF1 + 1, "\xB5" "Paste to one track\xC6"}};
  for (const Hotkey& h : hotkeys) {
    g_seen.clear();
    VirtualScriptTicks(1);
    Script({kKeyEscape});
    EXPECT_TRUE(Dispatch(h.key));
    bool shown = false;
    for (const std::string& row : g_seen) shown = shown || row.find(h.title) != std::string::npos;
    EXPECT_TRUE(shown) << h.title;
  }
  g_song.playing = true;
  for (const Hotkey& h : hotkeys) {
    const int bells = VirtualBellCount();
    Dispatch(h.key);
    EXPECT_GT(VirtualBellCount(), bells) << h.title;
  }
  g_song.playing = false;
}

}  // namespace
}  // namespace melo
