/*
 * Shows the error box on a virtual terminal and reads back what the screen held while the box
 * waited for a key. Most tests here use a fixture that starts the screen, creates the hidden error
 * window and undoes the global hooks afterwards. The key hooks run from inside the box's wait, so
 * they copy the screen into one shared snapshot before giving the key that closes the box. Tests
 * of a lost terminal or of the program's end run in a child process, and the last group covers the
 * critical error codes and flag.
 */
#include "shell/errorbox.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/virtualterm.h"
#include "shell/criterr.h"
#include "shell/errors.h"
#include "shell/exitsteps.h"
#include "song/errors.h"
#include "support/fixtures.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kTop = 9;    // (25 - 7) / 2
constexpr int kLeft = 10;  // (80 - 60) / 2
constexpr char kPrompt[] = "< Press a key or mouse button to continue >";

// A row of the box: the text centred within the 60 columns.
std::string Centred(const std::string& text) {
  std::string row(60, ' ');
  // The length test comes before the subtraction, which is unsigned and would wrap for longer
  // text. "ERROR" has 5 characters, so it starts at column (60 - 5) / 2 = 27, with 27 spaces
  // before it and 28 after; the odd space goes to the right.
  size_t col = text.size() >= 60 ? 0 : (60 - text.size()) / 2;
  // Both the replaced span and the inserted text stop at 60, so the row keeps its width whatever
  // the input.
  row.replace(col, std::min<size_t>(text.size(), 60), text.substr(0, 60));
  return row;
}

std::string BoxRow(int row) { return VirtualRowText(kTop + row).substr(kLeft, 60); }

// What the screen showed while the box waited, taken by the key hook.
struct Seen {
  std::string rows[7];
  uint8_t attr = 0;
  int bells = 0;
  bool cursor_visible = false;
  bool taken = false;
};
// Shared because the hooks take no arguments: TakeBox fills it from inside the wait and the test
// reads it after ShowErrorBox returns.
Seen g_seen;

void TakeBox() {
  // The first look is kept however often the wait asks for a key. A test that shows a second box
  // must reset g_seen first, or it would read the old rows.
  if (g_seen.taken) return;
  // A repaint while the box waits must not bury it under later windows.
  RefreshScreen();
  for (int r = 0; r < 7; ++r) g_seen.rows[r] = BoxRow(r);
  // Screen row 12, column 40: the middle of the box, on the row of the second message line.
  g_seen.attr = VirtualCell(kTop + 3, kLeft + 30).attr;
  g_seen.bells = VirtualBellCount();
  g_seen.cursor_visible = VirtualCursorState().visible;
  g_seen.taken = true;
}

// Returning true tells the wait that a key is there, and KeyX then supplies it. The snapshot must
// come first, since the box is hidden once the key is taken.
bool SeeBoxThenKey() {
  TakeBox();
  return true;
}
int KeyX() { return 'x'; }

class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    g_seen = Seen{};
    ASSERT_TRUE(CreateErrorWindow());
  }
  void TearDown() override {
    // The presenter and sink are process-wide, so they are taken out before the window they may
    // draw in is destroyed. The calls that follow must also cope with a window and screen already
    // gone, as the standard output test leaves them.
    SetErrorPresenter(nullptr);
    SetErrorSink(nullptr);
    DestroyErrorWindow();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }
  // The key hooks answer the box's wait and look at the screen first.
  void AnswerWithHooks() {
    SetKeyAvailableHook(SeeBoxThenKey);
    SetReadKeyHook(KeyX);
  }
};

TEST_F(ErrorBoxTest, TheWindowIsMadeHiddenAndTheScreenIsUntouched) {
  EXPECT_TRUE(ErrorWindowExists());
  for (int r = 0; r < 25; ++r) EXPECT_EQ(VirtualRowText(r), std::string(80, ' '));
}

