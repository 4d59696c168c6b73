#include "shell/exitsteps.h"

#include "platform/process.h"
#include "song/errors.h"

namespace melo {
namespace {

const char kModule[] = "exit";
constexpr int kMaxExitSteps = 32;
ExitStep g_steps[kMaxExitSteps];
int g_step_count = 0;
void (*g_termination_hook)() = nullptr;
void (*g_transport_stop)() = nullptr;
// A part of a way out runs (the stop, the termination hook, the steps). A
// wait inside it (the card's last record data, an error box) looks for a
// termination signal as every wait does; the way out that runs goes on
// instead of a second one starting inside it, which would save the work
// and end before the first had kept the take.
bool g_leaving = false;

class Leaving {
 public:
  Leaving() : was_(g_leaving) { g_leaving = true; }
  ~Leaving() { g_leaving = was_; }
  Leaving(const Leaving&) = delete;
  Leaving& operator=(const Leaving&) = delete;

 private:
  bool was_;
};

}  // namespace

void SetExitTransportStop(void (*stop)()) { g_transport_stop = stop; }

void StopTransportForExit() {
  // Taken off before it runs, so that it runs once, also when it fails
  // fatally.
  void (*stop)() = g_transport_stop;
  g_transport_stop = nullptr;
  Leaving leaving;
  if (stop) stop();
}

bool RegisterExitStep(ExitStep step) {
  if (g_step_count == kMaxExitSteps) {
    MELO_INTERNAL_ERROR("Too many exit steps");
    return false;
  }
  g_steps[g_step_count++] = step;
  return true;
}

void RunExitSteps() {
  Leaving leaving;
  StopTransportForExit();
  // Taken off the list before it runs, so that a step that fails fatally
  // does not run again.
  while (g_step_count > 0) {
    ExitStep step = g_steps[--g_step_count];
    step();
  }
}

void ExitProgram(int exit_code) {
  RunExitSteps();
  EndProcess(exit_code);
}

void CheckTermination() {
  int signal_number = PendingTerminationSignal();
  if (signal_number == 0 || g_leaving) return;
  Leaving leaving;
  StopTransportForExit();
  RunTerminationHook();
  RunExitSteps();
  EndProcessBySignal(signal_number);
}

void SetTerminationHook(void (*hook)()) { g_termination_hook = hook; }

void RunTerminationHook() {
  // Taken off before it runs, so that it runs once.
  void (*hook)() = g_termination_hook;
  g_termination_hook = nullptr;
  Leaving leaving;
  if (hook) hook();
}

}  // namespace melo
