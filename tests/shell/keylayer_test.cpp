#include "shell/keylayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtualterm.h"
#include "shell/errorbox.h"
#include "shell/errors.h"
#include "shell/macros.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "support/key_script.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

const testing::SeenScreen& seen = testing::g_seen_screen;

using testing::CodesOf;
using testing::KeyScriptInDirTest;
using testing::KeyScriptTest;
using testing::KeysOfText;
using testing::MacroKeys;
using testing::ReadKeys;
using testing::Script;
using testing::StoreKeys;
using testing::Then;

constexpr uint16_t kF5 = kKeyF1 + 4;
constexpr uint16_t kF6 = kKeyF1 + 5;
constexpr uint16_t kF7 = kKeyF1 + 6;

int g_help_opened = 0;
void CountHelp() { ++g_help_opened; }

class KeyLayerTest : public KeyScriptTest {
 protected:
  void SetUp() override {
    KeyScriptTest::SetUp();
    g_help_opened = 0;
  }
};

TEST_F(KeyLayerTest, AHotkeyExpandsIntoItsKeysAndOtherKeysPassAsTheyAre) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({'x', kF5, 'z'});
  EXPECT_EQ(ReadKeys(5), CodesOf("xabcz"));
  EXPECT_EQ(MacroDepth(), 0);
}

TEST_F(KeyLayerTest, MacrosNestInsideMacros) {
  StoreKeys(kF5, {'a', kF6, 'b'});
  StoreKeys(kF6, KeysOfText("12"));
  Script({kF5, 'z'});
  EXPECT_EQ(ReadKeys(5), CodesOf("a12bz"));
}

TEST_F(KeyLayerTest, AMacroCallingItselfNestsToTheEighthLevelThenAllStopWithTheOverflowBox) {
  StoreKeys(kF5, {'a', kF5});
  Script({kF5, 'q'});
  // One 'a' from each of the eight levels, then the next key from the
  // keyboard.
  EXPECT_EQ(ReadKeys(9), CodesOf("aaaaaaaaq"));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Macro execution stack overflow.");
  EXPECT_EQ(errors_.errors()[0].line2, "All macros terminated.");
  EXPECT_EQ(MacroDepth(), 0);
}

TEST_F(KeyLayerTest, AMacroEndingInItsOwnHotkeyOverflowsRatherThanRunningForEver) {
  StoreKeys(kF5, {kF5});
  Script({kF5, 'q'});
  EXPECT_EQ(ReadKeys(1), CodesOf("q"));
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Macro execution stack overflow."});
}

TEST_F(KeyLayerTest, TheQuoteKeyPassesTheNextKeyUnexpanded) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({'`', kF5, kF5, '`', '`', 'z'});
  EXPECT_EQ(ReadKeys(6), (std::vector<int>{kF5, 'a', 'b', 'c', '`', 'z'}));
}

TEST_F(KeyLayerTest, TheExpansionSwitchKeepsHotkeysAsKeys) {
  StoreKeys(kF5, KeysOfText("abc"));
  SetMacroExpansion(false);
  Script({kF5});
  EXPECT_EQ(ReadKeys(1), std::vector<int>{kF5});
  SetMacroExpansion(true);
  Script({kF5});
  EXPECT_EQ(ReadKeys(3), CodesOf("abc"));
}

