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
  // "offset 108000", "send 0 144 60 100", "sysx 3". The interrupt holds are
  // not among them.
  const std::vector<std::string>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

  // The play parameters of every track are watched against the interrupt
  // holds: each change made while the interrupt was not held, since the
  // recorder was made ("track 4 key+ 0 -> 5").
  std::vector<std::string> unheld_changes() const;
  int holds() const { return holds_; }  // outermost holds taken
  int hold_depth() const { return depth_; }

  struct Parameters {
    uint8_t flags;
    int8_t key_plus, vel_plus, forced_channel, patch;
    uint16_t loop_count;
    int16_t time_offset;
    uint8_t port;
  };

 private:
  friend struct RecorderLink;
  std::vector<std::string> calls_;
  std::vector<Parameters> released_;  // as the last release (or the start) left them
  std::vector<std::string> unheld_;
  int holds_ = 0;
  int depth_ = 0;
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
