// The process's standard output and error, used before the screen exists
// and after it is gone.
#pragma once

namespace melo {

void ConsoleWrite(const char* text);       // standard output, flushed
void ConsoleWriteError(const char* text);  // standard error, flushed
void ConsoleBell();                        // the terminal bell

}  // namespace melo
