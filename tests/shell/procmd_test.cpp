// The main loop's side of the program: the layout, the save-changes prompt,
// New, Quit, Timebase, the memory map, the view switching and the redraw
// handler, driven headlessly through the virtual terminal.
#include "shell/procmd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "edit/undo.h"
#include "files/songreset.h"
#include "files/workname.h"
#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "shell/basiccmds.h"
#include "shell/exitsteps.h"
#include "shell/layout.h"
#include "shell/menus.h"
#include "shell/position.h"
#include "shell/startup.h"
#include "shell/statuswin.h"
#include "shell/userhooks.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/message.h"
#include "views/viewtable.h"

namespace melo {
namespace {

const char kQuestion[] = "Work has changed since last saved.  Save it now?";
const char kNotBuilt[] = "Sorry, this function not yet implemented.   Press a key....";

// The screen and the help topic each time the program idles for a key.
struct Look {
  std::vector<std::string> rows;
  std::string topic;
  std::string message;
};
std::vector<Look> g_looks;

void TakeLook() {
  Look look;
  for (int r = 0; r < 25; ++r) look.rows.push_back(VirtualRowText(r));
  look.topic = CurrentHelpTopic() ? CurrentHelpTopic() : "";
  look.message = MessageText();
  g_looks.push_back(look);
}

bool Seen(const std::string& text) {
  for (const Look& look : g_looks)
    for (const std::string& row : look.rows)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

bool MessageSeen(const std::string& text) {
  for (const Look& look : g_looks)
    if (look.message == text) return true;
  return false;
}

// Each key comes after a tick, so that the screen is looked at while the
// program waits for it. After the key an empty entry ends the input the
// program takes at once, and three ticks cover the flash of a button the
// key pressed.
void Keys(std::initializer_list<int> keys) {
  for (int key : keys) {
    VirtualScriptTicks(1);
    VirtualScriptKey(static_cast<uint16_t>(key));
    VirtualScriptTicks(0);
    VirtualScriptTicks(3);
  }
}

// The fake views of the switching tests.
int g_opens[kViewCount];
int g_leaves[kViewCount];
bool g_open_answers[kViewCount];

template <int N>
bool FakeOpen(Window*) {
  ++g_opens[N];
  return g_open_answers[N];
}
template <int N>
void FakeLeave() {
  ++g_leaves[N];
}

int g_end_code = -1;
int g_exit_step_runs = 0;
int g_saves = 0;
bool g_save_answer = false;

class ProcmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ResetColourSet();
    InstallUserHooks();
    HeapSetDosMemory(8192);
    ASSERT_TRUE(HeapCreate(250, kNoMaximum, 1));
    ASSERT_TRUE(StoreTimeBase(120));
    InitTrackTable();
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
    ASSERT_TRUE(InitTempoMap(g_tempo, 100, false));
    ASSERT_TRUE(InitSongExtras());
    InitialiseUndo();
    ClearWorkFileName();
    g_startup.interface_present = false;
    ResetCommandState();
    for (ViewRoutines& view : g_views) view = ViewRoutines{};
    for (int n = 0; n < kViewCount; ++n) g_opens[n] = g_leaves[n] = 0;
    g_looks.clear();
    g_end_code = -1;
    g_exit_step_runs = g_saves = 0;
    g_save_answer = false;
    SetIdleHook(TakeLook);
    SetQuitHook([](int code) { g_end_code = code; });
    g_song.changed = false;
  }
  void TearDown() override {
    SetQuitHook(nullptr);
    SetRedrawHandler(nullptr);
    DestroyMainMenuBar();
    DestroyMainWindows();
    ShutdownMessages();
    for (ViewRoutines& view : g_views) view = ViewRoutines{};
    ResetCommandState();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    unsetenv("MELO_DEBUG_PASSWORD");
    g_startup.interface_present = false;
  }

  static void MessagesOnly() { ASSERT_TRUE(InitialiseMessages(24, "idle")); }

  static void FullLayout() {
    ASSERT_TRUE(TryCreateMainWindows());
    ASSERT_TRUE(BuildMenuBar());
  }

