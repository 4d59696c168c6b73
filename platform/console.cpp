#include "platform/console.h"

#include <cstdio>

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

}  // namespace melo
