// The error box: the one window every error, internal error and fatal error
// is shown in once the screen is up. It is made at start-up and kept hidden
// until an error comes, so that reporting needs no memory of its own.
#pragma once

namespace melo {

constexpr int kErrorWindowRows = 7;
constexpr int kErrorWindowCols = 60;

// Makes the hidden window, centred on the screen. False when the screen is
// not open or memory is short.
bool CreateErrorWindow();
// As CreateErrorWindow; a failure prints "FATAL ERROR!" and "Out of window
// memory" after the exit steps and ends the program with exit code 1.
void CreateErrorWindowOrExit();
// Closes the window (it is also closed with the screen).
void DestroyErrorWindow();
bool ErrorWindowExists();

// The box: the title and the two lines centred, the prompt, `beeps` error
// beeps, a wait for a key or a mouse button press (the key is consumed),
// then the box is hidden and the screen repainted. Without the window (or
// after the screen is gone) the lines go to standard output with one bell.
void ShowErrorBox(const char* title, const char* line1, const char* line2, int beeps);

// Makes the box the presenter of ReportError, InternalError and Fatal.
void InstallErrorBox();

// Waits for one key on standard input while no screen is up (the terminal
// is put in raw mode for it). Returns at once when standard input is not a
// terminal, so that nothing waits in a pipe.
void WaitForConsoleKey();
// Replaces that wait (tests); null restores it.
void SetConsoleKeyWait(void (*wait)());

}  // namespace melo
