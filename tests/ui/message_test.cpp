#include "ui/message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/virtualterm.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kMessageRow = 24;
constexpr char kIdle[] = "Melodeck idle line";

// What happens each time the scripted input runs dry: the steps in order,
// and a failure (cancelling with Escape) when the test scripted too little.
std::vector<std::function<void()>> g_steps;
size_t g_step = 0;

void RunStepsWhenIdle() {
  if (VirtualScriptLeft() > 0) return;
  if (g_step < g_steps.size()) {
    g_steps[g_step++]();
    return;
  }
  testing::EndStarvedWait("the box");
}

void Script(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}

// A format the compiler cannot see, for the empty-format case.
void MessageWithFormat(const char* format) { Message(format, 0); }

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    g_steps.clear();
    g_step = 0;
    SetIdleHook(RunStepsWhenIdle);
    ASSERT_TRUE(InitialiseMessages(kMessageRow, kIdle));
  }
  void TearDown() override {
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    ShutdownMessages();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }

  // The text of count cells from a column, box characters in UTF-8.
  static std::string Cells(int row, int col, int count) {
    const std::string bytes = VirtualRowCp437(row);
    return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()) + col, count);
  }
  static std::string Line() { return VirtualRowText(kMessageRow); }
  static std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

  testing::ErrorCapture errors;
};

// The message line ---------------------------------------------------------

TEST_F(MessageTest, TheLineStartsWithTheIdleText) {
  EXPECT_EQ(Line(), Padded(kIdle));
  EXPECT_EQ(VirtualCell(kMessageRow, 0).attr, MakeAttribute(7, 0));
}

TEST_F(MessageTest, AMessageIsFormattedAndClearsTheRestOfTheLine) {
  Message("%s", "a much longer text that fills more of the line");
  Message("Track %d of %s", 3, "Song");
  EXPECT_EQ(Line(), Padded("Track 3 of Song"));
  EXPECT_STREQ(MessageText(), "Track 3 of Song");
  EXPECT_EQ(VirtualCell(kMessageRow, 0).attr, MakeAttribute(7, 0));
  EXPECT_EQ(VirtualCell(kMessageRow, 79).attr, MakeAttribute(7, 0));
}

TEST_F(MessageTest, ALeadingBelIsDroppedAndTheLineBlinksBrightWhite) {
  Message("\a%d%% done", 50);
  EXPECT_EQ(Line(), Padded("50% done"));
  EXPECT_STREQ(MessageText(), "50% done");
  EXPECT_EQ(VirtualCell(kMessageRow, 0).attr, MakeAttribute(15, 0, true));
  EXPECT_EQ(VirtualCell(kMessageRow, 79).attr, MakeAttribute(15, 0, true));
  // The next plain message is steady again.
  Message("steady");
  EXPECT_EQ(VirtualCell(kMessageRow, 0).attr, MakeAttribute(7, 0));
}

TEST_F(MessageTest, AMessageIsCutAtEightyCharacters) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
  Message("%s", text.c_str());
  EXPECT_EQ(std::string(MessageText()), text.substr(0, 80));
  EXPECT_EQ(Line(), text.substr(0, 80));
  // Outside text goes through "%s": its percent signs stay as they are.
  Message("%s", "100%s %d");
  EXPECT_EQ(Line(), Padded("100%s %d"));
}

TEST_F(MessageTest, AnEmptyFormatOrClearMessageShowsTheIdleText) {
  Message("busy");
  MessageWithFormat("");
  EXPECT_EQ(Line(), Padded(kIdle));
  Message("\abusy");
  ClearMessage();
  EXPECT_EQ(Line(), Padded(kIdle));
  EXPECT_EQ(VirtualCell(kMessageRow, 0).attr, MakeAttribute(7, 0));
  SetIdleMessage("Another title");
  ClearMessage();
  EXPECT_EQ(Line(), Padded("Another title"));
}

TEST_F(MessageTest, NothingIsWrittenBeforeTheLineExists) {
  ShutdownMessages();
  Message("too early");
  ClearMessage();
  EXPECT_STREQ(MessageText(), "");
  EXPECT_EQ(Line(), Padded(kIdle));  // what the screen last showed stays
  // Nor after the screen itself went away and came back.
  ASSERT_TRUE(InitialiseMessages(kMessageRow, kIdle));
  ShutdownScreen();
  ASSERT_NE(InitialiseScreen(&VirtualTerminal(), 25), nullptr);
  Message("stale");
  EXPECT_EQ(Line(), std::string(80, ' '));
}

