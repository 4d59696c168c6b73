/*
 * Drives the input layer against a virtual terminal: a test scripts keys, mouse events, clock
 * ticks and resizes, then checks what the waits, masks, mouse queries, delays and bell report. The
 * fixture brings up a new screen with a counting idle hook and takes both down again. Input that
 * must arrive in the middle of a blocked wait comes from g_idle_action, which runs inside the idle
 * call numbered g_idle_limit. Scripted events change no state until the input side takes them, so
 * tests that query the mouse without waiting for an event call TakeScript first.
 */
#include "ui/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "support/fixtures.h"
#include "ui/screen.h"

namespace melo {
namespace {

// What the hooks below see and do; the hooks are plain function pointers.
int g_idle_calls = 0;
int g_idle_limit = 0;  // the call on which the idle hook acts
void (*g_idle_action)() = nullptr;
// Indexed by g_idle_calls before it is raised, so slot 0 belongs to the first idle call and a
// timed wait must end within eight of them.
uint64_t g_idle_times[8];

// Counting comes before the comparison, so a limit of 1 acts on the first call and 0 on none. The
// test is for equality, so the action runs once and not on the calls after it.
void CountingIdle() {
  ++g_idle_calls;
  if (g_idle_calls == g_idle_limit && g_idle_action) g_idle_action();
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // screen.
    ASSERT_TRUE(testing::StartVirtualScreen());
    // These globals outlive a test, and a count or action left from the one before would fire at
    // the wrong call.
    g_idle_calls = 0;
    g_idle_limit = 0;
    g_idle_action = nullptr;
    SetIdleHook(CountingIdle);
  }
  void TearDown() override {
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    // The environment belongs to the process, so a value left set would reach the tests that
    // follow.
    unsetenv("MELOTERM");
  }

