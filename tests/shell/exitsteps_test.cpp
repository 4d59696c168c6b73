/*
 * Checks the order in which the program shuts down, whether by a normal exit, a fatal error or a
 * termination signal. The transport stop comes first, then the termination hook that saves the
 * work where one is set, then the exit steps from newest to oldest. In-process tests collect
 * letters in a shared string, while those that end the process run in a child and match what it
 * wrote to standard error. Registered steps are global, so each in-process test runs its own
 * before it returns.
 */
#include "shell/exitsteps.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "shell/errors.h"

namespace melo {
namespace {

std::string g_trace;
void StepA() { g_trace += "A"; }
void StepB() { g_trace += "B"; }
void StepC() { g_trace += "C"; }
void SayRestored() { ConsoleWriteError("screen restored\n"); }
void SayVectors() { ConsoleWriteError("vectors restored\n"); }

TEST(ExitSteps, RunNewestFirstAndOnlyOnce) {
  g_trace.clear();
  RegisterExitStep(StepA);
  RegisterExitStep(StepB);
  RegisterExitStep(StepC);
  RunExitSteps();
  // Registered as A, B, C and run in reverse, so that what was set up last is undone first.
  EXPECT_EQ(g_trace, "CBA");
  RunExitSteps();
  EXPECT_EQ(g_trace, "CBA");
  RegisterExitStep(StepA);
  RunExitSteps();
  // Steps are dropped once run: the second call added nothing, and a step registered afterwards
  // runs alone, which turns "CBA" into "CBAA".
  EXPECT_EQ(g_trace, "CBAA");
}

void SayStopped() { ConsoleWriteError("stopped\n"); }
void SaySaved() { ConsoleWriteError("saved\n"); }

// The transport stops before anything else of the exit, once.
TEST(ExitSteps, WhatPlaysStopsBeforeTheFirstStep) {
  g_trace.clear();
  SetExitTransportStop([] { g_trace += "S"; });
  RegisterExitStep(StepA);
  RegisterExitStep(StepB);
  RunExitSteps();
  EXPECT_EQ(g_trace, "SBA");
  RegisterExitStep(StepC);
  RunExitSteps();
  // The second run adds only the new step's C and no second S, as the transport stop is used up by
  // the first.
  EXPECT_EQ(g_trace, "SBAC");
}

TEST(ExitStepsDeathTest, EveryWayOutStopsWhatPlaysFirst) {
  EXPECT_EXIT(
      {
        SetExitTransportStop(SayStopped);
        RegisterExitStep(SayRestored);
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "^stopped\nscreen restored\n$");
  // Before the fatal error's box (on standard output here), which may wait
  // for a key.
  EXPECT_EXIT(
      {
        InstallErrorReporting();
        SetExitTransportStop(SayStopped);
        RegisterExitStep(SayRestored);
        Fatal("Not enough memory", "");
      },
      ::testing::ExitedWithCode(1), "^stopped\nscreen restored\n$");
  // Before the auto-save of a termination signal.
  for (int signal_number : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          InstallTerminationHandlers();
          SetExitTransportStop(SayStopped);
          SetTerminationHook(SaySaved);
          RegisterExitStep(SayRestored);
          raise(signal_number);
          CheckTermination();
        },
        ::testing::KilledBySignal(signal_number), "^stopped\nsaved\nscreen restored\n$");
  }
}

// A wait inside a way out (the card's last record data while the take
// ends, an error box) looks for a termination signal: the way out that
// runs goes on in its order, no second one starts inside it.
void StopThatWaits() {
  // The signal is still pending when this is called during shutdown. The check must return here:
  // starting another way out would change the order or print a line twice.
  CheckTermination();
  ConsoleWriteError("stopped\n");
}
void SaveThatWaits() {
  CheckTermination();
  ConsoleWriteError("saved\n");
}
void RestoreThatWaits() {
  CheckTermination();
  ConsoleWriteError("screen restored\n");
}

TEST(ExitStepsDeathTest, AWaitInsideAWayOutDoesNotStartAnother) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          InstallTerminationHandlers();
          SetExitTransportStop(StopThatWaits);
          SetTerminationHook(SaveThatWaits);
          RegisterExitStep(RestoreThatWaits);
          raise(signal_number);
          CheckTermination();
        },
        ::testing::KilledBySignal(signal_number), "^stopped\nsaved\nscreen restored\n$");
  }
  // A signal that comes while a fatal error's way out runs.
  EXPECT_EXIT(
      {
        InstallErrorReporting();
        InstallTerminationHandlers();
        SetExitTransportStop([] {
          // The signal arrives when the fatal exit is already under way. The child must still end
          // with exit code 1 and not by SIGHUP, with each of the three lines printed once.
          raise(SIGHUP);
          StopThatWaits();
        });
        SetTerminationHook(SaveThatWaits);
        RegisterExitStep(RestoreThatWaits);
        Fatal("Not enough memory", "");
      },
      ::testing::ExitedWithCode(1), "^stopped\nsaved\nscreen restored\n$");
}