TEST_F(KeyLayerTest, CtrlQRepeatsTheKeyThatEndsThePrompt) {
  struct Case {
    const char* name;
    std::vector<uint16_t> typed;
    std::string delivered;  // before the final 'y'
    int bells;
  };
  const Case cases[] = {
      {"twelve", {kCtrlQKey, '1', '2', 'x'}, std::string(12, 'x'), 0},
      {"escape", {kCtrlQKey, '1', '2', kKeyEscape}, "", 0},
      {"escape at once", {kCtrlQKey, kKeyEscape}, "", 0},
      {"zero", {kCtrlQKey, '0', 'x'}, "", 0},
      {"no digits", {kCtrlQKey, 'x'}, "", 0},
      {"backspace", {kCtrlQKey, '5', kKeyBackspace, '3', 'x'}, "xxx", 0},
      {"fourth digit beeps", {kCtrlQKey, '1', '0', '0', '7', 'x'}, std::string(100, 'x'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bells = VirtualBellCount();
    Script(c.typed);
    Script({'y'});
    std::string delivered = c.delivered + "y";
    EXPECT_EQ(ReadKeys(delivered.size()), CodesOf(delivered));
    EXPECT_EQ(VirtualBellCount() - bells, c.bells);
    EXPECT_EQ(PendingRepetitions(), 0);
    EXPECT_STREQ(MessageText(), "idle");
  }
}

TEST_F(KeyLayerTest, TheRepetitionPromptShowsTheDigitsOnTheMessageLine) {
  Script({kCtrlQKey, '4', '2'});
  Then({kKeyEscape, 'y'});
  EXPECT_EQ(ReadKeys(1), CodesOf("y"));
  ASSERT_TRUE(seen.taken);
  EXPECT_EQ(seen.message, "Key Reps? 42 ");
}

TEST_F(KeyLayerTest, ARepeatedHotkeyRunsItsMacroEachTime) {
  StoreKeys(kF6, KeysOfText("ab"));
  Script({kCtrlQKey, '3', kF6, 'z'});
  EXPECT_EQ(ReadKeys(7), CodesOf("abababz"));
}

TEST_F(KeyLayerTest, ARecordedRepetitionReplaysItsCountBeforeTheRestOfTheMacro) {
  StoreKeys(kF5, {kCtrlQKey, '1', '2', 'x', 'a'});
  Script({kF5, 'z'});
  EXPECT_EQ(ReadKeys(14), CodesOf(std::string(12, 'x') + "az"));
}

TEST_F(KeyLayerTest, CtrlPLetsTheKeysUpToEnterComeFromTheKeyboardUnexpanded) {
  StoreKeys(kF5, {'a', kCtrlPKey, 'b'});
  StoreKeys(kF6, KeysOfText("zz"));
  Script({kF5, 'u', kF6, kKeyEnter, 'e'});
  EXPECT_EQ(ReadKeys(2), CodesOf("au"));
  EXPECT_TRUE(PauseMode());
  EXPECT_EQ(ReadKeys(4), (std::vector<int>{kF6, kKeyEnter, 'b', 'e'}));
  EXPECT_FALSE(PauseMode());
}

TEST_F(KeyLayerTest, InPauseModeOnlyTheKeyboardCountsAsAvailable) {
  StoreKeys(kF5, {kCtrlPKey, 'b'});
  Script({kF5, 'u'});
  EXPECT_EQ(ReadKeys(1), CodesOf("u"));
  EXPECT_TRUE(PauseMode());
  EXPECT_EQ(MacroDepth(), 1);
  EXPECT_FALSE(CommandKeyAvailable());
  Script({kKeyEnter});
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{kKeyEnter, 'b'}));
}

TEST_F(KeyLayerTest, ThePushedBackKeyComesFirstEvenBeforeARunningMacro) {
  StoreKeys(kF5, KeysOfText("ab"));
  Script({kF5, 'm'});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  PushBackKey('k');
  EXPECT_TRUE(CommandKeyAvailable());
  EXPECT_EQ(ReadKeys(3), CodesOf("kbm"));
}

TEST_F(KeyLayerTest, KeyAvailableAnswersForEachSource) {
  EXPECT_FALSE(CommandKeyAvailable());
  StoreKeys(kF5, KeysOfText("ab"));
  ASSERT_TRUE(PlayMacro(kF5));
  EXPECT_TRUE(CommandKeyAvailable());
  EXPECT_EQ(ReadKeys(2), CodesOf("ab"));
  EXPECT_FALSE(CommandKeyAvailable());
  Script({'k'});
  EXPECT_TRUE(CommandKeyAvailable());
  EXPECT_EQ(ReadKeys(1), CodesOf("k"));
}

