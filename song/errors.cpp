#include "song/errors.h"

#include <cstdio>

namespace melo {
namespace {

void DefaultReport(const char* line1, const char* line2) {
  std::fprintf(stderr, "ERROR\n%s\n%s\n", line1, line2);
}

void DefaultInternal(const char* message, const char* module, int line) {
  std::fprintf(stderr, "INTERNAL ERROR\n%s\n%s:%d\n", message, module, line);
}

const ErrorSink kDefaultSink = {DefaultReport, DefaultInternal};
const ErrorSink* g_sink = &kDefaultSink;

}  // namespace

void SetErrorSink(const ErrorSink* sink) { g_sink = sink ? sink : &kDefaultSink; }

void ReportError(const char* line1, const char* line2) { g_sink->report(line1, line2 ? line2 : ""); }

void InternalError(const char* message, const char* module, int line) {
  g_sink->internal(message, module, line);
}

}  // namespace melo
