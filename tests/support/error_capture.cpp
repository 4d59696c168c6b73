#include "support/error_capture.h"

namespace melo::testing {
namespace {

ErrorCapture* g_active = nullptr;
std::vector<ReportedError>* g_errors = nullptr;

void Report(const char* line1, const char* line2) {
  g_errors->push_back({"ERROR", line1, line2, ""});
}

void Internal(const char* message, const char* module, int line) {
  g_errors->push_back({"INTERNAL ERROR", message, std::string(module) + ":" + std::to_string(line), module});
}

const ErrorSink kSink = {Report, Internal};

}  // namespace

ErrorCapture::ErrorCapture() {
  g_active = this;
  g_errors = &errors_;
  SetErrorSink(&kSink);
}

ErrorCapture::~ErrorCapture() {
  if (g_active == this) {
    SetErrorSink(nullptr);
    g_active = nullptr;
    g_errors = nullptr;
  }
}

std::vector<std::string> ErrorCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& e : errors_) out.push_back(e.line1);
  return out;
}

}  // namespace melo::testing
