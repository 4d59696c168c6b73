/*
 * Raises real signals and checks what the process layer makes of them: its handlers count or
 * record them, and restoring brings back the system's default action. Cases that end the program
 * run as death tests in a child process, which reports its findings through its exit code or the
 * signal that killed it.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace melo {
namespace {

int g_hook_calls = 0;
void CountHook() { ++g_hook_calls; }

TEST(BreakHandlers, CountCtrlCAndCtrlBreakWithoutEndingTheProgram) {
  InstallBreakHandlers(CountHook);
  // The counters are compared as differences from here, so the test does not need them to start at
  // zero.
  unsigned c = CtrlCCount(), brk = CtrlBreakCount();
  g_hook_calls = 0;
  raise(SIGINT);
  raise(SIGINT);
  raise(SIGQUIT);
  EXPECT_EQ(CtrlCCount(), c + 2);
  EXPECT_EQ(CtrlBreakCount(), brk + 1);
  EXPECT_EQ(g_hook_calls, 3);
  RestoreBreakHandlers();
}

TEST(BreakHandlersDeathTest, RestoringGivesBackTheDefaultAction) {
  EXPECT_EXIT(
      {
        InstallBreakHandlers(nullptr);
        RestoreBreakHandlers();
        raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(ProgramPath, IsTheRunningExecutable) {
  std::string path = ProgramPath("ignored");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("platform_tests"), std::string::npos);
}

// The terminal driver finds a gone terminal (its input at an end) at the
// moment the kernel sends SIGHUP: the two are one request, and only a
// second signal ends the program at once.
TEST(TerminationHandlers, AHangUpRequestAndTheSignalThatFollowsAreOneRequest) {
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        RequestTermination(SIGHUP);
        raise(SIGHUP);
        EndProcess(PendingTerminationSignal() == SIGHUP ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
  // A different second signal is absorbed too, and the first reason stands: SIGHUP pending gives
  // 7, anything else 8.
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        RequestTermination(SIGHUP);
        raise(SIGTERM);
        EndProcess(PendingTerminationSignal() == SIGHUP ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
  // The request takes the first SIGTERM with it and the next one kills, so EndProcess(7) must not
  // be reached.
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        RequestTermination(SIGHUP);
        raise(SIGTERM);
        raise(SIGTERM);
        EndProcess(7);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(TerminationHandlers, RecordTheSignalInsteadOfEnding) {
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        raise(SIGHUP);
        EndProcess(PendingTerminationSignal() == SIGHUP ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace melo