TEST_F(ErrorBoxTest, TheBoxCentresItsLinesInTheErrorColoursAndGoesAwayAfterAKey) {
  // These marks lie under the box's first message row. The row above them stays blank, so the
  // checks at the end tell restored content from merely erased content.
  PrintAt(BackgroundWindow(), kTop + 2, 0, "%s", std::string(80, '#').c_str());
  RefreshScreen();
  AnswerWithHooks();
  ShowErrorBox("ERROR", "Cannot open file", "SONG.WRK", 1);
  ASSERT_TRUE(g_seen.taken);
  EXPECT_EQ(g_seen.rows[0], std::string(60, ' '));
  EXPECT_EQ(g_seen.rows[1], Centred("ERROR"));
  EXPECT_EQ(g_seen.rows[2], Centred("Cannot open file"));
  EXPECT_EQ(g_seen.rows[3], Centred("SONG.WRK"));
  EXPECT_EQ(g_seen.rows[4], std::string(60, ' '));
  EXPECT_EQ(g_seen.rows[5], Centred(kPrompt));
  EXPECT_EQ(g_seen.rows[6], std::string(60, ' '));
  EXPECT_EQ(g_seen.attr, MakeAttribute(15, 4));  // white on red
  EXPECT_EQ(g_seen.bells, 1);
  // Hidden again, with what was beneath it repainted.
  EXPECT_EQ(VirtualRowText(kTop + 1), std::string(80, ' '));
  EXPECT_EQ(VirtualRowText(kTop + 2), std::string(80, '#'));
}

// A field's cursor behind the box would say typing goes there.
TEST_F(ErrorBoxTest, TheCursorOfAFieldIsHiddenWhileTheBoxWaitsAndComesBackAfter) {
  Window* field = OpenWindow(1, 10, 3, 5);
  ASSERT_NE(field, nullptr);
  ClearWindow(field);
  SetWindowCursor(field, 0, 4);
  ShowWindow(field);
  ASSERT_TRUE(VirtualCursorState().visible);
  AnswerWithHooks();
  ShowErrorBox("ERROR", "Invalid number", "Acceptable range is 1 thru 8", 1);
  ASSERT_TRUE(g_seen.taken);
  EXPECT_FALSE(g_seen.cursor_visible);
  const VirtualCursor after = VirtualCursorState();
  EXPECT_TRUE(after.visible);
  // The field's top left corner is row 3, column 5, and its cursor is at row 0, column 4 inside
  // it, which gives screen row 3, column 9.
  EXPECT_EQ(after.row, 3);
  EXPECT_EQ(after.col, 9);
  CloseWindow(field);
}

TEST_F(ErrorBoxTest, OutsideTextIsShownAsItIsAndCutAtTheBoxEdge) {
  AnswerWithHooks();
  std::string long_line(70, 'L');
  // The percent signs must reach the screen as plain characters. Used as a format, this text would
  // make the printing code read arguments that nobody passed.
  ShowErrorBox("INTERNAL ERROR", "100% of %s and %d", long_line.c_str(), 1);
  EXPECT_EQ(g_seen.rows[2], Centred("100% of %s and %d"));
  EXPECT_EQ(g_seen.rows[3], std::string(60, 'L'));
}

TEST_F(ErrorBoxTest, TheBoxStaysInFrontOfWindowsOpenedAfterIt) {
  // The dialog covers rows 5 to 19 and columns 2 to 77, so the whole box, rows 9 to 15 and columns
  // 10 to 69, lies within it.
  Window* dialog = OpenWindow(15, 76, 5, 2);
  ASSERT_NE(dialog, nullptr);
  ClearWindow(dialog);
  for (int r = 0; r < 15; ++r) PrintAt(dialog, r, 0, "%s", std::string(76, 'D').c_str());
  RefreshScreen();
  AnswerWithHooks();
  ShowErrorBox("ERROR", "In front", "", 1);
  EXPECT_EQ(g_seen.rows[2], Centred("In front"));
  // Afterwards the dialog shows again where the box was.
  EXPECT_EQ(BoxRow(2), std::string(60, 'D'));
  EXPECT_TRUE(ErrorWindowExists());
}

TEST_F(ErrorBoxTest, EachBeepRingsOnce) {
  for (int beeps : {1, 3}) {
    SCOPED_TRACE(beeps);
    g_seen = Seen{};
    // The bell count runs on from one round to the next, so each round compares with its own
    // starting value. The hook reads the count during the wait, which also shows that the beeps
    // sound before the key is asked for.
    int before = VirtualBellCount();
    AnswerWithHooks();
    ShowErrorBox("FATAL ERROR", "x", "y", beeps);
    EXPECT_EQ(g_seen.bells - before, beeps);
  }
}