  // Lets the input side take every scripted entry, as it would while idle.
  static void TakeScript() {
    while (VirtualScriptLeft() > 0) KeyWaiting();
  }
};

TEST_F(InputTest, WaitReturnsScriptedKeysInOrderAndIdlesBetweenPolls) {
  VirtualScriptKey('a');
  VirtualScriptKey(kKeyUp);
  EXPECT_EQ(WaitForEvent(), 'a');
  EXPECT_EQ(WaitForEvent(), kKeyUp);
  EXPECT_EQ(g_idle_calls, 0);  // keys that are ready need no idling

  // With nothing scripted every poll comes back to the idle hook, and time
  // passes in the driver between the calls rather than in a spin.
  g_idle_limit = 3;
  g_idle_action = [] { VirtualScriptKey('z'); };
  // The time is stored before CountingIdle raises the count. The count is still 0 here, so calls
  // 1, 2 and 3 fill slots 0, 1 and 2.
  SetIdleHook([] {
    g_idle_times[g_idle_calls] = VirtualClockNanoseconds();
    CountingIdle();
  });
  EXPECT_EQ(WaitForEvent(), 'z');
  // The third call scripts the key and the next poll finds it, so there is no fourth.
  EXPECT_EQ(g_idle_calls, 3);
  EXPECT_LT(g_idle_times[0], g_idle_times[1]);
  EXPECT_LT(g_idle_times[1], g_idle_times[2]);
}

// The polls that waited (a timeout other than 0) while the script brought
// a key after one empty poll.
std::vector<int> WaitsBeforeAKey(int (*wait)()) {
  // Discards the timeouts recorded so far, so that the list read below belongs to this wait alone.
  VirtualTakePollTimeouts();
  VirtualScriptTicks(1);
  VirtualScriptKey('k');
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_EQ(wait(), 'k');
  std::vector<int> waits;
  for (int timeout : VirtualTakePollTimeouts())
    if (timeout != 0) waits.push_back(timeout);
  return waits;
}

// Waiting costs nothing while nothing is due: the wait for input has no
// timeout unless the idle work named a time, and then lasts until then.
TEST_F(InputTest, AWaitLastsUntilInputUnlessTheIdleWorkNamesATime) {
  const struct {
    IdleHook hook;
    int wait_ms;
    const char* what;
  } cases[] = {
      {nullptr, kIdleNothingDue, "no idle work"},
      {[] { IdleDueIn(kIdleNothingDue); }, kIdleNothingDue, "idle work with nothing due"},
      {[] {
         // The hook names three times in one run and the wait must follow the smallest: 250,
         // nothing due and 40 give 40. Having nothing due in one place does not cancel what
         // another asked for.
         IdleDueIn(250);
         IdleDueIn(kIdleNothingDue);
         IdleDueIn(40);
       },
       40, "the soonest of what is due"},
      {[] { IdleDueIn(0); }, 0, "due at once"},
      {[] {}, kIdlePollMs, "idle work that names no time is run again soon"},
  };
  for (const auto& c : cases) {
    SetIdleHook(c.hook);
    const std::vector<int> waits = WaitsBeforeAKey(WaitForEvent);
    // WaitsBeforeAKey leaves out timeouts of 0, so work due at once shows up as an empty list and
    // not as a list holding 0.
    if (c.wait_ms == 0) {
      EXPECT_TRUE(waits.empty()) << c.what;
    } else {
      // Comparing whole lists checks the count as well as the length of the waits: one blocking
      // poll, with this timeout.
      EXPECT_EQ(waits, std::vector<int>{c.wait_ms}) << c.what;
    }
  }
  // CountingIdle names no time, so WaitForEvent would wait kIdlePollMs with it installed. ReadKey
  // waiting without a timeout shows that it never ran the hook.
  SetIdleHook(CountingIdle);
  EXPECT_EQ(WaitsBeforeAKey(ReadKey), std::vector<int>{kIdleNothingDue}) << "ReadKey runs no idle work";
}

// The program ends on SIGHUP or a gone terminal there, so that no wait,
// however deep in a dialog or an error box, outlasts the terminal.
TEST_F(InputTest, TheTerminationCheckRunsInEveryWaitForInput) {
  // Static, so that the lambda can reach it without a capture, and set to 0 separately because it
  // keeps its value if the test is run again in the same process.
  static int checks = 0;
  checks = 0;
  SetTerminationCheck([] { ++checks; });
  // The tick keeps 'a' from being ready at once. Without it ReadKey would have no need to wait and
  // no check would run.
  VirtualScriptTicks(1);
  VirtualScriptKey('a');
  EXPECT_EQ(ReadKey(), 'a');
  const int after_read = checks;
  EXPECT_GE(after_read, 1);

  // ReadKey made no idle calls, so the count starts from 0 here. The key comes on the second idle
  // call, which forces at least two rounds of waiting and so two checks.
  g_idle_limit = 2;
  g_idle_action = [] { VirtualScriptKey('b'); };
  EXPECT_EQ(WaitForEvent(), 'b');
  const int after_wait = checks;
  EXPECT_GE(after_wait - after_read, 2);

  Delay(3);
  EXPECT_GT(checks, after_wait);

  // Ready keys need no wait, and no check.
  VirtualScriptKey('c');
  const int before_ready = checks;
  EXPECT_EQ(WaitForEvent(), 'c');
  EXPECT_EQ(checks, before_ready);

  // ResetInput also removes the termination check: the Delay below would otherwise raise the
  // count, as the one above did.
  ResetInput();
  const int before_reset = checks;
  Delay(2);
  EXPECT_EQ(checks, before_reset);
}

TEST_F(InputTest, KeyWaitingPeeksAndReadKeyTakes) {
  EXPECT_FALSE(KeyWaiting());
  VirtualScriptText("ab");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  // 'a' still comes first, so the two looks before it took nothing.
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ShiftState(), 0);
}

