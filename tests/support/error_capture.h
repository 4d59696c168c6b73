// Records what the modules report through the error sink, so that tests can
// assert on internal errors and error boxes. Install one per test.
#pragma once

#include <string>
#include <vector>

#include "song/errors.h"

namespace melo::testing {

struct ReportedError {
  std::string kind;  // "ERROR" or "INTERNAL ERROR"
  std::string line1;
  std::string line2;  // for internal errors "module:line"
  std::string module;
};

class ErrorCapture {
 public:
  ErrorCapture();   // installs itself as the sink
  ~ErrorCapture();  // restores the default sink

  const std::vector<ReportedError>& errors() const { return errors_; }
  bool empty() const { return errors_.empty(); }
  // The messages (line 1) in order.
  std::vector<std::string> messages() const;
  void clear() { errors_.clear(); }

 private:
  std::vector<ReportedError> errors_;
};

}  // namespace melo::testing