// Yes/No and Yes/No/Cancel -------------------------------------------------

struct AskCase {
  bool with_cancel;
  int default_answer;
  std::vector<int> keys;
  int want;
};

TEST_F(MessageTest, AnswersFollowTheKeysAndTheDefault) {
  const AskCase cases[] = {
      {false, -1, {kKeyEnter}, 0},  // -1 counts as No
      {false, 1, {kKeyEnter}, 1},
      {false, 1, {' '}, 1},
      {false, 1, {kKeyEscape}, 0},  // Escape is No without a Cancel button
      {false, 0, {'y'}, 1},
      {false, 1, {'N'}, 0},
      {false, 1, {'q', 'c', kKeyTab, 'n'}, 0},  // other keys, even C, are ignored
      {false, 0, {AltLetterKey('Y')}, 1},
      {true, 1, {kKeyEscape}, -1},
      {true, 1, {'c'}, -1},
      {true, -1, {kKeyEnter}, -1},
      {true, 0, {' '}, 0},
      {true, -1, {'Y'}, 1},
  };
  for (const AskCase& c : cases) {
    Script(c.keys);
    const int answer = c.with_cancel ? AskYesNoCancel("Keep it?", c.default_answer) : AskYesNo("Keep it?", c.default_answer);
    EXPECT_EQ(answer, c.want) << "cancel " << c.with_cancel << ", default " << c.default_answer << ", first key "
                              << c.keys[0];
  }
  EXPECT_TRUE(errors.empty());
}

// "Save changes?" is 13 characters: the box is 16 + 6 columns wide, at the
// screen's middle row less 3 and column 40 - 11 - 1; the buttons are on its
// row 3 at columns 3 and 12, the default one double-framed.
TEST_F(MessageTest, TheYesNoBoxIsLaidOutAroundItsText) {
  std::vector<std::string> rows;
  std::vector<Cell> hotkeys;
  g_steps = {[&] {
    for (int r = 9; r <= 15; ++r) rows.push_back(VirtualRowText(r));
    hotkeys = {VirtualCell(13, 33), VirtualCell(13, 42)};
    Script({kKeyEnter});
  }};
  EXPECT_EQ(AskYesNo("Save changes?", 1), 1);
  ASSERT_EQ(rows.size(), 7u);
  const std::string left(28, ' '), right(30, ' ');
  EXPECT_EQ(rows[0], left + "╔════════════════════╗" + right);
  EXPECT_EQ(rows[1], left + "║ Save changes?      ║" + right);
  EXPECT_EQ(rows[2], left + "║                    ║" + right);
  EXPECT_EQ(rows[3], left + "║  ╔═════╗  ┌────┐   ║" + right);
  EXPECT_EQ(rows[4], left + "║  ║ Yes ║  │ No │   ║" + right);
  EXPECT_EQ(rows[5], left + "║  ╚═════╝  └────┘   ║" + right);
  EXPECT_EQ(rows[6], left + "╚════════════════════╝" + right);
  // The hotkey letters are in the dialog's highlight colour.
  EXPECT_EQ(hotkeys[0].ch, 'Y');
  EXPECT_EQ(hotkeys[0].attr, MakeAttribute(14, 0));
  EXPECT_EQ(hotkeys[1].ch, 'N');
  EXPECT_EQ(hotkeys[1].attr, MakeAttribute(14, 0));
  // Gone again afterwards.
  EXPECT_EQ(VirtualRowText(12), std::string(80, ' '));
}

TEST_F(MessageTest, ALongQuestionIsBrokenAtABlankOntoASecondLine) {
  const std::string first = "Saving at 120 ticks per quarter loses timing detail of the original file.";
  std::vector<std::string> rows;
  g_steps = {[&] {
    for (int r = 9; r <= 16; ++r) rows.push_back(VirtualRowText(r));
    Script({'N'});
  }};
  EXPECT_EQ(AskYesNo((first + " Save anyway?").c_str(), 1), 0);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[1], "║ " + first + "   ║ ");
  EXPECT_EQ(rows[2], "║ Save anyway?" + std::string(64, ' ') + "║ ");
  EXPECT_NE(rows[4].find("╔═════╗"), std::string::npos);
  EXPECT_NE(rows[5].find("║ Yes ║"), std::string::npos);
  EXPECT_EQ(rows[7].rfind("╚═", 0), 0u);
}

