// Records what the song model tells the MIDI interface and which redraws
// it requests. Install one per test; the destructor uninstalls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace melo::testing {

class DriverRecorder {
 public:
  DriverRecorder();
  ~DriverRecorder();
  // One line per call: "meter 4 24", "tempo 120", "ratio 64", "timebase 96",
  // "offset 108000", "send 0 144 60 100", "sysx 3".
  const std::vector<std::string>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::vector<std::string> calls_;
};

class RedrawRecorder {
 public:
  RedrawRecorder();
  ~RedrawRecorder();
  // The bits of every request, or-ed together.
  uint16_t bits() const { return bits_; }
  void clear() { bits_ = 0; }

 private:
  uint16_t bits_ = 0;
};

}  // namespace melo::testing
