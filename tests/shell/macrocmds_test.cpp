/*
 * Runs the macro commands as a user would, with scripted keys in place of a keyboard, and checks
 * the macro table, the screen, the reported errors and the saved file. Script queues keys for the
 * next command; Then also queues keys, and the screen that stood before they were used is left in
 * the shared variable seen. Keys therefore have to be queued before the command or ReadKeys call
 * that consumes them. The first fixture covers choosing, recording, playing, deleting and editing;
 * the second works in a scratch directory and covers loading at start and saving at exit.
 */
#include "shell/macrocmds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/virtualterm.h"
#include "shell/exitsteps.h"
#include "shell/finddata.h"
#include "shell/keylayer.h"
#include "shell/keynames.h"
#include "shell/macros.h"
#include "song/heapmem.h"
#include "song/redraw.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/key_script.h"
#include "support/macro_file_bytes.h"
#include "support/scratch_dir.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

// A reference, not a copy, so it shows whatever screen was captured last.
const testing::SeenScreen& seen = testing::g_seen_screen;

using testing::CodesOf;
using testing::KeyScriptInDirTest;
using testing::KeyScriptTest;
using testing::KeysOfText;
using testing::MacroFileBytes;
using testing::MacroKeys;
using testing::ReadKeys;
using testing::ScratchDir;
using testing::Script;
using testing::StoreKeys;
using testing::Then;

constexpr uint16_t kF5 = kKeyF1 + 4;
constexpr uint16_t kF6 = kKeyF1 + 5;
constexpr uint16_t kF7 = kKeyF1 + 6;
constexpr uint16_t kF9 = kKeyF1 + 8;
constexpr uint16_t kAltUnderscore = 282;  // Alt with scan code 26: no letter

// Bits are only ever added here, so a test can tell that some redraw was requested since the last
// reset, but not how often.
uint16_t g_redraws = 0;
void CollectRedraws(uint16_t bits) { g_redraws |= bits; }

void ScriptText(const std::string& text) { Script(KeysOfText(text)); }

class MacroCommandTest : public KeyScriptTest {
 protected:
  void SetUp() override {
    KeyScriptTest::SetUp();
    SetRedrawHandler(CollectRedraws);
    g_redraws = 0;
  }
  // The redraw handler and the macro file path live outside the fixture and would carry over into
  // the next test if they were left set.
  void TearDown() override {
    SetRedrawHandler(nullptr);
    ForgetMacroFilePath();
    KeyScriptTest::TearDown();
  }
};

TEST_F(MacroCommandTest, TheChooserListsTheHotkeysInFourColumnsAndReturnsTheKeyPressed) {
  const uint16_t hotkeys[] = {kF5, 'a', kKeyEnter, 400, kF6};
  for (uint16_t h : hotkeys) StoreKeys(h, KeysOfText("x"));
  Then({kF9});
  EXPECT_EQ(ChooseHotkey("Play Macro"), kF9);
  ASSERT_TRUE(seen.taken);
  // 5 / 4 + 5 = 6 rows of 65 columns at row 0, column 2, framed.
  const std::string title = "\xe2\x95\xa1Play Macro - Please press a hotkey or <Escape>\xe2\x95\x9e";
  EXPECT_EQ(seen.rows[0].substr(0, 2), "  ");
  EXPECT_NE(seen.rows[0].find(title), std::string::npos) << seen.rows[0];
  EXPECT_NE(seen.rows[1].find("There are 5 existing macro hotkeys:"), std::string::npos);
  // Compares text at a column counted from the left edge of the window. The 3 skips the bytes of
  // the edge character, and col - 1 makes column 1 the first one inside. A failing ASSERT leaves
  // only the lambda, not the test.
  auto at = [&](int row, int col, const std::string& text) {
    // The frame is drawn in CP437 line characters, three bytes each in UTF-8.
    const std::string& line = seen.rows[row];
    const size_t start = line.find("\xe2\x95\x91");  // the left edge
    ASSERT_NE(start, std::string::npos) << line;
    EXPECT_EQ(line.substr(start + 3 + col - 1, text.size()), text) << line;
  };
  // Entries stand 15 columns apart in the order they were stored, so the fifth hotkey starts a
  // second row.
  at(2, 1, "{F5}");
  at(2, 16, "a");
  at(2, 31, "{ENTER}");
  at(2, 46, "{400}");
  at(3, 1, "{F6}");
  EXPECT_NE(seen.rows[5].find("\xe2\x95\x9a"), std::string::npos);  // the bottom-left corner
  EXPECT_EQ(seen.rows[6].find("\xe2\x95"), std::string::npos);
  // The window is gone afterwards.
  EXPECT_EQ(VirtualRowText(1), std::string(80, ' '));
}