// Sets no mask at first and so relies on the one in force after SetUp, which lets keys through but
// no mouse events.
TEST_F(InputTest, KeyOnlyMaskIgnoresMouseEvents) {
  ASSERT_TRUE(StartMouse(true));
  VirtualScriptMouse(MouseAction::kPress, 1, 2, 3);
  VirtualScriptMouse(MouseAction::kMotion, 1, 4, 5);
  VirtualScriptKey('x');
  EXPECT_EQ(WaitForEvent(), 'x');
  EXPECT_EQ(LastMouseEvent().kind, 0);
  // The mouse state still followed the events.
  int row = 0, col = 0;
  // Bit 0 stands for button 1, still held. The position is that of the motion, the later event,
  // and not of the press at 2, 3.
  EXPECT_EQ(MouseButtons(&row, &col), 1);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 5);
  // They were not kept for a later mouse mask.
  SetEventMask(kEventMouse | kEventKey);
  VirtualScriptKey('y');
  // Had the press or the motion been kept, the wider mask would now deliver kMouseEventKey ahead
  // of 'y'.
  EXPECT_EQ(WaitForEvent(), 'y');
}

TEST_F(InputTest, MouseMaskReportsEachKindWithItsPosition) {
  ASSERT_TRUE(StartMouse(true));
  struct Case {
    MouseAction action;
    int button;
    uint16_t kind;
  };
  const Case cases[] = {
      {MouseAction::kPress, 1, kEventPress1},   {MouseAction::kRelease, 1, kEventRelease1},
      {MouseAction::kPress, 2, kEventPress2},   {MouseAction::kRelease, 2, kEventRelease2},
      {MouseAction::kMotion, 0, kEventMove},
  };
  SetEventMask(kEventMouse);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // Row and column differ in each case, so a report left over from the case before cannot pass:
    // the third event is at row 2, column 12.
    VirtualScriptMouse(c.action, c.button, n, 10 + n);
    // The wait returns the same code for all mouse events; the kind and place have to be read from
    // LastMouseEvent.
    EXPECT_EQ(WaitForEvent(), kMouseEventKey);
    MouseReport report = LastMouseEvent();
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.row, n);
    EXPECT_EQ(report.col, 10 + n);
    ++n;
  }
}

TEST_F(InputTest, MaskPassesOnlyItsMouseKindsAndKeepsKeysForLater) {
  ASSERT_TRUE(StartMouse(true));
  VirtualScriptKey('k');
  VirtualScriptMouse(MouseAction::kPress, 1, 1, 1);
  VirtualScriptMouse(MouseAction::kRelease, 1, 2, 2);
  SetEventMask(kEventRelease1);
  // The release is last in the script but comes out first. The key ahead of it is held back, and
  // the press is dropped since its kind is not in the mask.
  EXPECT_EQ(WaitForEvent(), kMouseEventKey);
  EXPECT_EQ(LastMouseEvent().kind, kEventRelease1);
  EXPECT_EQ(LastMouseEvent().row, 2);
  SetEventMask(kEventKey);
  EXPECT_EQ(WaitForEvent(), 'k');
}

TEST_F(InputTest, MouseOnlyMaskWithoutMouseWaitsUntilTheIdleHookChangesIt) {
  ASSERT_FALSE(StartMouse(false));
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  VirtualScriptKey('q');
  SetEventMask(kEventMouse);
  g_idle_limit = 5;
  // Neither scripted event can end this wait: the mouse is off and the mask shuts out keys. It
  // ends only because the wait looks at the mask again after idling.
  g_idle_action = [] { SetEventMask(kEventKey); };
  EXPECT_EQ(WaitForEvent(), 'q');
  EXPECT_EQ(g_idle_calls, 5);
}