TEST_F(MessageTest, TheMouseAnswersWithTheButtonReleasedOn) {
  ASSERT_TRUE(StartMouse(true));
  // The No button of "Keep it?" (width 22) spans screen columns 40..45 on
  // rows 12..14; Yes spans 31..37.
  VirtualScriptMouse(MouseAction::kPress, 1, 13, 42);
  VirtualScriptMouse(MouseAction::kRelease, 1, 13, 43);
  EXPECT_EQ(AskYesNo("Keep it?", 1), 0);

  // Released off the button: nothing is answered, the keys go on.
  VirtualScriptMouse(MouseAction::kPress, 1, 13, 42);
  VirtualScriptMouse(MouseAction::kMotion, 1, 13, 60);
  VirtualScriptMouse(MouseAction::kRelease, 1, 13, 60);
  Script({kKeyEnter});
  EXPECT_EQ(AskYesNo("Keep it?", 1), 1);

  // A press on no button is ignored.
  VirtualScriptMouse(MouseAction::kPress, 1, 2, 2);
  VirtualScriptMouse(MouseAction::kRelease, 1, 2, 2);
  Script({kKeyEscape});
  EXPECT_EQ(AskYesNoCancel("Keep it?", 1), -1);
}

TEST_F(MessageTest, ABoxThatCannotBeMadeAnswersItsDefault) {
  ShutdownMessages();
  ShutdownScreen();
  EXPECT_EQ(AskYesNo("No screen", 1), 1);
  EXPECT_EQ(AskYesNo("No screen", -1), 0);
  EXPECT_EQ(AskYesNoCancel("No screen", 1), -1);
  ASSERT_EQ(errors.messages(), (std::vector<std::string>(3, "Out of window memory")));
  EXPECT_EQ(errors.errors()[0].module, "message");
}

// Please Wait -------------------------------------------------------------

TEST_F(MessageTest, PleaseWaitStaysUpUntilEveryRaiseIsLowered) {
  // 3 x 17 at row (25 - 3) / 2 and column (80 - 17) / 2 - 1; the text at
  // its row 1, column 2.
  const std::string hidden = VirtualRowText(12);
  PleaseWait(true);
  PleaseWait(true);
  PleaseWait(false);
  EXPECT_EQ(PleaseWaitDepth(), 1);
  EXPECT_EQ(Cells(12, 30, 17), "│  Please Wait  │");
  EXPECT_EQ(Cells(11, 30, 3), "┌──");
  EXPECT_EQ(VirtualCell(12, 33).ch, 'P');
  EXPECT_EQ(VirtualCell(12, 33).attr, MakeAttribute(15, 4, true));
  PleaseWait(false);
  EXPECT_EQ(PleaseWaitDepth(), 0);
  EXPECT_EQ(VirtualRowText(12), hidden);
  // Lowering more often than raising does not go below nothing.
  PleaseWait(false);
  EXPECT_EQ(PleaseWaitDepth(), 0);
  PleaseWait(true);
  EXPECT_EQ(VirtualCell(12, 33).ch, 'P');
  PleaseWait(false);
  EXPECT_EQ(VirtualRowText(12), hidden);
}

// Not yet implemented ------------------------------------------------------

TEST_F(MessageTest, NotYetImplementedBlinksBeepsWaitsForAKeyAndClears) {
  std::string shown;
  uint8_t attr = 0;
  int bells = -1;
  g_steps = {[&] {
    shown = Line();
    attr = VirtualCell(kMessageRow, 0).attr;
    bells = VirtualBellCount();
    VirtualScriptKey('x');
  }};
  const int bells_before = VirtualBellCount();
  NotYetImplemented();
  EXPECT_EQ(shown, Padded("Sorry, this function not yet implemented.   Press a key...."));
  EXPECT_EQ(attr, MakeAttribute(15, 0, true));
  EXPECT_EQ(bells, bells_before + 1);
  EXPECT_EQ(Line(), Padded(kIdle));
  EXPECT_FALSE(KeyWaiting());  // the key was taken
}

}  // namespace
}  // namespace melo