TEST(ExitStepsDeathTest, FatalShowsItsLinesThenRunsTheExitStepsAndEndsWithCodeOne) {
  EXPECT_EXIT(
      {
        InstallErrorReporting();
        RegisterExitStep(SayVectors);
        RegisterExitStep(SayRestored);
        Fatal("Not enough memory", "");
      },
      ::testing::ExitedWithCode(1), "screen restored\nvectors restored\n");
}

TEST(ExitStepsDeathTest, FatalSavesTheWorkThroughTheTerminationHookFirstAndOnce) {
  EXPECT_EXIT(
      {
        InstallErrorReporting();
        RegisterExitStep(SayRestored);
        SetTerminationHook([] {
          ConsoleWriteError("saved\n");
          // This call comes from inside the hook that the outer Fatal started. It must go on to
          // the exit steps without calling the hook again, or the two would call each other
          // without end.
          Fatal("Bad free", "");  // a fatal error while saving does not save again
        });
        Fatal("Not enough memory", "");
      },
      ::testing::ExitedWithCode(1), "^saved\n(.|\n)*screen restored\n");
}

TEST(ExitStepsDeathTest, TerminationSignalRunsTheExitStepsAndEndsByThatSignal) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    // Raising the signal only marks it as pending, so "still running" is printed. CheckTermination
    // then runs the steps and ends the process by the same signal, which lets a parent process see
    // the true cause.
    EXPECT_EXIT(
        {
          InstallTerminationHandlers();
          RegisterExitStep(SayRestored);
          raise(signal_number);
          ConsoleWriteError("still running\n");
          CheckTermination();
          ConsoleWriteError("not reached\n");
        },
        ::testing::KilledBySignal(signal_number), "still running\nscreen restored\n$");
  }
}

TEST(ExitStepsDeathTest, ASecondTerminationSignalEndsAProgramThatDidNotStop) {
  // Nothing calls CheckTermination between the two signals, as in a program that hangs. The second
  // one ends the process at once without running the exit steps, so the output must be empty.
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        RegisterExitStep(SayRestored);
        raise(SIGTERM);
        raise(SIGTERM);
        ConsoleWriteError("not reached\n");
      },
      ::testing::KilledBySignal(SIGTERM), "^$");
}

TEST(ExitSteps, NoPendingSignalLeavesTheProgramRunning) {
  InstallTerminationHandlers();
  g_trace.clear();
  RegisterExitStep(StepA);
  CheckTermination();
  EXPECT_EQ(g_trace, "");
  // Shows that the step was kept while nothing was pending, and empties the list for the tests
  // that follow.
  RunExitSteps();
  EXPECT_EQ(g_trace, "A");
}

}  // namespace
}  // namespace melo
