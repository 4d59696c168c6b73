#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace melo {

void ConsoleWrite(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void ConsoleWriteError(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void ConsoleBell() { ConsoleWrite("\a"); }

bool ConsoleIsTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

}  // namespace melo
