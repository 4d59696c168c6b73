// The process's standard output and error, used before the screen exists
// and after it is gone.
#pragma once

namespace melo {

void ConsoleWrite(const char* text);       // standard output, flushed
void ConsoleWriteError(const char* text);  // standard error, flushed
void ConsoleBell();                        // the terminal bell

// True when standard input and output are a terminal and TERM names one
// that can be drawn on (set, not "dumb"): only then may a screen take over.
bool ConsoleIsTerminal();

}  // namespace melo