struct WaitCase {
  const char* name;
  bool mouse;         // a mouse event comes first
  MouseAction action;
  int button;
  bool ends_wait;     // that event alone ends the wait
};

TEST_F(ErrorBoxTest, AKeyOrAButtonPressEndsTheWaitAndIsConsumed) {
  ASSERT_TRUE(StartMouse(true));
  const WaitCase cases[] = {
      {"key", false, MouseAction::kPress, 0, true},
      {"press 1", true, MouseAction::kPress, 1, true},
      {"press 2", true, MouseAction::kPress, 2, true},
      {"release", true, MouseAction::kRelease, 1, false},
      {"motion", true, MouseAction::kMotion, 0, false},
  };
  // No key hooks are set here, so the wait takes its events from the terminal's script.
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mouse)
      VirtualScriptMouse(c.action, c.button, 3, 3);
    else
      VirtualScriptKey('k');
    // A key after it that only a wait still going on takes.
    VirtualScriptKey('z');
    ShowErrorBox("ERROR", "wait", "", 1);
    // The 'z' may still be in the script or already be waiting in the input layer, so both are
    // added. After a press it is left over and the sum is 1; a release or motion leaves the wait
    // running, 'z' ends it and the sum is 0.
    EXPECT_EQ(VirtualScriptLeft() + KeyWaiting(), c.ends_wait ? 1 : 0);
    EXPECT_EQ(BoxRow(2), std::string(60, ' '));
    while (VirtualScriptLeft() > 0 || KeyWaiting()) ReadKey();
  }
}

// Who shows what: the presenter carries every report into the box.
TEST_F(ErrorBoxTest, ReportsInternalErrorsGoThroughTheBoxOnceInstalled) {
  InstallErrorReporting();
  InstallErrorBox();
  AnswerWithHooks();
  InternalError("range error", "stream", 412);
  EXPECT_EQ(g_seen.rows[1], Centred("INTERNAL ERROR"));
  EXPECT_EQ(g_seen.rows[2], Centred("range error"));
  EXPECT_EQ(g_seen.rows[3], Centred("stream:412"));
  g_seen = Seen{};
  // Text from outside is data here too: as a format, "%n" would write through an argument that is
  // not there.
  ReportError("Cannot open file", "%n%n%n");
  EXPECT_EQ(g_seen.rows[1], Centred("ERROR"));
  EXPECT_EQ(g_seen.rows[3], Centred("%n%n%n"));
}

TEST_F(ErrorBoxTest, WithoutTheWindowTheLinesGoToStandardOutput) {
  DestroyErrorWindow();
  ::testing::internal::CaptureStdout();
  ShowErrorBox("ERROR", "Cannot open file", "SONG.WRK", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR\nCannot open file\nSONG.WRK\n\a");
  // Also once the screen (and every window with it) is gone.
  ASSERT_TRUE(CreateErrorWindow());
  ShutdownScreen();
  EXPECT_FALSE(ErrorWindowExists());
  ::testing::internal::CaptureStdout();
  ShowErrorBox("FATAL ERROR", "a", "b", 3);
  // Three beeps were asked for, yet the plain output ends in a single bell character.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FATAL ERROR\na\nb\n\a");
}

// Before the screen is up a key is waited for on the terminal itself; a
// terminal that has gone (its other side closed) ends the wait and asks for
// the ending of SIGHUP, instead of going on as if a key had come.
TEST(ErrorBoxDeathTest, TheConsoleWaitTakesAGoneTerminalForAHangUp) {
  // The child exits with 7 for success, 10 or 11 when the terminal pair could not be set up, and
  // 12 when no SIGHUP is pending. O_NOCTTY keeps the pair from becoming the controlling terminal,
  // so the hang-up has to be noticed by the wait itself and not delivered by the kernel.
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) EndProcess(10);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) EndProcess(11);
        // The terminal goes while the wait waits.
        std::thread gone([master] {
          // A tenth of a second lets the main thread get into its wait before the other side
          // closes.
          usleep(100000);
          close(master);
        });
        WaitForConsoleKey();
        gone.join();
        EndProcess(PendingTerminationSignal() == SIGHUP ? 7 : 12);
      },
      ::testing::ExitedWithCode(7), "");
  // Or it has gone before.
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) EndProcess(10);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) EndProcess(11);
        close(master);
        WaitForConsoleKey();
        EndProcess(PendingTerminationSignal() == SIGHUP ? 7 : 12);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(ErrorBoxDeathTest, FatalWithTheScreenUpShowsTheBoxWithThreeBeepsBeforeTheExitSteps) {
  EXPECT_EXIT(
      {
        VirtualReset(25, 80);
        SetClockSource(VirtualClockNanoseconds);
        InitialiseScreen(&VirtualTerminal(), 25);
        ResetInput();
        CreateErrorWindow();
        InstallErrorReporting();
        InstallErrorBox();
        SetKeyAvailableHook([] {
          TakeBox();
          // The child's standard error is what the pattern is matched against, so the order of the
          // prints proves the order of events. The exit step prints the same box row again, and
          // the pattern expects only spaces there: the box is hidden before the steps run.
          std::fprintf(stderr, "box[%s][%s] bells %d; ", g_seen.rows[1].c_str(), g_seen.rows[2].c_str(),
                       g_seen.bells);
          return true;
        });
        SetReadKeyHook(KeyX);
        RegisterExitStep([] { std::fprintf(stderr, "exit steps with the box %s\n", BoxRow(1).c_str()); });
        Fatal("Out of window memory", "");
      },
      ::testing::ExitedWithCode(1),
      "box\\[ +FATAL ERROR +\\]\\[ +Out of window memory +\\] bells 3; exit steps with the box +\n$");
}

