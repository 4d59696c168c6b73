/*
 * Drives the virtual terminal through the TerminalDriver interface and reads the result back
 * through the Virtual functions. Tests fill a screen buffer of 80 columns and present it, or
 * script keys, mouse actions, resizes and clock ticks that poll then hands out. Time comes from
 * the virtual clock, so tick counts are exact.
 */
#include "platform/virtualterm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace melo {
namespace {

class VirtualTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before open, and the buffer starts as the blanks in attribute 7 that open
    // leaves on the terminal, so the first present writes just what a test has put there.
    VirtualReset(25, 80);
    SetClockSource(VirtualClockNanoseconds);
    ASSERT_TRUE(term.open(25, 80));
    screen.assign(25 * 80, Cell{' ', 7});
  }
  void TearDown() override { SetClockSource(nullptr); }

  void Put(int row, int col, const char* text, uint8_t attr) {
    for (size_t i = 0; i < std::strlen(text); ++i) screen[row * 80 + col + i] = {static_cast<uint8_t>(text[i]), attr};
  }
  void Present() { term.present(screen.data(), 25, 80); }

  const TerminalDriver& term = VirtualTerminal();
  std::vector<Cell> screen;
};

TEST_F(VirtualTerminalTest, ShowsTheScreenAsTextAndAttributes) {
  // Foreground 14 goes in the low four bits and background 1 above them, which gives the 0x1E
  // expected below.
  Put(3, 2, "Hi", MakeAttribute(14, 1));
  screen[4 * 80] = {0xC9, 0x1F};
  screen[4 * 80 + 1] = {0xCD, 0x1F};
  Present();
  EXPECT_EQ(VirtualRowText(3).substr(0, 5), "  Hi ");
  EXPECT_EQ(VirtualRowText(4).substr(0, 7), "\u2554\u2550 ");
  EXPECT_EQ(VirtualRowCp437(4).substr(0, 2), "\xC9\xCD");
  EXPECT_EQ(VirtualCell(3, 2).attr, 0x1E);
  EXPECT_EQ(VirtualCell(3, 4).attr, 7);
}

TEST_F(VirtualTerminalTest, WritesOnlyTheCellsThatChanged) {
  Put(0, 0, "Title", 0x70);
  Present();
  EXPECT_EQ(VirtualCellsWritten(), 5);  // the rest was blank since open
  Present();
  EXPECT_EQ(VirtualCellsWritten(), 0);
  screen[24 * 80 + 79].attr = 0x87;  // blink only
  Present();
  EXPECT_EQ(VirtualCellsWritten(), 1);
  term.invalidate();
  Present();
  // After invalidate the earlier output no longer counts as shown, so all 2000 cells go out though
  // none changed.
  EXPECT_EQ(VirtualCellsWritten(), 25 * 80);
  EXPECT_EQ(VirtualPresentCount(), 4);
}

TEST_F(VirtualTerminalTest, GivesTheScriptedEventsInOrder) {
  VirtualScriptText("a");
  VirtualScriptKey(kKeyF1);
  VirtualScriptMouse(MouseAction::kPress, 2, 5, 70);
  VirtualScriptResize(50, 132);
  InputEvent e = term.poll(0);
  EXPECT_EQ(e.kind, InputKind::kKey);
  EXPECT_EQ(e.key, 'a');
  EXPECT_EQ(term.poll(0).key, 315);
  e = term.poll(0);
  ASSERT_EQ(e.kind, InputKind::kMouse);
  EXPECT_EQ(e.mouse.action, MouseAction::kPress);
  EXPECT_EQ(e.mouse.button, 2);
  EXPECT_EQ(e.mouse.row, 5);
  EXPECT_EQ(e.mouse.col, 70);
  // The resize is scripted but not yet polled, so the old width holds until the kResize event is
  // taken.
  EXPECT_EQ(term.size().cols, 80);
  EXPECT_EQ(term.poll(0).kind, InputKind::kResize);
  EXPECT_EQ(term.size().rows, 50);
  EXPECT_EQ(term.size().cols, 132);
  EXPECT_EQ(term.poll(0).kind, InputKind::kNone);
  EXPECT_EQ(VirtualScriptLeft(), 0);
}

TEST_F(VirtualTerminalTest, ClockMovesOnlyByScriptOrByAnEmptyWait) {
  uint32_t start = BiosTicks();
  VirtualScriptTicks(36);
  VirtualScriptKey(' ');
  // Scripted ticks end even a wait without a timeout, with no event; the key stays queued for the
  // next poll.
  EXPECT_EQ(term.poll(-1).kind, InputKind::kNone);
  EXPECT_EQ(BiosTicks() - start, 36u);
  EXPECT_EQ(term.poll(1000).key, ' ');
  EXPECT_EQ(BiosTicks() - start, 36u);
  term.poll(1000);  // nothing left: the second passes
  // A BIOS tick lasts about 55 ms, so 1000 ms adds 18 whole ticks to the 36 scripted ones.
  EXPECT_EQ(BiosTicks() - start, 36u + 18u);
}

TEST_F(VirtualTerminalTest, KeepsTheCursorTheBellAndTheOpenState) {
  term.set_cursor(24, 79, false, true);
  VirtualCursor cursor = VirtualCursorState();
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.col, 79);
  EXPECT_FALSE(cursor.visible);
  EXPECT_TRUE(cursor.big);
  term.bell();
  term.bell();
  EXPECT_EQ(VirtualBellCount(), 2);
  EXPECT_TRUE(VirtualIsOpen());
  term.close();
  EXPECT_FALSE(VirtualIsOpen());
  EXPECT_FALSE(term.open(0, 80));
}

}  // namespace
}  // namespace melo