TEST_F(KeyLayerTest, RecordingKeepsTypedKeysAndTheHotkeysButNotTheirExpansion) {
  StoreKeys(kF5, KeysOfText("abc"));
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({'h', kF5, '`', kF5, kCtrlQKey, '2', 'x', 'i'});
  EXPECT_EQ(ReadKeys(8), (std::vector<int>{'h', 'a', 'b', 'c', kF5, 'x', 'x', 'i'}));
  EXPECT_EQ(RecordedKeyCount(), 8u);
  ASSERT_EQ(StopMacroRecording(), MacroStoreStatus::kOk);
  std::vector<uint16_t> keys;
  ASSERT_TRUE(GetMacroKeys(kF7, keys));
  EXPECT_EQ(keys, (std::vector<uint16_t>{'h', kF5, '`', kF5, kCtrlQKey, '2', 'x', 'i'}));
  // Replayed, the recording gives what was delivered while it was made.
  Script({kF7, 'z'});
  EXPECT_EQ(ReadKeys(9), (std::vector<int>{'h', 'a', 'b', 'c', kF5, 'x', 'x', 'i', 'z'}));
}

TEST_F(KeyLayerTest, TheRecordingBufferGrowsAndDropsKeysWhenMemoryRunsOut) {
  ASSERT_TRUE(StartMacroRecording(kF7));
  std::vector<uint16_t> typed;
  for (int i = 0; i < 60; ++i) typed.push_back(static_cast<uint16_t>('a' + i % 26));
  Script(typed);
  ReadKeys(typed.size());
  EXPECT_EQ(RecordedKeyCount(), 60u);
  // Fill the heap: the next growth of the buffer fails.
  for (int i = 0; i < 40; ++i) Script({'b'});
  std::vector<Handle> taken;
  for (uint32_t size = 1u << 20; size >= 16;) {
    const Handle h = HeapAlloc(size);
    if (h == kNullHandle) {
      size /= 2;
      continue;
    }
    taken.push_back(h);
  }
  ReadKeys(40);
  EXPECT_EQ(RecordedKeyCount(), 100u);  // the second block of 50 was full
  Script({'c'});
  ReadKeys(1);
  EXPECT_EQ(RecordedKeyCount(), 100u);
  for (Handle h : taken) HeapFree(h);
  ASSERT_EQ(StopMacroRecording(), MacroStoreStatus::kOk);
  std::vector<uint16_t> keys;
  ASSERT_TRUE(GetMacroKeys(kF7, keys));
  EXPECT_EQ(keys.size(), 100u);
}

TEST_F(KeyLayerTest, AnEmptyRecordingDeletesTheOlderMacroOfItsHotkey) {
  StoreKeys(kF7, KeysOfText("old"));
  ASSERT_TRUE(StartMacroRecording(kF7));
  ASSERT_EQ(StopMacroRecording(), MacroStoreStatus::kOk);
  EXPECT_EQ(FindMacroSlot(kF7), -1);
}

TEST_F(KeyLayerTest, AKeysRecordingMarkCountsTheKeysRecordedBeforeItWasRead) {
  StoreKeys(kF6, KeysOfText("xy"));
  Script({'a'});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  EXPECT_EQ(RecordedBeforeKey('a'), 0u);  // not recording
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({'b', '`', kF5, kF6});
  EXPECT_EQ(ReadKeys(1), CodesOf("b"));
  EXPECT_EQ(RecordedBeforeKey('b'), 0u);
  // The quote that delivered F5 comes after the mark, as F5 does.
  EXPECT_EQ(ReadKeys(1), std::vector<int>{kF5});
  EXPECT_EQ(RecordedBeforeKey(kF5), 1u);
  // A hotkey's expansion is delivered after the hotkey was recorded.
  EXPECT_EQ(ReadKeys(1), CodesOf("x"));
  EXPECT_EQ(RecordedBeforeKey('x'), 3u);
  EXPECT_EQ(RecordedKeyCount(), 4u);
  // An event the layers did not deliver last came after every recorded key.
  EXPECT_EQ(RecordedBeforeKey(kMouseEventKey), 4u);
  EXPECT_EQ(ReadKeys(1), CodesOf("y"));
}

