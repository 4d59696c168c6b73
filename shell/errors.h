// Error reporting of the shell: the presentation behind ReportError and
// InternalError (song/errors.h), and Fatal.
//
// Before the screen exists the three lines go to standard output with one
// bell; the screen manager later installs the error box as the presenter.
#pragma once

namespace melo {

struct ErrorPresenter {
  // Shows the title and two lines, sounds `beeps` error beeps and waits for
  // the user where it can.
  void (*show)(const char* title, const char* line1, const char* line2, int beeps);
};

// Routes ReportError and InternalError here and presents them with the
// presenter (null: standard output).
void InstallErrorReporting();
void SetErrorPresenter(const ErrorPresenter* presenter);

// "FATAL ERROR" with two lines, then the program ends with exit code 1
// after its exit steps.
[[noreturn]] void Fatal(const char* line1, const char* line2);

}  // namespace melo
