/*
 * Turns signals into counters and flags that ordinary code polls, and also finds the program's
 * path and ends the process. The handlers do little: they store into sig_atomic_t variables, call
 * the break hook, or write one byte to a pipe that wakes a waiting poll. The first termination
 * request is kept until the program asks for it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace melo {
namespace {

volatile sig_atomic_t g_ctrl_break_count = 0;
volatile sig_atomic_t g_ctrl_c_count = 0;
volatile sig_atomic_t g_pending_termination = 0;
volatile sig_atomic_t g_termination_signalled = 0;  // a signal came, not only a request
void (*volatile g_on_break)() = nullptr;
volatile sig_atomic_t g_wake_read = -1;
volatile sig_atomic_t g_wake_write = -1;

struct sigaction g_old_int;
struct sigaction g_old_quit;
bool g_break_installed = false;

void OnBreakSignal(int signal_number) {
  if (signal_number == SIGINT)
    g_ctrl_c_count = g_ctrl_c_count + 1;
  else
    g_ctrl_break_count = g_ctrl_break_count + 1;
  // Copied once, so the test and the call see the same pointer.
  if (auto hook = g_on_break) hook();
}

void OnTerminationSignal(int signal_number) {
  // Only a real signal sets this flag, so the first signal after a RequestTermination still takes
  // the gentle path. The raised signal is blocked while its own handler runs, and the default
  // action strikes on return.
  if (g_termination_signalled != 0) {
    // Asked twice: the program is not getting to its exit steps.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  g_termination_signalled = 1;
  // A hang-up the terminal driver found first is the same request.
  if (g_pending_termination == 0) g_pending_termination = signal_number;
  WakeOnSignal();
}

void Install(int signal_number, void (*handler)(int), struct sigaction* old) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, old);
}

}  // namespace

std::string ProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, size_t(n));
  return argv0 ? argv0 : "";
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

void InstallBreakHandlers(void (*on_break)()) {
  // Set before the handlers go in, so that the very first signal finds the hook.
  g_on_break = on_break;
  Install(SIGINT, OnBreakSignal, &g_old_int);
  Install(SIGQUIT, OnBreakSignal, &g_old_quit);
  g_break_installed = true;
}

void RestoreBreakHandlers() {
  if (!g_break_installed) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGQUIT, &g_old_quit, nullptr);
  g_break_installed = false;
  g_on_break = nullptr;
}

unsigned CtrlBreakCount() { return unsigned(g_ctrl_break_count); }
unsigned CtrlCCount() { return unsigned(g_ctrl_c_count); }

int SignalWakeFd() {
  if (g_wake_read < 0) {
    int ends[2];
    // Non-blocking at both ends: a handler can't hang on a full pipe, and draining stops at an
    // empty one. Child programs don't inherit it across exec.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_wake_write = ends[1];
    g_wake_read = ends[0];
  }
  return int(g_wake_read);
}

void WakeOnSignal() {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  if (g_wake_write >= 0) {
    const char byte = 1;
    // A full pipe is awake already.
    [[maybe_unused]] ssize_t written = ::write(int(g_wake_write), &byte, 1);
  }
  errno = saved;
}

void DrainSignalWake() {
  if (g_wake_read < 0) return;
  char bytes[64];
  while (::read(int(g_wake_read), bytes, sizeof bytes) > 0) {
  }
}

void InstallTerminationHandlers() {
  // The pipe must exist before a handler can want to write to it.
  SignalWakeFd();
  Install(SIGTERM, OnTerminationSignal, nullptr);
  Install(SIGHUP, OnTerminationSignal, nullptr);
}

int PendingTerminationSignal() { return int(g_pending_termination); }

void RequestTermination(int signal_number) {
  if (g_pending_termination == 0) g_pending_termination = signal_number;
}

void EndProcess(int exit_code) {
  std::fflush(nullptr);
  std::exit(exit_code);
}

void EndProcessBySignal(int signal_number) {
  std::fflush(nullptr);
  ::signal(signal_number, SIG_DFL);
  // A blocked signal would stay pending after raise, so it is unblocked first.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  // Reached only if the signal did not kill the process; SIGTERM (15) then gives 143, the shell's
  // convention.
  std::_Exit(128 + signal_number);
}

void WipeSecret(void* data, size_t size) { explicit_bzero(data, size); }

}  // namespace melo
