// A private PulseAudio server with one null sink, for the tests and the
// benchmark that listen to the built-in synthesizer: its own runtime
// directory and socket, no cookie, no autospawn. Starting it points this
// process's PulseAudio clients at it (PULSE_SERVER, PULSE_CLIENTCONFIG);
// parec records what reaches the sink from the sink's monitor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace melo::testing {

constexpr int kPulseRate = 44100;

class PulseServer {
 public:
  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() { Stop(); }

  // Starts pulseaudio in `dir` and waits (up to ten seconds) until it
  // answers. False with *why when it does not.
  bool Start(const std::string& dir, std::string* why);
  // parec from the null sink's monitor into `path` as raw 16-bit stereo at
  // 44.1 kHz; waits until its stream exists.
  bool StartRecording(const std::string& path, std::string* why);
  // Ends parec; its file is then complete.
  void StopRecording();
  // Ends the recording and the server, and puts the environment back.
  void Stop();
  // pulseaudio's own log, for a failure's message.
  std::string Log() const;

 private:
  std::string dir_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  std::vector<std::string> unset_env_;
};

// A raw recording: interleaved left and right samples.
std::vector<int16_t> ReadRawSamples(const std::string& path);

}  // namespace melo::testing
