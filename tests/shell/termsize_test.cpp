#include "shell/termsize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "ui/screen.h"

namespace melo {
namespace {

class TerminalSizeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }
  void Open(int terminal_rows, int terminal_cols) {
    VirtualReset(terminal_rows, terminal_cols);
    SetClockSource(VirtualClockNanoseconds);
    setenv("MELOTERM", "color", 1);
    ASSERT_NE(InitialiseScreen(&VirtualTerminal(), 25), nullptr);
  }
};

bool NoticeShown() { return VirtualRowText(1).find("too small") != std::string::npos; }

TEST_F(TerminalSizeTest, ATerminalThatFitsGoesOnWithoutANotice) {
  Open(25, 80);
  int presents = VirtualPresentCount();
  WaitForLargeEnoughTerminal(&VirtualTerminal());
  EXPECT_EQ(VirtualPresentCount(), presents);
  EXPECT_FALSE(NoticeShown());
}

TEST_F(TerminalSizeTest, ATooSmallTerminalShowsTheNoticeUntilItIsResizedToFit) {
  Open(24, 80);
  VirtualScriptKey('x');
  VirtualScriptResize(24, 100);  // still too short
  VirtualScriptResize(30, 80);
  VirtualScriptKey('y');
  WaitForLargeEnoughTerminal(&VirtualTerminal());
  EXPECT_EQ(VirtualScriptLeft(), 1);  // it went on at the resize that fits
  EXPECT_FALSE(NoticeShown());
}

// Nothing but input ends the notice: its wait has no timeout (a signal
// such as SIGTERM wakes it too).
TEST_F(TerminalSizeTest, TheNoticeWaitsForInputWithoutATimeout) {
  Open(24, 80);
  VirtualScriptKey('x');
  VirtualScriptResize(25, 80);
  VirtualTakePollTimeouts();
  WaitForLargeEnoughTerminal(&VirtualTerminal());
  const std::vector<int> waits = VirtualTakePollTimeouts();
  ASSERT_FALSE(waits.empty());
  for (int timeout : waits) EXPECT_LT(timeout, 0);
}

TEST_F(TerminalSizeTest, TheNoticeAsksForTheScreensSize) {
  Open(24, 80);
  // The notice is on the terminal when the wait takes its first event.
  VirtualScriptResize(25, 80);
  static bool seen = false;
  seen = false;
  TerminalDriver driver = VirtualTerminal();
  driver.poll = [](int timeout_ms) {
    seen = seen || VirtualRowText(2).find("at least 80 x 25") != std::string::npos;
    return VirtualTerminal().poll(timeout_ms);
  };
  WaitForLargeEnoughTerminal(&driver);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace melo
