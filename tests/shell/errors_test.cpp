/*
 * Checks how error reports are worded and where they go. Without a presenter the title and two
 * lines are printed on standard output, followed by a bell; with one installed, the same parts and
 * a beep count are handed to it. A recording presenter stores the last report in a shared variable
 * for the tests to inspect.
 */
#include "shell/errors.h"

#include <gtest/gtest.h>

#include "shell/exitsteps.h"
#include "song/errors.h"

namespace melo {
namespace {

class ErrorReportingTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallErrorReporting(); }
  void TearDown() override { SetErrorSink(nullptr); }
};

TEST_F(ErrorReportingTest, BeforeTheScreenExistsErrorsAreThreeLinesOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  ReportError("Cannot open file", "SONG.WRK");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR\nCannot open file\nSONG.WRK\n\a");
}

TEST_F(ErrorReportingTest, InternalErrorsNameTheModuleAndLine) {
  ::testing::internal::CaptureStdout();
  InternalError("range error", "stream", 123);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "INTERNAL ERROR\nrange error\nstream:123\n\a");
}

struct Shown {
  std::string title, line1, line2;
  int beeps = 0;
};
Shown g_shown;
void Record(const char* title, const char* line1, const char* line2, int beeps) {
  g_shown = {title, line1, line2, beeps};
}
const ErrorPresenter kRecorder = {Record};

TEST_F(ErrorReportingTest, AnInstalledPresenterReceivesEveryReport) {
  SetErrorPresenter(&kRecorder);
  ReportError("a", "b");
  EXPECT_EQ(g_shown.title, "ERROR");
  EXPECT_EQ(g_shown.beeps, 1);
  InternalError("Out of handles", "heapmem", 7);
  EXPECT_EQ(g_shown.title, "INTERNAL ERROR");
  EXPECT_EQ(g_shown.line1, "Out of handles");
  EXPECT_EQ(g_shown.line2, "heapmem:7");
  // TearDown clears only the sink, so the presenter is removed here, or later tests would report
  // to the recorder.
  SetErrorPresenter(nullptr);
}

TEST(ErrorReportingDeathTest, FatalGivesThreeBeepsToThePresenterAndExitsWithOne) {
  EXPECT_EXIT(
      {
        InstallErrorReporting();
        SetErrorPresenter(&kRecorder);
        struct Check {
          // The recorder fills g_shown in the child process, where the parent cannot see it. An
          // exit step therefore prints it to standard error, after the report and before the
          // process ends.
          static void Step() {
            fprintf(stderr, "%s|%s|%d\n", g_shown.title.c_str(), g_shown.line1.c_str(), g_shown.beeps);
          }
        };
        RegisterExitStep(Check::Step);
        Fatal("Out of window memory", "");
      },
      ::testing::ExitedWithCode(1), "FATAL ERROR\\|Out of window memory\\|3");
}

}  // namespace
}  // namespace melo