TEST_F(KeyLayerTest, StoppingARecordingCanKeepOnlyItsFirstKeys) {
  struct Case {
    uint32_t keep;
    std::vector<uint16_t> stored;
  };
  const Case cases[] = {{2, {'a', 'b'}}, {3, {'a', 'b', 'c'}}, {100, {'a', 'b', 'c'}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    StoreKeys(kF7, KeysOfText("old"));
    ASSERT_TRUE(StartMacroRecording(kF7));
    Script({'a', 'b', 'c'});
    EXPECT_EQ(ReadKeys(3), CodesOf("abc"));
    EXPECT_EQ(StopMacroRecordingKeeping(c.keep), MacroStoreStatus::kOk);
    EXPECT_FALSE(MacroRecording());
    // Nothing kept deletes the older macro, as an empty recording does.
    EXPECT_EQ(FindMacroSlot(kF7) >= 0, !c.stored.empty());
    EXPECT_EQ(MacroKeys(kF7), c.stored);
  }
}

TEST_F(KeyLayerTest, ABreakStopsThePlayingAndTheRecording) {
  StoreKeys(kF5, KeysOfText("abc"));
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({kF5, 'z'});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  StopKeyboardMacrosFromSignal();
  EXPECT_EQ(ReadKeys(1), CodesOf("z"));
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(FindMacroSlot(kF7), -1);
}

TEST_F(KeyLayerTest, AMouseEventPassesThroughTheLayersAndTheQuoteWaitsForTheNextKey) {
  StoreKeys(kF5, KeysOfText("abc"));
  ASSERT_TRUE(StartMouse(true));
  SetEventMask(kEventKey | kEventPress1);
  Script({'`'});
  VirtualScriptMouse(MouseAction::kPress, 1, 3, 7);
  EXPECT_EQ(ReadKeys(1), std::vector<int>{kMouseEventKey});
  EXPECT_EQ(LastMouseEvent().kind, kEventPress1);
  EXPECT_EQ(LastMouseEvent().row, 3);
  EXPECT_EQ(LastMouseEvent().col, 7);
  Script({kF5});
  EXPECT_EQ(ReadKeys(1), std::vector<int>{kF5});
}

TEST_F(KeyLayerTest, F1OpensTheHelpAndTheReadYieldsKeyZero) {
  SetHelpKeyHandler(CountHelp);
  Script({kKeyF1, 'z'});
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{0, 'z'}));
  EXPECT_EQ(g_help_opened, 1);
}

TEST_F(KeyLayerTest, WithoutAHelpModuleF1SaysItIsNotBuilt) {
  Script({kKeyF1});
  Then({'n', 'z'});
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{0, 'z'}));
  ASSERT_TRUE(seen.taken);
  EXPECT_EQ(seen.message, "Sorry, this function not yet implemented.   Press a key....");
}

class KeyLayerErrorBoxTest : public KeyLayerTest {
 protected:
  void SetUp() override {
    KeyLayerTest::SetUp();
    InstallErrorReporting();
    ASSERT_TRUE(CreateErrorWindow());
    InstallErrorBox();
  }
  void TearDown() override {
    SetErrorPresenter(nullptr);
    SetErrorSink(nullptr);
    DestroyErrorWindow();
    KeyLayerTest::TearDown();
  }
};

