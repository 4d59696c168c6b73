// The running process: its own path, the environment, signals, and ending.
//
// Ctrl-Break and Ctrl-C: the terminal runs in raw mode, so Ctrl-C usually
// arrives as a key; SIGINT and SIGQUIT only count presses. SIGTERM and SIGHUP
// ask the program to end through its exit steps: the handler only records
// the request, which the program polls; a second such signal ends the
// process at once, so that a stuck program can still be stopped.
#pragma once

#include <cstddef>
#include <string>

namespace melo {

// Full path of the running program (argv0 when the system cannot say).
std::string ProgramPath(const char* argv0);

// The variable's value, or null when it is not set.
const char* GetEnvironment(const char* name);

// SIGINT increments the Ctrl-C count, SIGQUIT the Ctrl-Break count.
// `on_break` (may be null) runs inside the handler: it must only write
// plain flags.
void InstallBreakHandlers(void (*on_break)());
void RestoreBreakHandlers();
unsigned CtrlBreakCount();
unsigned CtrlCCount();

void InstallTerminationHandlers();
// The signal number of a pending SIGTERM or SIGHUP, 0 when none.
int PendingTerminationSignal();
// Records the request as the signal's handler would (an earlier one
// stands): the terminal driver asks for SIGHUP's ending when the terminal
// has gone, as the kernel's hang-up would.
void RequestTermination(int signal_number);

// A wait for input ends when a signal asks something of the program (the
// termination signals, the terminal's resize), whichever thread the signal
// reached and also when it came just before the wait: the handlers write
// a byte to a pipe whose read end the wait polls beside the terminal.
// SignalWakeFd makes the pipe when there is none yet (-1 when it cannot);
// WakeOnSignal is for signal handlers; DrainSignalWake empties the pipe.
int SignalWakeFd();
void WakeOnSignal();
void DrainSignalWake();

// Ends the process with the exit code (standard streams flushed).
[[noreturn]] void EndProcess(int exit_code);
// Ends the process as killed by the signal, as callers of the program expect.
[[noreturn]] void EndProcessBySignal(int signal_number);

// Clears memory that held a secret (a typed password) in a way the compiler
// cannot leave out as a dead store.
void WipeSecret(void* data, size_t size);

}  // namespace melo
