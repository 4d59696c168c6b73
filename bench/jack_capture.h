// Shared by the JACK timing benchmarks: a private jackd (dummy driver,
// 48 kHz) under its own server name, one jack_midi_dump client recording
// the frame of every event, polling with a time limit, a clean stop, busy
// loops on every usable core, and the timing-error statistics of note-ons.
//
// The stop is careful: jack_midi_dump closes its client on SIGINT, and it
// installs its handler only once its client is active, so the capture waits
// for the handler before it goes on. Killed otherwise, a client leaves the
// server writing to a dead socket, and a jackd that dies of SIGPIPE at its
// own stop never gives back its slot in the small table of servers a user
// may run; then no server starts any more. So the dump gets SIGINT, jackd
// gets SIGTERM after it, and Stop reports whether jackd ended with status 0.
// One private server at a time on the machine: the capture holds the lock
// the end-to-end tests take (tests/e2e/jacklib.sh) from Start to Stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace melo::bench {

void SleepMs(int ms);

// Polls every `step_ms` (20 unless told) for at most `seconds`; true once
// `test` holds.
template <class Test>
bool PollFor(int seconds, Test test, int step_ms = 20) {
  for (int tries = 0; tries < seconds * 1000 / step_ms; ++tries) {
    if (test()) return true;
    SleepMs(step_ms);
  }
  return test();
}

// Starts a program (found on PATH) with standard output and error in
// `output`; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output);
// Runs a program to its end, its output discarded; true on exit status 0.
bool RunQuietly(const std::vector<std::string>& arguments);
// The process has a handler for SIGINT in place.
bool CatchesSigint(pid_t pid);
// Sends `signal`, waits 5 s at most, then SIGTERM, then SIGKILL. Returns
// the exit status (128 + the signal when a signal ended it; -1 when there
// was no process). Sets `pid` to -1.
int StopProcess(pid_t& pid, int signal);

std::vector<std::string> Lines(const std::string& path);

// A private jackd and one jack_midi_dump -a client on it. Start sets
// JACK_DEFAULT_SERVER for the clients this process opens afterwards.
class JackCapture {
 public:
  JackCapture() = default;
  JackCapture(const JackCapture&) = delete;
  JackCapture& operator=(const JackCapture&) = delete;
  ~JackCapture() { Stop(); }

  // jackd under the server name "melo-NAME-PID", with real-time scheduling
  // or without (as the tests run it), PERIOD frames a cycle, answering
  // jack_lsp; then the dump client `dump_client`, ready to be stopped.
  // False with `error()` set when something did not come up.
  bool Start(const std::string& name, bool real_time_server, int period, const std::string& dump_client);
  // Connects a port to the dump's input, polling until both ends exist.
  bool ConnectToDump(const std::string& from);
  // The dump (SIGINT), then jackd (SIGTERM), then the files. True when
  // jackd ended with status 0 (or was never started).
  bool Stop();

  const std::string& dump_path() const { return dump_path_; }
  std::vector<std::string> DumpLines() const { return Lines(dump_path_); }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& why);

  pid_t jackd_ = -1, dump_ = -1;
  int lock_fd_ = -1;
  std::string dir_, dump_path_, dump_client_, error_;
};

// Busy loops on every core this process may run on (taskset narrows
// them), from construction to Stop or destruction; none when `on` is false.
class BusyCores {
 public:
  explicit BusyCores(bool on);
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  ~BusyCores() { Stop(); }
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The cores this process may run on.
int UsableCores();

struct TimingErrors {
  double mean_us = 0, p99_us = 0, max_us = 0;
  double rate = 0;  // frames a second, as fitted
  size_t notes = 0;
};

// Frames against due times (seconds from any start): the rate by least
// squares, the latency as the median of what is left, and each note's
// error as its distance from that, in microseconds.
TimingErrors MeasureTimingErrors(const std::vector<double>& due_s, const std::vector<double>& frames);

}  // namespace melo::bench
