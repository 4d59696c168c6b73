#include "shell/title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "ui/screen.h"

namespace melo {
namespace {

// What each present showed: the rows holding the title window's colours
// (white on blue), and whether the title was among them.
struct Frame {
  int window_rows;
  bool title_shown;
};
std::vector<Frame> g_frames;

void RecordingPresent(const Cell* cells, int rows, int cols) {
  VirtualTerminal().present(cells, rows, cols);
  Frame frame = {0, false};
  for (int r = 0; r < rows; ++r) {
    bool in_window = false;
    for (int c = 0; c < cols; ++c) in_window = in_window || cells[r * cols + c].attr == MakeAttribute(15, 1);
    if (in_window) ++frame.window_rows;
    if (VirtualRowText(r).find(kProductTitle) != std::string::npos) frame.title_shown = true;
  }
  g_frames.push_back(frame);
}

TerminalDriver RecordingTerminal() {
  TerminalDriver driver = VirtualTerminal();
  driver.present = RecordingPresent;
  return driver;
}

const TerminalDriver g_driver = RecordingTerminal();

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualReset(25, 80);
    SetClockSource(VirtualClockNanoseconds);
    setenv("MELOTERM", "color", 1);
    ASSERT_NE(InitialiseScreen(&g_driver, 25), nullptr);
    g_frames.clear();
  }
  void TearDown() override {
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }
};

bool ScreenShowsTitle() {
  for (int r = 0; r < VirtualRows(); ++r)
    if (VirtualRowText(r).find(kProductTitle) != std::string::npos) return true;
  return false;
}

TEST_F(TitleTest, TheTitleWindowShowsTheProductTitleAndShrinksOneLineAtATime) {
  ShowTitleScreen(&g_driver);
  std::vector<int> heights;
  for (const Frame& frame : g_frames) {
    if (frame.window_rows == 0) continue;
    EXPECT_TRUE(frame.title_shown);
    heights.push_back(frame.window_rows);
  }
  ASSERT_EQ(heights.size(), static_cast<size_t>(kTitleWindowRows));
  for (size_t i = 0; i < heights.size(); ++i) EXPECT_EQ(heights[i], kTitleWindowRows - static_cast<int>(i));
}

TEST_F(TitleTest, TheTitleIsGoneFromTheScreenWhenTheWaitBegins) {
  ShowTitleScreen(&g_driver);
  ASSERT_FALSE(g_frames.empty());
  EXPECT_EQ(g_frames.back().window_rows, 0);
  EXPECT_FALSE(ScreenShowsTitle());
}

TEST_F(TitleTest, WithoutAKeyTheTitleScreenEndsAfterItsShrinkingAndThirtySixTicks) {
  uint32_t start = BiosTicks();
  TitleOutcome outcome = ShowTitleScreen(&g_driver);
  EXPECT_FALSE(outcome.key_pressed);
  EXPECT_EQ(BiosTicks() - start, kTitleWindowRows * kTitleTicksPerLine + kTitleWaitTicks);
}

// The wait sleeps for the time that is left, not in slices: a key, a
// resize or a signal ends it early.
TEST_F(TitleTest, TheWaitIsOneSleepForTheRestOfItsTime) {
  VirtualTakePollTimeouts();
  const uint32_t start = BiosTicks();
  EXPECT_FALSE(WaitForKeyOrTicks(&g_driver, kTitleWaitTicks).key_pressed);
  EXPECT_EQ(BiosTicks() - start, kTitleWaitTicks);
  const std::vector<int> waits = VirtualTakePollTimeouts();
  ASSERT_FALSE(waits.empty());
  EXPECT_LE(waits.size(), 2u) << "a second wait only for a rounding's rest";
  EXPECT_GE(waits.front(), int(TicksToNanoseconds(kTitleWaitTicks - 1) / 1'000'000)) << "the whole wait at once";
}

TEST_F(TitleTest, TheWaitEndsAfterThirtySixTicksLeavingALaterKeyUnread) {
  VirtualScriptTicks(36);
  VirtualScriptKey('x');
  TitleOutcome outcome = WaitForKeyOrTicks(&g_driver, kTitleWaitTicks);
  EXPECT_FALSE(outcome.key_pressed);
  EXPECT_EQ(VirtualScriptLeft(), 1);
}

TEST_F(TitleTest, AKeyBeforeTheThirtySixthTickEndsTheWaitAndIsConsumed) {
  VirtualScriptTicks(35);
  VirtualScriptKey('x');
  VirtualScriptKey('y');
  uint32_t start = BiosTicks();
  TitleOutcome outcome = WaitForKeyOrTicks(&g_driver, kTitleWaitTicks);
  EXPECT_TRUE(outcome.key_pressed);
  EXPECT_EQ(outcome.key, 'x');
  EXPECT_EQ(BiosTicks() - start, 35u);
  EXPECT_EQ(VirtualScriptLeft(), 1);  // only the one key was taken
}

TEST_F(TitleTest, AKeyTypedWhileTheTerminalIsTooSmallDoesNotEndTheWait) {
  VirtualScriptResize(20, 80);
  VirtualScriptKey('x');
  VirtualScriptResize(25, 80);
  VirtualScriptKey('y');
  TitleOutcome outcome = WaitForKeyOrTicks(&g_driver, kTitleWaitTicks);
  EXPECT_TRUE(outcome.key_pressed);
  EXPECT_EQ(outcome.key, 'y');
  EXPECT_EQ(VirtualScriptLeft(), 0);
}

TEST_F(TitleTest, AKeyDuringTheShrinkingSkipsTheWaitButTheWindowStillShrinksAway) {
  VirtualScriptKey(kKeyEnter);
  uint32_t start = BiosTicks();
  TitleOutcome outcome = ShowTitleScreen(&g_driver);
  EXPECT_TRUE(outcome.key_pressed);
  EXPECT_EQ(outcome.key, kKeyEnter);
  EXPECT_EQ(VirtualScriptLeft(), 0);
  EXPECT_LT(BiosTicks() - start, kTitleWaitTicks);
  EXPECT_FALSE(ScreenShowsTitle());
}

}  // namespace
}  // namespace melo