// A result of 0 means that no hotkey was chosen. The help handler does nothing, so the cancel is
// the only effect to see.
TEST_F(MacroCommandTest, EscapeOrTheHelpKeyCancelsTheChooser) {
  Script({kKeyEscape});
  EXPECT_EQ(ChooseHotkey("Edit macro"), 0);
  SetHelpKeyHandler([] {});
  Script({kKeyF1});
  EXPECT_EQ(ChooseHotkey("Edit macro"), 0);
  SetHelpKeyHandler(nullptr);
}

// The recording keeps the hotkey F5 itself and not the "abc" it expands to, although the reader
// receives the expansion. Replaying F7 therefore expands twice: F7 gives h, F5, i, and F5 gives
// abc, which makes "habci" before the typed q. The Ctrl-R keys and the chosen F7 reach neither the
// reader nor the macro.
TEST_F(MacroCommandTest, CtrlRRecordsAMacroThatItsHotkeyThenReplays) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kCtrlRKey, kF7, 'h', kF5, 'i', kCtrlRKey, 'z', kF7, 'q'});
  EXPECT_EQ(ReadKeys(6), CodesOf("habciz"));
  EXPECT_EQ(MacroKeys(kF7), (std::vector<uint16_t>{'h', kF5, 'i'}));
  EXPECT_TRUE(MacrosChanged());
  EXPECT_NE(g_redraws, 0);
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(ReadKeys(6), CodesOf("habciq"));
}

TEST_F(MacroCommandTest, TheRecordCommandReplacesTheOlderMacroOfTheHotkey) {
  StoreKeys(kF7, KeysOfText("old"));
  Script({kF7});
  MacroRecordCommand();
  EXPECT_TRUE(MacroRecording());
  EXPECT_EQ(RecordingHotkey(), kF7);
  Script({'n', 'e', 'w'});
  EXPECT_EQ(ReadKeys(3), CodesOf("new"));
  // The same command ends a running recording and stores it, without asking for a hotkey again.
  MacroRecordCommand();
  EXPECT_EQ(MacroKeys(kF7), KeysOfText("new"));
}

TEST_F(MacroCommandTest, CancellingOrChoosingCtrlRStartsNoRecording) {
  // The cast gives both list elements one type, which the deduction of the loop's list requires.
  for (uint16_t key : {uint16_t(kKeyEscape), kCtrlRKey}) {
    SCOPED_TRACE(key);
    g_redraws = 0;
    Script({key});
    MacroRecordCommand();
    EXPECT_FALSE(MacroRecording());
    EXPECT_EQ(g_redraws, 0);
  }
}

TEST_F(MacroCommandTest, ARecordingThatCannotStartSaysSo) {
  std::vector<Handle> taken;
  // Uses up the heap: a size is requested again until it fails and is then halved, from 1 MiB down
  // to 16 bytes. The size changes only on failure, so the loop ends once not even 16 bytes can be
  // had, and the recording finds no memory either.
  for (uint32_t size = 1u << 20; size >= 16;) {
    const Handle h = HeapAlloc(size);
    if (h == kNullHandle) {
      size /= 2;
      continue;
    }
    taken.push_back(h);
  }
  Script({kF7});
  MacroRecordCommand();
  for (Handle h : taken) HeapFree(h);
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Cannot start macro recording"});
}

TEST_F(MacroCommandTest, PlayRunsTheChosenMacroOrSaysItIsNone) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kF5});
  MacroPlayCommand();
  EXPECT_EQ(ReadKeys(3), CodesOf("abc"));
  // No macro is stored under F9. Unlike the delete command, play leaves the second error line
  // empty.
  Script({kF9});
  MacroPlayCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not a macro hotkey!");
  EXPECT_EQ(errors_.errors()[0].line2, "");
}