TEST_F(InputTest, MaskStackKeepsEightMasksAndNotANinth) {
  SetEventMask(100);
  // Each push saves the mask in force and then sets its own. Push 1 saves 100 and push 8 saves 7;
  // push 9 finds the stack full, so 8 is lost although 9 still takes effect.
  for (uint16_t mask = 1; mask <= 9; ++mask) PushEventMask(mask);
  EXPECT_EQ(EventMaskDepth(), 8);
  EXPECT_EQ(EventMask(), 9);
  // The ninth push saved nothing: the pops give back the masks before
  // pushes 8 down to 1.
  const uint16_t restored[] = {7, 6, 5, 4, 3, 2, 1, 100};
  for (uint16_t mask : restored) {
    PopEventMask();
    EXPECT_EQ(EventMask(), mask);
  }
  EXPECT_EQ(EventMaskDepth(), 0);
  // A pop with nothing saved leaves the mask as it is.
  PopEventMask();
  EXPECT_EQ(EventMask(), 100);
}

const char* g_hook_keys = "";
bool HookKeyAvailable() { return *g_hook_keys != 0; }
// Moves past the key it returns, so it may only be called after HookKeyAvailable said yes. The
// cast keeps bytes above 127 from turning into negative codes.
int HookReadKey() { return static_cast<unsigned char>(*g_hook_keys++); }

TEST_F(InputTest, KeyHooksReplaceTheDriversKeys) {
  g_hook_keys = "HK";
  SetKeyAvailableHook(HookKeyAvailable);
  SetReadKeyHook(HookReadKey);
  VirtualScriptKey('d');
  EXPECT_EQ(WaitForEvent(), 'H');
  EXPECT_EQ(WaitForEvent(), 'K');
  // The driver's key waits while the hooks are in place.
  g_idle_limit = 2;
  // Once "HK" is used up the hooks have no key and 'd' is still held, so the wait idles until the
  // second call takes the hooks away.
  g_idle_action = [] {
    SetKeyAvailableHook(nullptr);
    SetReadKeyHook(nullptr);
  };
  EXPECT_EQ(WaitForEvent(), 'd');
  EXPECT_EQ(g_idle_calls, 2);
}

int g_help_title = -1, g_help_item = -1;

TEST_F(InputTest, MenuHelpReachesTheInstalledHook) {
  MenuHelp(1, 2);  // no hook: nothing happens
  SetMenuHelpHook([](int title, int item) {
    g_help_title = title;
    g_help_item = item;
  });
  MenuHelp(3, 4);
  EXPECT_EQ(g_help_title, 3);
  EXPECT_EQ(g_help_item, 4);
}

TEST_F(InputTest, ButtonStateAndCountsFollowTheEvents) {
  ASSERT_TRUE(StartMouse(true));
  VirtualScriptMouse(MouseAction::kPress, 1, 3, 4);
  VirtualScriptMouse(MouseAction::kRelease, 1, 3, 5);
  VirtualScriptMouse(MouseAction::kPress, 1, 6, 7);
  VirtualScriptMouse(MouseAction::kPress, 2, 1, 2);
  TakeScript();

  int row = 0, col = 0;
  // Button 1 was pressed again after its release and button 2 is down, which gives bits 1 + 2 = 3.
  // The position is that of the last event, whichever button it was for.
  EXPECT_EQ(MouseButtons(&row, &col), 3);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);

  // The position belongs to the last press of the button asked about, 6, 7, and not to the later
  // press of button 2.
  EXPECT_EQ(MousePresses(1, &row, &col), 2);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(col, 7);
  EXPECT_EQ(MousePresses(1, &row, &col), 0);  // counted since the last call
  EXPECT_EQ(row, 6);                          // and the position is left alone
  EXPECT_EQ(MouseReleases(1, &row, &col), 1);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(MousePresses(2, nullptr, nullptr), 1);
  EXPECT_EQ(MouseReleases(2, nullptr, nullptr), 0);

  VirtualScriptMouse(MouseAction::kRelease, 2, 1, 2);
  TakeScript();
  // Releasing button 2 clears only its own bit: 3 becomes 1.
  EXPECT_EQ(MouseButtons(nullptr, nullptr), 1);
}

