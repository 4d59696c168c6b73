// Keyboard macros meeting the menus and the Track view: hotkeys stay keys
// while a menu is open, while an item runs from its key code and while a
// track name is typed; Record chosen in the KeyMacro menu leaves the keys
// that reached it out of the macro it stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/virtualterm.h"
#include "shell/keylayer.h"
#include "shell/macros.h"
#include "shell/menus.h"
#include "shell/procmd.h"
#include "song/tracks.h"
#include "support/key_script.h"
#include "ui/input.h"
#include "ui/menubar.h"
#include "ui/screen.h"
#include "views/trackview.h"
#include "views/viewtable.h"

namespace melo {
namespace {

using testing::CodesOf;
using testing::KeyScriptTest;
using testing::KeysOfText;
using testing::MacroKeys;
using testing::ReadKeys;
using testing::Script;
using testing::StoreKeys;
using testing::Then;

constexpr uint16_t kF5 = kKeyF1 + 4;
constexpr uint16_t kF7 = kKeyF1 + 6;
constexpr uint16_t kF9 = kKeyF1 + 8;  // the key code of Mark's "From = Now"
constexpr uint16_t kF10 = kKeyF1 + 9;
const uint16_t kAltK = static_cast<uint16_t>(AltLetterKey('K'));
const uint16_t kAltM = static_cast<uint16_t>(AltLetterKey('M'));
const uint16_t kAltV = static_cast<uint16_t>(AltLetterKey('V'));
constexpr int kKeyMacroTitleCol = 60;

// A stand-in for an item's command: it notes the switch and reads one key.
int g_probe_runs = 0;
bool g_probe_saw_expansion = false;
int g_probe_key = 0;
void Probe() {
  ++g_probe_runs;
  g_probe_saw_expansion = MacroExpansion();
  g_probe_key = WaitForEvent();
}

class MenuMacroTest : public KeyScriptTest {
 protected:
  void SetUp() override {
    KeyScriptTest::SetUp();
    ASSERT_TRUE(StartMouse(true));
    ResetCommandState();
    ASSERT_TRUE(BuildMenuBar());
    g_probe_runs = 0;
    g_probe_saw_expansion = false;
    g_probe_key = 0;
  }
  void TearDown() override {
    DestroyMainMenuBar();
    ResetCommandState();
    KeyScriptTest::TearDown();
  }

  // Mark's "From = Now" (always enabled, key code F9) runs the probe.
  static void ProbeFromEqualsNow() {
    MenuTitle& mark = MenuTitles()[kMarkMenu];
    for (int i = 0; i < mark.count; ++i)
      if (std::strcmp(mark.items[i].label, "From = Now") == 0) mark.items[i].handler = Probe;
  }

  // The next key or press, as the main loop hands it to Dispatch.
  static bool DispatchNext() {
    PushEventMask(kEventKey | kEventPress1 | kEventPress2);
    const int key = WaitForEvent();
    PopEventMask();
    return Dispatch(key);
  }

  static void ClickKeyMacroTitle() {
    VirtualScriptMouse(MouseAction::kPress, 1, 0, kKeyMacroTitleCol);
    VirtualScriptMouse(MouseAction::kRelease, 1, 0, kKeyMacroTitleCol);
  }
};

TEST_F(MenuMacroTest, AHotkeyTypedInAnOpenMenuIsTheKeyItself) {
  ProbeFromEqualsNow();
  // Expanded, "r" would close the menu with nothing chosen.
  StoreKeys('r', {kKeyEscape});
  Script({kAltM, 'r', kF5});
  EXPECT_TRUE(DispatchNext());
  EXPECT_EQ(g_probe_runs, 1);
  EXPECT_TRUE(MacroExpansion());
}

TEST_F(MenuMacroTest, AnItemChosenInAMenuRunsOnceTheMenuHasGoneWithHotkeysExpanding) {
  ProbeFromEqualsNow();
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kAltM, 'r', kF5, 'z'});
  EXPECT_TRUE(DispatchNext());
  ASSERT_EQ(g_probe_runs, 1);
  EXPECT_TRUE(g_probe_saw_expansion);
  ASSERT_EQ(g_probe_key, 'a');
  EXPECT_EQ(ReadKeys(3), CodesOf("bcz"));
}

TEST_F(MenuMacroTest, AnItemRunFromItsKeyCodeReadsHotkeysUnexpandedAndTheSwitchComesBack) {
  ProbeFromEqualsNow();
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kF9, kF5, kF5});
  EXPECT_TRUE(DispatchNext());
  ASSERT_EQ(g_probe_runs, 1);
  EXPECT_FALSE(g_probe_saw_expansion);
  ASSERT_EQ(g_probe_key, kF5);
  EXPECT_TRUE(MacroExpansion());
  EXPECT_EQ(ReadKeys(3), CodesOf("abc"));

  // A switch that was off already stays off.
  SetMacroExpansion(false);
  Script({kF9, 'x'});
  EXPECT_TRUE(DispatchNext());
  EXPECT_EQ(g_probe_runs, 2);
  EXPECT_FALSE(MacroExpansion());
}