TEST(ErrorBoxDeathTest, AnErrorWindowThatCannotBeMadeEndsTheProgram) {
  // No screen: no window can be opened.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        CreateErrorWindowOrExit();
      },
      ::testing::ExitedWithCode(1), "FATAL ERROR!\nOut of window memory\n$");
}

TEST(CriticalErrorTest, EveryCodeHasItsMessage) {
  // The position in the list is the code, 0 to 12. The codes -1 and 13 tried below lie just
  // outside both ends.
  const char* expected[] = {
      "Write-protect error", "Unknown unit", "Drive not ready", "Unknown command",
      "Data error (bad CRC)", "Bad request structure length", "Seek error", "Unknown media type",
      "Sector not found", "Printer out of paper", "Write fault", "Read fault", "General failure",
  };
  for (int code = 0; code < 13; ++code) EXPECT_STREQ(CriticalErrorMessage(code), expected[code]) << code;
  for (int code : {-1, 13, 255}) EXPECT_STREQ(CriticalErrorMessage(code), "UNKNOWN CRITICAL ERROR") << code;
}

TEST(CriticalErrorTest, OnlyDeviceFailuresAreCriticalErrors) {
  struct Case {
    int error;
    // The value -1 stands for an error that is not critical and must leave the flag unset.
    int code;
  };
  const Case cases[] = {
      {EROFS, 0}, {ENOMEDIUM, 2}, {EIO, 12}, {ENOENT, -1}, {EACCES, -1}, {ENOSPC, -1}, {0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A flag left from the case before would make a non-critical error look pending.
    ClearCriticalError();
    EXPECT_EQ(CriticalErrorCodeForErrno(c.error), c.code);
    EXPECT_EQ(NoteCriticalErrno(c.error), c.code >= 0);
    EXPECT_EQ(CriticalErrorPending(), c.code >= 0);
    if (c.code >= 0) {
      EXPECT_EQ(CriticalErrorCode(), c.code);
    }
  }
  ClearCriticalError();
}

TEST(CriticalErrorTest, TheFlagHoldsTheLowByteOfTheCodeUntilCleared) {
  ClearCriticalError();
  EXPECT_FALSE(CriticalErrorPending());
  SetCriticalError(0x102);
  EXPECT_TRUE(CriticalErrorPending());
  // 0x102 keeps only its low byte, 0x02, which selects the third message.
  EXPECT_EQ(CriticalErrorCode(), 2);
  EXPECT_STREQ(CriticalErrorMessage(CriticalErrorCode()), "Drive not ready");
  ClearCriticalError();
  EXPECT_FALSE(CriticalErrorPending());
}

}  // namespace
}  // namespace melo