TEST_F(InputTest, DoubleClickCountsOnlyASecondPressWithinTheInterval) {
  struct Case {
    uint32_t gap;  // ticks between the two presses
    uint32_t interval;
    bool double_click;
  };
  // The limit is inclusive: a gap of 5 ticks counts with an interval of 5, a gap of 6 does not.
  const Case cases[] = {{0, 0, true}, {3, 5, true}, {5, 5, true}, {6, 5, false}, {9, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    ASSERT_TRUE(StartMouse(true));
    VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
    VirtualScriptMouse(MouseAction::kRelease, 1, 0, 0);
    VirtualScriptTicks(c.gap);
    VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
    TakeScript();
    EXPECT_EQ(MouseDoubleClick(1, c.interval), c.double_click);
    EXPECT_FALSE(MouseDoubleClick(2, 100));
  }
}

TEST_F(InputTest, DoubleClickUsesUpItsPair) {
  ASSERT_TRUE(StartMouse(true));
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  TakeScript();
  EXPECT_FALSE(MouseDoubleClick(1, 10));  // one press is no double click
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  TakeScript();
  // The earlier answer of false did not use up the first press, so it still pairs with this one.
  // The answer of true uses up both, and asking again gives false.
  EXPECT_TRUE(MouseDoubleClick(1, 10));
  EXPECT_FALSE(MouseDoubleClick(1, 10));
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);  // the third starts anew
  TakeScript();
  EXPECT_FALSE(MouseDoubleClick(1, 10));
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  TakeScript();
  EXPECT_TRUE(MouseDoubleClick(1, 10));
}

TEST_F(InputTest, PointerIsGivenRelativeToAWindowOrMinusOneOutside) {
  ASSERT_TRUE(StartMouse(true));
  // The arguments are height, width, top row and left column: 4 rows from row 5 and 6 columns from
  // column 10.
  Window* w = OpenWindow(4, 6, 5, 10);  // rows 5-8, columns 10-15
  ASSERT_NE(w, nullptr);
  struct Case {
    int row, col;
    int window_row, window_col;
  };
  // Inside, the window's corner is subtracted: 6, 12 becomes 1, 2. Outside in one direction makes
  // both values -1, as at 9, 15, where the column alone would still fit.
  const Case cases[] = {
      {5, 10, 0, 0}, {8, 15, 3, 5}, {6, 12, 1, 2}, {9, 15, -1, -1},
      {4, 12, -1, -1}, {7, 9, -1, -1}, {7, 16, -1, -1},
  };
  for (const Case& c : cases) {
    // Row and column in one number for the failure message: 815 is row 8, column 15.
    SCOPED_TRACE(c.row * 100 + c.col);
    VirtualScriptMouse(MouseAction::kMotion, 0, c.row, c.col);
    TakeScript();
    EXPECT_EQ(MouseWindowRow(w), c.window_row);
    EXPECT_EQ(MouseWindowCol(w), c.window_col);
    EXPECT_EQ(MouseInWindow(w), c.window_row >= 0);
  }
  CloseWindow(w);
}

TEST_F(InputTest, MotionIsMeasuredSinceTheLastCall) {
  ASSERT_TRUE(StartMouse(true));
  int rows = 9, cols = 9;
  EXPECT_FALSE(MouseMotion(&rows, &cols));
  VirtualScriptMouse(MouseAction::kMotion, 0, 2, 3);
  TakeScript();
  EXPECT_TRUE(MouseMotion(&rows, &cols));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  EXPECT_FALSE(MouseMotion(&rows, &cols));
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 0);
  VirtualScriptMouse(MouseAction::kMotion, 0, 4, 5);
  VirtualScriptMouse(MouseAction::kPress, 1, 5, 1);
  TakeScript();
  EXPECT_TRUE(MouseMotion(&rows, &cols));
  // Measured from 2, 3, where the last successful call left off, to the press at 5, 1. A press
  // moves the pointer as a motion does: 5 - 2 = 3 and 1 - 3 = -2.
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, -2);
}

