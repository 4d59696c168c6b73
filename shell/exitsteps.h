// The exit steps: what start-up set up is undone, in reverse order of
// registration, whether the program ends by Quit, by a fatal error or by
// SIGTERM/SIGHUP; first of all, what plays stops.
#pragma once

namespace melo {

using ExitStep = void (*)();

// False when the registry is full (a programming error, reported).
bool RegisterExitStep(ExitStep step);
// Runs every registered step once, newest first; later calls run only steps
// registered since.
void RunExitSteps();

// Runs the exit steps and ends the program with the exit code.
[[noreturn]] void ExitProgram(int exit_code);

// When SIGTERM or SIGHUP arrived: runs the transport stop, the termination
// hook, then the exit steps, and ends the program as killed by that signal.
// Polled between start-up steps, by the main loop and by every wait; inside
// a way out that already runs (a wait in the stop, the hook or a step) it
// does nothing, so that the way out finishes in its order.
void CheckTermination();
// What runs first when a termination signal or a fatal error ends the
// program (the auto-save of a changed work, with a take being recorded); it
// must not wait for the user. Null: nothing.
void SetTerminationHook(void (*hook)());
// Runs the termination hook once (it is taken off before it runs).
void RunTerminationHook();

// What ends playing and recording as Stop does, note-offs included, before
// anything else of an exit: every way out (Quit, a fatal error, SIGTERM and
// SIGHUP, the end of start-up) runs it first, before the termination hook
// and the exit steps. Null: nothing.
void SetExitTransportStop(void (*stop)());
// Runs it now, once (a fatal error does, before its box waits for a key).
void StopTransportForExit();

}  // namespace melo
