#include "shell/errors.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "shell/exitsteps.h"
#include "shell/keylayer.h"
#include "song/errors.h"

namespace melo {
namespace {

// Before the screen exists: three lines and a single bell, no wait.
void ShowOnConsole(const char* title, const char* line1, const char* line2, int /*beeps*/) {
  std::string text = std::string(title) + "\n" + line1 + "\n" + line2 + "\n";
  ConsoleWrite(text.c_str());
  ConsoleBell();
}

const ErrorPresenter kConsolePresenter = {ShowOnConsole};
const ErrorPresenter* g_presenter = &kConsolePresenter;

// Every box first stops the keyboard macros, so that a failing command
// stops its macro, and is answered by a key from the keyboard itself.
void Show(const char* title, const char* line1, const char* line2, int beeps) {
  StopKeyboardMacros();
  BeginRawKeys();
  g_presenter->show(title, line1, line2, beeps);
  EndRawKeys();
}

void Report(const char* line1, const char* line2) { Show("ERROR", line1, line2, 1); }

void Internal(const char* message, const char* module, int line) {
  char where[96];
  std::snprintf(where, sizeof where, "%s:%d", module, line);
  Show("INTERNAL ERROR", message, where, 1);
}

const ErrorSink kShellSink = {Report, Internal};

}  // namespace

void InstallErrorReporting() { SetErrorSink(&kShellSink); }

void SetErrorPresenter(const ErrorPresenter* presenter) {
  g_presenter = presenter ? presenter : &kConsolePresenter;
}

void Fatal(const char* line1, const char* line2) {
  StopTransportForExit();  // no note sounds on while the box waits
  // The work (and a take being recorded) is saved before the box waits.
  RunTerminationHook();
  Show("FATAL ERROR", line1, line2 ? line2 : "", 3);
  ExitProgram(1);
}

}  // namespace melo