TEST_F(InputTest, WithoutTheMouseEveryMouseOperationAnswersNo) {
  Window* w = OpenWindow(0, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(StartMouse(false));
  VirtualScriptMouse(MouseAction::kPress, 1, 2, 2);
  VirtualScriptMouse(MouseAction::kPress, 1, 3, 3);
  VirtualScriptMouse(MouseAction::kRelease, 1, 3, 3);
  TakeScript();
  EXPECT_FALSE(MouseInUse());
  int row = 0, col = 0;
  EXPECT_EQ(MouseButtons(&row, &col), 0);
  // The position is overwritten with -1 when there is no mouse, not left at the 0 it held.
  EXPECT_EQ(row, -1);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(MousePresses(1, nullptr, nullptr), 0);
  EXPECT_EQ(MouseReleases(1, nullptr, nullptr), 0);
  EXPECT_FALSE(MouseDoubleClick(1, 100));
  EXPECT_EQ(MouseWindowRow(w), -1);
  EXPECT_EQ(MouseWindowCol(w), -1);
  EXPECT_FALSE(MouseInWindow(w));
  EXPECT_FALSE(MouseMotion(nullptr, nullptr));
  EXPECT_EQ(LastMouseEvent().kind, 0);
  CloseWindow(w);

  // Nor is there a mouse without a screen to deliver it.
  ShutdownScreen();
  // TearDown shuts the screen down a second time after this, so ShutdownScreen has to accept
  // having none.
  EXPECT_FALSE(StartMouse(true));
}

TEST_F(InputTest, DelayWaitsExactlyThatManyClockTicks) {
  const uint32_t cases[] = {0, 1, 5, 18};
  for (uint32_t ticks : cases) {
    SCOPED_TRACE(ticks);
    VirtualTerminal().poll(10);  // start part way into a tick
    uint32_t start = BiosTicks();
    Delay(ticks);
    EXPECT_EQ(BiosTicks() - start, ticks);
    // The end must lie less than 1 ms after the start of the last tick. A delay of 0 returns part
    // way into the current tick, where that bound need not hold.
    if (ticks > 0) {
      // Ended as the last tick began, not later.
      EXPECT_LT(VirtualClockNanoseconds() - TicksToNanoseconds(start + ticks), 1000000u);
    }
  }
}

TEST_F(InputTest, DelayKeepsTheKeysThatArriveMeanwhile) {
  VirtualScriptKey('a');
  uint32_t start = BiosTicks();
  Delay(2);
  // The key is ready from the start, yet the delay neither ends early for it nor loses it.
  EXPECT_EQ(BiosTicks() - start, 2u);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKey(), 'a');
}

TEST_F(InputTest, BeepRingsTheBellOnce) {
  Beep();
  EXPECT_EQ(VirtualBellCount(), 1);
}

TEST_F(InputTest, ToneRingsOnceUntilSilence) {
  Tone(440);
  Tone(880);
  // The second Tone comes while the first still sounds, so it adds no bell. Silence ends the tone
  // and lets the next one ring.
  EXPECT_EQ(VirtualBellCount(), 1);
  Silence();
  Tone(440);
  EXPECT_EQ(VirtualBellCount(), 2);
}

TEST_F(InputTest, ResizeRedrawsTheWholeScreen) {
  VirtualScriptResize(30, 100);
  TakeScript();
  // The count is that of the screen, 25 x 80 = 2000 cells, and not of the larger terminal.
  EXPECT_EQ(VirtualCellsWritten(), 25 * 80);
}

// Shrinking the terminal below the screen while the program runs.
struct ShrinkCase {
  int screen_rows;
  int rows, cols;  // the smaller terminal
};
// What the terminal showed while it was too small. It is recorded from inside the wait, because
// the screen has been redrawn by the time WaitForEvent returns.
struct SmallLook {
  bool taken = false;
  std::string notice1, notice2, row5;
  bool cursor_visible = true;
  int bells = 0;
};
SmallLook g_small;
int g_small_rows = 25;