TEST_F(MenuMacroTest, RecordChosenInTheKeyMacroMenuLeavesTheKeysThatReachedItOutOfTheMacro) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;  // after the recorded "ab"
    bool click;                  // the menu is opened with the mouse first
  };
  const Case cases[] = {
      {"Alt-K and the letter", {kAltK, 'r'}, false},
      {"Alt-K and Return on the first item", {kAltK, kKeyEnter}, false},
      {"moving in the menu first", {kAltK, kKeyDown, kKeyDown, kKeyUp, kKeyUp, kKeyEnter}, false},
      {"another menu first", {kAltV, kKeyRight, kKeyRight, 'r'}, false},
      {"a click on the title", {'r'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartMacroRecording(kF7));
    Script({'a', 'b'});
    EXPECT_EQ(ReadKeys(2), CodesOf("ab"));
    if (c.click) {
      // Keys go before mouse events: these come once the menu waits.
      ClickKeyMacroTitle();
      Then(c.keys);
    } else {
      Script(c.keys);
    }
    EXPECT_TRUE(DispatchNext());
    EXPECT_FALSE(MacroRecording());
    ASSERT_EQ(MacroKeys(kF7), KeysOfText("ab"));
    // Replayed, the macro gives the two keys and leaves no menu open.
    Script({kF7, 'z'});
    EXPECT_EQ(ReadKeys(3), CodesOf("abz"));
    EXPECT_EQ(VirtualScriptLeft(), 0);
  }
}

TEST_F(MenuMacroTest, AMenuOpenedAndClosedWhileRecordingStaysInTheMacro) {
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({'a', kAltK, kKeyEscape, kAltK, 'r'});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  EXPECT_TRUE(DispatchNext());  // opened and closed
  EXPECT_TRUE(MacroRecording());
  EXPECT_TRUE(DispatchNext());  // Record
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(MacroKeys(kF7), (std::vector<uint16_t>{'a', kAltK, kKeyEscape}));
}

TEST_F(MenuMacroTest, ARecordingStartedAndStoppedInTheMenuHoldsOnlyTheKeysBetween) {
  Script({kAltK, 'r'});
  Then({kF7});  // the hotkey chooser's key
  EXPECT_TRUE(DispatchNext());
  ASSERT_TRUE(MacroRecording());
  EXPECT_EQ(RecordingHotkey(), kF7);
  Script({'x', 'y', kAltK, 'r'});
  EXPECT_EQ(ReadKeys(2), CodesOf("xy"));
  EXPECT_TRUE(DispatchNext());
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(MacroKeys(kF7), KeysOfText("xy"));
}

TEST_F(MenuMacroTest, CtrlRInAnOpenMenuStopsWhereItIsPressed) {
  // Ctrl-R is no menu choice: a macro may end with a menu left open.
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({'a', kAltK, kCtrlRKey, kKeyEscape});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  EXPECT_TRUE(DispatchNext());
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(MacroKeys(kF7), (std::vector<uint16_t>{'a', kAltK}));
}

// The Track view with the shell's switch, as start-up installs it.
class TrackNameMacroTest : public KeyScriptTest {
 protected:
  void SetUp() override {
    KeyScriptTest::SetUp();
    InstallViews(false, SetMacroExpansion);
    TrackViewPosition() = {0, 0, 1};  // the Name column of track 1
    g_song.current_track = 0;
    window_ = OpenWindow(16, 78, 2, 1);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(g_views[kTrackView].open(window_));
  }
  void TearDown() override {
    if (window_) {
      g_views[kTrackView].leave();
      CloseWindow(window_);
    }
    for (ViewRoutines& view : g_views) view = ViewRoutines{};
    SetTrackViewExpansionSwitch(nullptr);
    ClearTrackTable();
    KeyScriptTest::TearDown();
  }
  Window* window_ = nullptr;
};

TEST_F(TrackNameMacroTest, AHotkeyLetterTypedInATrackNameStaysALetterAndExpandsAgainAfterwards) {
  StoreKeys('q', KeysOfText("Z"));
  // "Z" is no key of the view: it comes back to the main loop.
  Script({kKeyEnter, 'q', 'b', kKeyEnter, 'q'});
  EXPECT_EQ(g_views[kTrackView].run(), 'Z');
  ASSERT_NE(g_song.tracks[0].name, nullptr);
  EXPECT_STREQ(g_song.tracks[0].name, "qb");
  EXPECT_TRUE(MacroExpansion());
  EXPECT_EQ(VirtualScriptLeft(), 0);
}

TEST_F(TrackNameMacroTest, ANameReplayedFromAMacroIsTypedAsRecorded) {
  // The running macro's keys still reach the entry: only hotkeys stay keys.
  StoreKeys(kF5, {kKeyEnter, 'P', 'q', kKeyEnter, kF10});
  StoreKeys('q', KeysOfText("Z"));
  Script({kF5});
  EXPECT_EQ(g_views[kTrackView].run(), kF10);
  EXPECT_STREQ(g_song.tracks[0].name, "Pq");
}

}  // namespace
}  // namespace melo