  static void InstallFakeViews() {
    g_views[kTrackView] = {FakeOpen<0>, nullptr, FakeLeave<0>, nullptr, nullptr};
    g_views[kEventView] = {FakeOpen<1>, nullptr, FakeLeave<1>, nullptr, nullptr};
    for (bool& answer : g_open_answers) answer = true;
  }
};

TEST_F(ProcmdTest, TheLayoutPutsEveryWindowInItsPlace) {
  FullLayout();
  OpenCurrentView();
  RefreshScreen();
  const Window* view = ViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->screen_row, 2);
  EXPECT_EQ(view->screen_col, 1);
  EXPECT_EQ(view->last_row + 1, 16);
  EXPECT_EQ(view->last_col + 1, 78);
  ASSERT_NE(StatusWindow(), nullptr);
  EXPECT_EQ(StatusWindow()->screen_row, 19);
  EXPECT_EQ(StatusWindow()->screen_col, 1);
  ASSERT_NE(PositionWindow(), nullptr);
  EXPECT_EQ(PositionWindow()->screen_row, 22);
  EXPECT_EQ(PositionWindow()->last_row + 1, 2);
  EXPECT_EQ(VirtualRowText(0).substr(0, 16), "  File  Realtime");
  EXPECT_EQ(VirtualRowText(24).substr(0, 25), "Melodeck Professional 3.0");
  // The frame around the view and the status window, and the view's own
  // empty frame while no view is built.
  EXPECT_EQ(VirtualRowCp437(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(VirtualRowCp437(18), "\xCC" + std::string(78, '\xCD') + "\xB9");
  EXPECT_EQ(VirtualRowCp437(2), "\xBA\xDA" + std::string(76, '\xC4') + "\xBF\xBA");
  EXPECT_EQ(VirtualRowCp437(17), "\xBA\xC0" + std::string(76, '\xC4') + "\xD9\xBA");
  for (int r = 3; r < 17; ++r) EXPECT_EQ(VirtualRowCp437(r), "\xBA\xB3" + std::string(76, ' ') + "\xB3\xBA") << r;
  for (int r = 19; r < 22; ++r) {
    EXPECT_EQ(VirtualRowCp437(r)[0], '\xBA') << r;
    EXPECT_EQ(VirtualRowCp437(r)[79], '\xBA') << r;
  }
}

TEST_F(ProcmdTest, DestroyingTheLayoutLeavesOnlyTheBackground) {
  ASSERT_TRUE(TryCreateMainWindows());
  DestroyMainWindows();
  EXPECT_EQ(FrontWindow(), BackgroundWindow());
  EXPECT_EQ(ViewWindow(), nullptr);
  EXPECT_EQ(StatusWindow(), nullptr);
  EXPECT_EQ(PositionWindow(), nullptr);
  Message("gone");
  EXPECT_STREQ(MessageText(), "");
}

TEST_F(ProcmdTest, AnUnchangedWorkNeedsNoQuestion) {
  MessagesOnly();
  int bells = VirtualBellCount();
  Window* front = FrontWindow();
  EXPECT_TRUE(SaveChangesPrompt());
  EXPECT_EQ(VirtualBellCount(), bells);
  EXPECT_EQ(FrontWindow(), front);
  EXPECT_TRUE(g_looks.empty());
}

TEST_F(ProcmdTest, AChangedWorkAsksWithTwoBeepsAndItsOwnHelpTopic) {
  MessagesOnly();
  struct Case {
    int key;
    bool save_answer;
    bool go_on;
    int saves;
  };
  const Case cases[] = {
      {'n', false, true, 0},         // No: go on without saving
      {kKeyEscape, false, false, 0}, // Escape: cancel
      {'c', false, false, 0},
      {'y', true, true, 1},          // Yes: saved
      {'y', false, false, 1},        // Yes, but the save failed: nothing is lost
      {kKeyEnter, true, true, 1},    // Yes is the default
  };
  SetSaveWorkHook([] {
    ++g_saves;
    return g_save_answer;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    g_song.changed = true;
    g_looks.clear();
    g_saves = 0;
    g_save_answer = c.save_answer;
    int bells = VirtualBellCount();
    Keys({c.key});
    EXPECT_EQ(SaveChangesPrompt(), c.go_on);
    EXPECT_EQ(g_saves, c.saves);
    EXPECT_EQ(VirtualBellCount(), bells + 2);
    ASSERT_FALSE(g_looks.empty());
    EXPECT_TRUE(Seen(kQuestion));
    EXPECT_EQ(g_looks[0].topic, "SAVING CHANGES");
    EXPECT_EQ(HelpTopicDepth(), 0);
  }
}

TEST_F(ProcmdTest, WithoutSaveYetYesSaysSoAndCountsAsFailed) {
  MessagesOnly();
  g_song.changed = true;
  Keys({'y', 'x'});
  EXPECT_FALSE(SaveChangesPrompt());
  EXPECT_TRUE(MessageSeen(kNotBuilt));
  EXPECT_TRUE(g_song.changed);
}

TEST_F(ProcmdTest, QuitAsksFirstThenLeavesTheViewAndEndsThroughTheExitSteps) {
  MessagesOnly();
  InstallFakeViews();
  RegisterExitStep([] { ++g_exit_step_runs; });
  g_song.changed = true;
  Keys({kKeyEscape});
  QuitCommand();
  EXPECT_EQ(g_end_code, -1);
  EXPECT_EQ(g_leaves[kTrackView], 0);
  EXPECT_EQ(g_exit_step_runs, 0);

  Keys({'n'});
  QuitCommand();
  EXPECT_EQ(g_end_code, 0);
  EXPECT_EQ(g_leaves[kTrackView], 1);
  EXPECT_EQ(g_exit_step_runs, 1);
}

TEST_F(ProcmdTest, QuitOnAnUnchangedWorkAsksNothing) {
  MessagesOnly();
  QuitCommand();
  EXPECT_EQ(g_end_code, 0);
  EXPECT_TRUE(g_looks.empty());
}

TEST_F(ProcmdTest, NewClearsTheSongAndTheFileNameUnlessCancelled) {
  MessagesOnly();
  ASSERT_TRUE(SetWorkFileName("/music/song.wrk"));
  ASSERT_TRUE(InsertEvent(g_song.tracks[3].events, 0, MakeEvent(10, 0x90, 60, 100, 10)));
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  g_song.changed = true;

  Keys({kKeyEscape});
  NewCommand();
  EXPECT_EQ(g_song.tracks[3].events.count, 1);
  EXPECT_STREQ(WorkFileName(), "/music/song.wrk");
  EXPECT_TRUE(g_song.changed);

  Keys({'n'});
  NewCommand();
  EXPECT_EQ(g_song.tracks[3].events.count, 0);
  EXPECT_FALSE(HasWorkFileName());
  EXPECT_FALSE(g_song.changed);
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(PleaseWaitDepth(), 0);
}

TEST_F(ProcmdTest, TheTimebaseDialogOffersTheTwelveValuesWithTheCurrentChosen) {
  MessagesOnly();
  testing::ErrorCapture errors;
  Keys({'c', kKeyEnter});
  TimebaseCommand();
  EXPECT_TRUE(Seen("Timebase"));
  EXPECT_TRUE(Seen("(*) D:120"));
  for (const char* choice : {"( ) A:48", "( ) B:72", "( ) C:96", "( ) E:144", "( ) F:168", "( ) G:192", "( ) H:216",
                             "( ) I:240", "( ) J:384", "( ) K:480", "( ) L:960"})
    EXPECT_TRUE(Seen(choice)) << choice;
  EXPECT_EQ(TimeBase(), 96);
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(errors.empty());

  // The next time 96 is the one chosen; Escape changes nothing.
  g_looks.clear();
  Keys({'g', kKeyEscape});
  TimebaseCommand();
  EXPECT_TRUE(Seen("(*) C:96"));
  EXPECT_EQ(TimeBase(), 96);
}

TEST_F(ProcmdTest, TheExtendedTimebasesAreChosenAndRescaleTheSong) {
  MessagesOnly();
  const struct {
    int key;
    int base;
  } cases[] = {{'h', 216}, {'i', 240}, {'j', 384}, {'k', 480}, {'l', 960}, {'d', 120}};
  ASSERT_TRUE(InsertEvent(g_song.tracks[0].events, 0, MakeEvent(480, 0x90, 60, 100, 120)));
  for (const auto& c : cases) {
    testing::ErrorCapture errors;
    Keys({c.key, kKeyEnter});
    TimebaseCommand();
    EXPECT_TRUE(errors.empty()) << c.base;
    EXPECT_EQ(TimeBase(), c.base);
    // A quarter note after the start, a quarter note long, at every base.
    EXPECT_EQ(EventTime(StreamEvents(g_song.tracks[0].events)[0]), 4u * uint32_t(c.base));
    EXPECT_EQ(EventDuration(StreamEvents(g_song.tracks[0].events)[0]), uint32_t(c.base));
  }
}

TEST_F(ProcmdTest, TheMemoryMapNeedsAYesAndThePassword) {
  MessagesOnly();
  setenv("MELO_DEBUG_PASSWORD", "secret", 1);
  // No: no password is asked.
  Keys({'n'});
  MemoryMapCommand();
  EXPECT_TRUE(Seen("See memory map?"));
  EXPECT_FALSE(Seen("Password:"));

  // A wrong password returns silently; the entry never shows.
  g_looks.clear();
  Keys({'y', 'S', 'e', 'c', 'r', 'e', 't', kKeyEnter});
  MemoryMapCommand();
  EXPECT_TRUE(Seen("Password:"));
  EXPECT_TRUE(Seen("******"));
  EXPECT_FALSE(Seen("Secret"));
  EXPECT_FALSE(Seen("Memory Control Block Map"));

  // The right one shows the map until a key, then the screen comes back.
  g_looks.clear();
  std::string bar = VirtualRowText(24);
  Keys({'y', 's', 'e', 'c', 'r', 'e', 't', kKeyEnter, 'x'});
  MemoryMapCommand();
  EXPECT_TRUE(Seen("Memory Control Block Map"));
  EXPECT_TRUE(Seen("End. Press a key to continue...."));
  EXPECT_TRUE(Seen("Handle"));
  EXPECT_FALSE(Seen("secret"));
  EXPECT_EQ(VirtualRowText(24), bar);
  EXPECT_FALSE(KeyWaiting());  // the key that closed the map was taken
}

TEST_F(ProcmdTest, AltDAsksForTheMemoryMapInAnyView) {
  MessagesOnly();
  ASSERT_TRUE(BuildMenuBar());
  Keys({'n'});
  EXPECT_TRUE(Dispatch(AltLetterKey('D')));
  EXPECT_TRUE(Seen("See memory map?"));
}

TEST_F(ProcmdTest, SwitchingViewsLeavesTheOldOneAndMovesTheCheckMark) {
  MessagesOnly();
  FillMenuTables();
  InstallFakeViews();
  auto checked = [](int view) { return (MenuTitles()[kViewMenu].items[view].flags & kMenuChecked) != 0; };

  SwitchView(kTrackView);  // already current: nothing happens
  EXPECT_EQ(g_opens[kTrackView], 0);
  EXPECT_EQ(g_leaves[kTrackView], 0);

  SwitchView(kEventView);
  EXPECT_EQ(CurrentView(), kEventView);
  EXPECT_EQ(g_leaves[kTrackView], 1);
  EXPECT_EQ(g_opens[kEventView], 1);
  UpdateMenus();
  EXPECT_TRUE(checked(kEventView));
  EXPECT_FALSE(checked(kTrackView));

  // Back by its hotkey.
  EXPECT_TRUE(Dispatch(kKeyF1 + 5));
  EXPECT_EQ(CurrentView(), kTrackView);
  EXPECT_EQ(g_leaves[kEventView], 1);
}

TEST_F(ProcmdTest, AViewThatCannotOpenKeepsTheCurrentViewAndItsCheckMark) {
  MessagesOnly();
  FillMenuTables();
  InstallFakeViews();
  g_open_answers[kEventView] = false;  // no track to show
  SwitchView(kEventView);
  EXPECT_EQ(CurrentView(), kTrackView);
  EXPECT_EQ(g_opens[kEventView], 1);
  EXPECT_EQ(g_leaves[kTrackView], 1);
  EXPECT_EQ(g_opens[kTrackView], 1);  // opened again
  UpdateMenus();
  EXPECT_TRUE(MenuTitles()[kViewMenu].items[kTrackView].flags & kMenuChecked);
  EXPECT_FALSE(MenuTitles()[kViewMenu].items[kEventView].flags & kMenuChecked);
}

TEST_F(ProcmdTest, AViewNotBuiltYetSaysSoAndTheCurrentOneStays) {
  MessagesOnly();
  InstallFakeViews();
  Keys({'x'});
  SwitchView(kMeasureView);
  EXPECT_TRUE(MessageSeen(kNotBuilt));
  EXPECT_EQ(CurrentView(), kTrackView);
  EXPECT_EQ(g_leaves[kTrackView], 0);
}

TEST_F(ProcmdTest, RedrawRequestsReachTheStatusAndPositionWindows) {
  FullLayout();
  InstallRedrawHandler();
  RequestRedraw(kRedrawAll);
  EXPECT_EQ(VirtualRowText(21).find("*<NoName>"), std::string::npos);
  g_song.changed = true;
  RequestRedraw(kRedrawFileName);
  EXPECT_NE(VirtualRowText(21).find("*<NoName>"), std::string::npos);

  g_song.from = 480;  // measure 2 at 120 ticks per quarter note in 4/4
  EXPECT_EQ(VirtualRowText(22).find("2:01:000"), std::string::npos);
  RequestRedraw(kRedrawMarkers);
  EXPECT_NE(VirtualRowText(22).find("2:01:000"), std::string::npos);
}

TEST_F(ProcmdTest, WithoutTheInterfaceThePlayKeysBeepAndTheMessageLineSaysWhy) {
  FullLayout();
  const std::string why = "No MIDI interface: play/record won't work";
  struct Case {
    const char* name;
    int key;
  };
  const Case cases[] = {{"F4", kKeyF1 + 3}, {"P", 'P'}, {"p", 'p'}, {"space", ' '}, {"Ctrl-F4", kKeyCtrlF1 + 3},
                        {"F3", kKeyF1 + 2}, {"W", 'w'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearMessage();
    const int bells = VirtualBellCount();
    EXPECT_TRUE(Dispatch(c.key));
    EXPECT_EQ(VirtualBellCount(), bells + 1);
    EXPECT_EQ(MessageText(), why);
    EXPECT_FALSE(g_song.playing);
  }
  // A key that has nothing to do with the interface only beeps.
  ClearMessage();
  const int bells = VirtualBellCount();
  EXPECT_FALSE(Dispatch('z'));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
  EXPECT_NE(MessageText(), why);
}

TEST_F(ProcmdTest, TheStatusButtonsRunTheTransportCommands) {
  FullLayout();
  ASSERT_TRUE(StartMouse(true));
  auto find = [](int letter, int* row, int* col) {
    *row = -1;
    for (int r = 19; r < 22 && *row < 0; ++r)
      for (int c = 0; c < 80 && *row < 0; ++c)
        if (StatusButtonAt(r, c) == letter) *row = r, *col = c;
  };
  int row = -1, col = -1, rewind_row = -1, rewind_col = -1;
  find('P', &row, &col);
  find('W', &rewind_row, &rewind_col);
  ASSERT_GE(row, 0);
  ASSERT_GE(rewind_row, 0);
  auto click = [&](int r, int c) {
    PushEventMask(kEventKey | kEventPress1);
    VirtualScriptMouse(MouseAction::kPress, 1, r, c);
    EXPECT_EQ(WaitForEvent(), kMouseEventKey);
    PopEventMask();
  };
  // Without the interface Play and Rewind beep.
  g_song.settings.now = 500;
  click(row, col);
  int bells = VirtualBellCount();
  EXPECT_TRUE(Dispatch(kMouseEventKey));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
  click(rewind_row, rewind_col);
  EXPECT_TRUE(Dispatch(kMouseEventKey));
  EXPECT_EQ(VirtualBellCount(), bells + 2);
  EXPECT_EQ(g_song.settings.now, 500u);
  EXPECT_FALSE(MessageSeen(kNotBuilt));
  // With it the commands run: Play beeps (no card answers here), Rewind
  // takes Now back to the start.
  g_startup.interface_present = true;
  click(row, col);
  EXPECT_TRUE(Dispatch(kMouseEventKey));
  EXPECT_EQ(VirtualBellCount(), bells + 3);
  EXPECT_FALSE(g_song.playing);
  click(rewind_row, rewind_col);
  EXPECT_TRUE(Dispatch(kMouseEventKey));
  EXPECT_EQ(VirtualBellCount(), bells + 3);
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_FALSE(MessageSeen(kNotBuilt));
}

}  // namespace
}  // namespace melo