TEST_F(MacroCommandTest, DeleteAsksFirstAndNamesAKeyThatHasNoMacro) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kF5});
  Then({'n'});
  MacroDeleteCommand();
  EXPECT_EQ(FindMacroSlot(kF5) >= 0, true);
  ASSERT_TRUE(seen.taken);
  EXPECT_TRUE(seen.Shows("Are you sure you want to delete the macro?"));
  // Storing the macro may have set the flag, so it is cleared to make sure that the delete sets
  // it.
  SetMacrosChanged(false);
  Script({kF5, kKeyEnter});  // Yes is the default
  MacroDeleteCommand();
  EXPECT_EQ(FindMacroSlot(kF5), -1);
  EXPECT_TRUE(MacrosChanged());
  Script({kF9});
  MacroDeleteCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not a macro hotkey!");
  EXPECT_EQ(errors_.errors()[0].line2, "{F9}");
}

TEST_F(MacroCommandTest, TheTextOfAMacroBreaksLinesAfterSixtyCharactersAndEndsInTwoBreaks) {
  // Seven names make 28 characters, so 32 letters fill the first line to 60 and the other 28
  // letters go to the next one.
  std::vector<uint16_t> keys(7, kF5);  // "{F5}" is 4 characters
  keys.insert(keys.end(), 60, 'a');
  keys.push_back(kKeyEnter);
  const std::string text = MacroText(keys);
  EXPECT_EQ(text, "{F5}{F5}{F5}{F5}{F5}{F5}{F5}" + std::string(32, 'a') + "\n" + std::string(28, 'a') + "{ENTER}\n\n");
}

TEST_F(MacroCommandTest, EveryKeyComesBackFromItsTextAsItself) {
  std::vector<uint16_t> keys;
  // Takes every code below 512 and then each 97th. Code 0 is left out.
  for (uint32_t code = 1; code <= 0xFFFF; code += (code < 512 ? 1 : 97)) keys.push_back(uint16_t(code));
  keys.push_back('{');
  keys.push_back('}');
  keys.push_back(kAltUnderscore);
  const std::string text = MacroText(keys);
  std::vector<uint16_t> back;
  std::string bad;
  ASSERT_EQ(ParseMacroText(text.data(), text.size(), back, bad), MacroTextStatus::kOk) << bad;
  EXPECT_EQ(back, keys);
  // A bare "{" would open a name and {ALT-_} is refused by the parser, so both keys are written as
  // numbers to survive the way back.
  EXPECT_NE(text.find("{123}"), std::string::npos);
  EXPECT_NE(text.find("{282}"), std::string::npos);
}

