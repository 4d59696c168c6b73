// How the song model and the modules above it report errors.
//
// The modules below the shell only know these two calls; the shell installs
// the presentation (three lines on standard output before the screen exists,
// the error box afterwards). Both calls return: the caller then fails its
// operation.
#pragma once

#include <cstddef>

namespace melo {

// The longest line every presenter shows whole (the error box is this wide).
constexpr size_t kErrorLineChars = 60;

struct ErrorSink {
  // "ERROR" box with two lines.
  void (*report)(const char* line1, const char* line2);
  // "INTERNAL ERROR" box with the message and "module:line".
  void (*internal)(const char* message, const char* module, int line);
};

// Installs the sink; null restores the default, which writes to standard error.
void SetErrorSink(const ErrorSink* sink);

void ReportError(const char* line1, const char* line2);
void InternalError(const char* message, const char* module, int line);

}  // namespace melo

// Each module defines `static const char kModule[]` with its own name.
#define MELO_INTERNAL_ERROR(message) ::melo::InternalError((message), kModule, __LINE__)