void LookAtTheSmallTerminal() {
  if (g_small.taken) return;
  g_small.taken = true;
  g_small.notice1 = VirtualRowText(1);
  g_small.notice2 = VirtualRowText(2);
  g_small.row5 = VirtualRowText(5);
  g_small.cursor_visible = VirtualCursorState().visible;
  g_small.bells = VirtualBellCount();
  // The resize has to come before the key, since a key taken while the terminal is still too small
  // is dropped and the wait would not end.
  VirtualScriptResize(g_small_rows, 80);
  VirtualScriptKey('b');
}

TEST_F(InputTest, ATerminalShrunkBelowTheScreenShowsTheNoticeDropsKeysAndRedrawsAllWhenItFits) {
  // The first two cases miss by a single row or a single column. The last two are wider than the
  // screen, so too few rows must be enough on their own.
  const ShrinkCase cases[] = {{25, 24, 80}, {25, 25, 79}, {43, 42, 100}, {50, 30, 132}};
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen_rows << " rows in " << c.rows << " x " << c.cols);
    // The fixture's screen has a fixed size, so each case replaces it with one of its own height.
    ShutdownScreen();
    ASSERT_TRUE(testing::StartVirtualScreen(c.screen_rows));
    ASSERT_TRUE(StartMouse(true));
    SetIdleHook(CountingIdle);
    PrintAt(BackgroundWindow(), 5, 0, "hello");
    SetWindowCursor(BackgroundWindow(), 5, 5);
    ShowWindow(BackgroundWindow());
    ASSERT_TRUE(VirtualCursorState().visible);
    g_small = SmallLook{};
    g_small_rows = c.screen_rows;
    g_idle_calls = 0;
    g_idle_limit = 1;
    g_idle_action = LookAtTheSmallTerminal;
    // Shrinks first, so that the key and the press after it arrive while the terminal is too
    // small.
    VirtualScriptResize(c.rows, c.cols);
    VirtualScriptKey('a');
    VirtualScriptMouse(MouseAction::kPress, 1, 5, 2);
    EXPECT_EQ(WaitForEvent(), 'b');  // the key typed into the small terminal is gone
    ASSERT_TRUE(g_small.taken);
    EXPECT_EQ(g_small.notice1.substr(0, 36), " The terminal is too small.         ");
    // The text up to the number takes 30 characters, the two digits and the full stop 3 more, and
    // 3 blanks make up the 36 compared.
    EXPECT_EQ(g_small.notice2.substr(0, 36),
              " Please make it at least 80 x " + std::to_string(c.screen_rows) + "." +
                  std::string(3, ' '));
    EXPECT_EQ(g_small.row5, std::string(80, ' '));
    EXPECT_FALSE(g_small.cursor_visible);
    EXPECT_EQ(g_small.bells, 1);
    // Big enough again: everything written anew, the cursor back.
    EXPECT_EQ(VirtualCellsWritten(), c.screen_rows * 80);
    EXPECT_EQ(VirtualRowText(5), "hello" + std::string(75, ' '));
    EXPECT_EQ(VirtualRowText(1), std::string(80, ' '));
    EXPECT_TRUE(VirtualCursorState().visible);
    EXPECT_EQ(LastMouseEvent().row, -1);  // the press was dropped too
    EXPECT_EQ(VirtualScriptLeft(), 0);
  }
}

// A keyboard macro's keys wait too.
TEST_F(InputTest, TheKeyHooksGiveNothingWhileTheTerminalIsTooSmall) {
  SetKeyAvailableHook([] { return true; });
  SetReadKeyHook([] { return int('m'); });
  VirtualScriptResize(24, 80);
  g_idle_limit = 3;
  // The read hook has a key ready at all times, so only the size holds the wait back. It ends when
  // the third idle call restores the 25 rows.
  g_idle_action = [] { VirtualScriptResize(25, 80); };
  EXPECT_EQ(WaitForEvent(), 'm');
  EXPECT_EQ(g_idle_calls, 3);
  EXPECT_EQ(WaitForEvent(), 'm');  // at once now
  EXPECT_EQ(g_idle_calls, 3);
}

}  // namespace
}  // namespace melo