TEST_F(KeyLayerErrorBoxTest, AnErrorBoxStopsTheMacroAndIsAnsweredFromTheKeyboard) {
  StoreKeys(kF5, KeysOfText("abc"));
  StoreKeys(kF6, KeysOfText("zz"));
  ASSERT_TRUE(StartMacroRecording(kF7));
  Script({kF5, kF6, 'q'});
  EXPECT_EQ(ReadKeys(1), CodesOf("a"));
  // A command fails: the box takes the next key from the keyboard, the
  // hotkey F6 unexpanded, and the rest of the macro never comes.
  ReportError("Cannot open file", "X.WRK");
  EXPECT_EQ(MacroDepth(), 0);
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(ReadKeys(1), CodesOf("q"));
}

TEST_F(KeyLayerErrorBoxTest, TheOverflowBoxShowsItsTwoLines) {
  StoreKeys(kF5, {kF5});
  Script({kF5});
  Then({' ', 'q'});
  EXPECT_EQ(ReadKeys(1), CodesOf("q"));
  ASSERT_TRUE(seen.taken);
  EXPECT_NE(seen.rows[11].find("Macro execution stack overflow."), std::string::npos) << seen.rows[11];
  EXPECT_NE(seen.rows[12].find("All macros terminated."), std::string::npos) << seen.rows[12];
}

using ScreenDumpTest = KeyScriptInDirTest;

TEST_F(ScreenDumpTest, ShiftF1WritesTheScreenAsItWasUnderTheNameTyped) {
  Window* window = OpenWindow(3, 20, 5, 10);
  ASSERT_NE(window, nullptr);
  SetWindowColours(window, 14, 1);
  ClearWindow(window);
  PrintAt(window, 1, 2, "%s", "DUMP ME");
  ShowWindow(window);
  Message("%s", "on the line");
  Script({kKeyShiftF1});
  for (char c : std::string("screen.dmp")) Script({static_cast<uint16_t>(c)});
  Script({kKeyEnter, 'z'});
  EXPECT_EQ(ReadKeys(1), CodesOf("z"));
  const std::string dump = File("screen.dmp");
  ASSERT_EQ(dump.size(), 25u * 80u * 2u);
  auto cell = [&](int row, int col) { return std::make_pair(dump[(row * 80 + col) * 2], uint8_t(dump[(row * 80 + col) * 2 + 1])); };
  EXPECT_EQ(cell(6, 12).first, 'D');
  EXPECT_EQ(cell(6, 12).second, MakeAttribute(14, 1));
  EXPECT_EQ(cell(6, 17).first, 'M');
  EXPECT_EQ(cell(0, 0).first, ' ');
  // The message line as it was before the name was asked for.
  EXPECT_EQ(dump.substr(24 * 160, 2 * 11), std::string("o\x07n\x07 \x07t\x07h\x07""e\x07 \x07l\x07i\x07n\x07""e\x07"));
  CloseWindow(window);
}

TEST_F(ScreenDumpTest, EscapeAtTheNameWritesNothing) {
  Script({kKeyShiftF1, 'a', kKeyEscape, 'z'});
  EXPECT_EQ(ReadKeys(1), CodesOf("z"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ScreenDumpTest, ADumpThatCannotBeWrittenSaysSoAndLeavesNoFile) {
  Script({kKeyShiftF1});
  for (char c : std::string("no/such/dir")) Script({static_cast<uint16_t>(c)});
  Script({kKeyEnter, 'z'});
  EXPECT_EQ(ReadKeys(1), CodesOf("z"));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  EXPECT_EQ(errors_.errors()[0].line2, "no/such/dir (No such file or directory)");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ScreenDumpTest, AReadOnlyFileIsNotReplaced) {
  const std::string kept = dir_.WriteReadOnly("SCREEN.DMP", "an older dump");
  Script({kKeyShiftF1});
  for (char c : std::string("SCREEN.DMP")) Script({static_cast<uint16_t>(c)});
  Script({kKeyEnter, 'z'});
  EXPECT_EQ(ReadKeys(1), CodesOf("z"));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  EXPECT_EQ(errors_.errors()[0].line2, "SCREEN.DMP (Permission denied)");
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an older dump");
}

}  // namespace
}  // namespace melo