// Line breaks are skipped even inside a name, so "{F", a break and "5}" still give F5. The two
// long numbers have the same value and differ only in leading zeros, so it is the length that gets
// the second one refused. An unfinished name is reported from its brace to the end of the text.
// The keys are compared only after success.
TEST_F(MacroCommandTest, TheEditorTextIsReadBackOrItsBadNameReported) {
  struct Case {
    std::string text;
    MacroTextStatus status;
    std::vector<uint16_t> keys;
    std::string bad;
  };
  const Case cases[] = {
      {"ab\n{enter}\n{F\n5}", MacroTextStatus::kOk, {'a', 'b', kKeyEnter, kF5}, ""},
      {"}x", MacroTextStatus::kOk, {'}', 'x'}, ""},
      {"{400}{ALT-Q}", MacroTextStatus::kOk, {400, 272}, ""},
      {"a{BOGUS}b", MacroTextStatus::kBadName, {}, "{BOGUS}"},
      {"a{F5", MacroTextStatus::kBadName, {}, "{F5"},
      {"{0000000000000000005}", MacroTextStatus::kOk, {5}, ""},
      {"{00000000000000000005}", MacroTextStatus::kBadName, {}, "{00000000000000000005}"},
      {"{?}", MacroTextStatus::kBadName, {}, "{?}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint16_t> keys;
    std::string bad;
    EXPECT_EQ(ParseMacroText(c.text.data(), c.text.size(), keys, bad), c.status);
    if (c.status == MacroTextStatus::kOk) {
      EXPECT_EQ(keys, c.keys);
    }
    EXPECT_EQ(bad, c.bad);
  }
}

TEST_F(MacroCommandTest, EditShowsTheMacroInTheNotepadAndStoresTheEditedKeys) {
  StoreKeys(kF5, {'a', '{', kF6});
  // Into the text before its first character, then leave and save.
  Script({kF5});
  // These are typed as single characters; "{F7}" becomes one key only when the text is parsed on
  // saving. Escape leaves the notepad and y answers its question about saving.
  std::vector<uint16_t> typed = KeysOfText("{F7}z");
  typed.push_back(kKeyEscape);
  typed.push_back('y');
  Then(typed);
  MacroEditCommand();
  ASSERT_TRUE(seen.taken);
  EXPECT_NE(seen.rows[0].find("NOTEPAD: Macro Edit"), std::string::npos) << seen.rows[0];
  EXPECT_NE(seen.rows[1].find("a{123}{F6}"), std::string::npos) << seen.rows[1];
  EXPECT_EQ(MacroKeys(kF5), (std::vector<uint16_t>{kF7, 'z', 'a', '{', kF6}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MacroCommandTest, EditWithoutSavingChangesNothing) {
  StoreKeys(kF5, KeysOfText("abc"));
  // Cleared after the setup so that a change could only come from the edit.
  SetMacrosChanged(false);
  Script({kF5});
  ScriptText("xyz");
  Script({kKeyEscape, 'n'});
  MacroEditCommand();
  EXPECT_EQ(MacroKeys(kF5), KeysOfText("abc"));
  EXPECT_FALSE(MacrosChanged());
}

// The refused text stays in the notepad with the cursor at its start, so six deletes remove the
// six characters of "{NOPE}" and the second save stores "abc" again.
TEST_F(MacroCommandTest, ABadNameInTheEditReturnsToTheEditorWithTheText) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({kF5});
  ScriptText("{NOPE}");
  Script({kKeyEscape, 'y'});
  // Back in the editor with "{NOPE}abc": the bad name is removed.
  Script({kKeyDelete, kKeyDelete, kKeyDelete, kKeyDelete, kKeyDelete, kKeyDelete, kKeyEscape, 'y'});
  MacroEditCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not a valid keystroke name");
  EXPECT_EQ(errors_.errors()[0].line2, "{NOPE}");
  EXPECT_EQ(MacroKeys(kF5), KeysOfText("abc"));
}

TEST_F(MacroCommandTest, EditOfAHotkeyWithoutAMacroOffersAnEmptyText) {
  Script({kF6});
  // The first y answers the question whether to enter a macro; only "hi{ENTER}" goes into the
  // notepad.
  std::vector<uint16_t> typed = KeysOfText("yhi{ENTER}");
  typed.push_back(kKeyEscape);
  typed.push_back('y');
  Then(typed);
  MacroEditCommand();
  ASSERT_TRUE(seen.taken);
  EXPECT_TRUE(seen.Shows("Hotkey has no macro.  Enter one using the notepad?"));
  EXPECT_EQ(MacroKeys(kF6), (std::vector<uint16_t>{'h', 'i', kKeyEnter}));
  Script({kF9, 'n'});
  MacroEditCommand();
  EXPECT_EQ(FindMacroSlot(kF9), -1);
}

class MacroFileCommandTest : public KeyScriptInDirTest {
 protected:
  void TearDown() override {
    ForgetMacroFilePath();
    KeyScriptInDirTest::TearDown();
  }
  // The bytes a save of the current table must produce, as a string to compare with the content of
  // a file.
  static std::string Encoded() {
    std::vector<uint8_t> out;
    EncodeMacroFile(out);
    return std::string(out.begin(), out.end());
  }
};

TEST_F(MacroFileCommandTest, TheExitQuestionSavesOnYes) {
  StoreKeys(kF5, KeysOfText("abc"));
  Then({'y'});
  OfferToSaveMacros();
  ASSERT_TRUE(seen.taken);
  EXPECT_TRUE(seen.Shows("Save macro changes?"));
  EXPECT_EQ(File("MELODECK.MAC"), Encoded());
  EXPECT_FALSE(MacrosChanged());
}

TEST_F(MacroFileCommandTest, AReadOnlyMacroFileIsKeptAndReportedWithItsPath) {
  const std::string kept = dir_.WriteReadOnly("MELODECK.MAC", "kept on purpose");
  StoreKeys(kF5, KeysOfText("abc"));
  Then({'y'});
  OfferToSaveMacros();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  EXPECT_EQ(errors_.errors()[0].line2, JoinPath(CurrentDirectory(), "MELODECK.MAC") + " (Permission denied)");
  EXPECT_EQ(File("MELODECK.MAC"), "kept on purpose");
  // A failed save leaves the flag set, so the macros still count as unsaved.
  EXPECT_TRUE(MacrosChanged());
}

TEST_F(MacroFileCommandTest, TheExitQuestionSavesNothingOnNo) {
  StoreKeys(kF5, KeysOfText("abc"));
  Script({'n'});
  OfferToSaveMacros();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(MacroFileCommandTest, NothingIsAskedWhenTheMacrosAreUnchanged) {
  StoreKeys(kF5, KeysOfText("abc"));
  SetMacrosChanged(false);
  Script({'y'});
  OfferToSaveMacros();
  // The scripted y is still waiting, which proves that no question read it.
  EXPECT_EQ(VirtualScriptLeft(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// StartKeyboardMacros loads the file, installs the key layers and registers the question asked at
// exit. The lower-case file is found and its spelling is kept, so the save goes back to it and
// creates no second file in capitals.
TEST_F(MacroFileCommandTest, StartUpLoadsTheFileOfTheCurrentDirectoryAndSavesItBackThere) {
  const std::string bytes = MacroFileBytes().Record(kF5, KeysOfText("xy")).text();
  dir_.Write("melodeck.mac", bytes);
  StartKeyboardMacros();
  EXPECT_EQ(MacroKeys(kF5), KeysOfText("xy"));
  EXPECT_FALSE(MacrosChanged());
  EXPECT_EQ(MacroSavePath(), dir_.path() + "/melodeck.mac");
  // The layers are in: the hotkey expands.
  Script({kF5});
  EXPECT_EQ(ReadKeys(2), CodesOf("xy"));
  StoreKeys(kF6, KeysOfText("q"));
  Script({'y'});
  RunExitSteps();  // the question was registered
  EXPECT_EQ(File("melodeck.mac"), Encoded());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/MELODECK.MAC"));
}

TEST_F(MacroFileCommandTest, AnInvalidFileIsReportedAndLeavesTheTableEmpty) {
  dir_.Write("MELODECK.MAC", MacroFileBytes(0x0200).Record(kF5, KeysOfText("xy")).text());
  StartKeyboardMacros();
  RunExitSteps();
  EXPECT_EQ(CountMacros(), 0);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Error loading macro file.");
  EXPECT_EQ(errors_.errors()[0].line2, "File not valid.");
}

// The variable MELO names the directory where the file is found, and it is unset right after the
// start so that later tests don't see it. With that directory removed, the save at exit fails
// there and falls back to the current directory without reporting an error.
TEST_F(MacroFileCommandTest, WhenTheFileCannotBeReplacedWhereItWasFoundTheCurrentDirectoryKeepsIt) {
  std::string found;
  {
    ScratchDir elsewhere;
    found = elsewhere.Write("MELODECK.MAC", MacroFileBytes().Record(kF5, KeysOfText("xy")).text());
    setenv("MELO", elsewhere.path().c_str(), 1);
    StartKeyboardMacros();
    unsetenv("MELO");
    EXPECT_EQ(MacroSavePath(), found);
    EXPECT_EQ(MacroKeys(kF5), KeysOfText("xy"));
  }  // its directory is gone
  StoreKeys(kF6, KeysOfText("q"));
  Script({'y'});
  RunExitSteps();
  EXPECT_EQ(File("MELODECK.MAC"), Encoded());
  EXPECT_FALSE(std::filesystem::exists(found));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace melo
