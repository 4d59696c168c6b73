/*
 * Starts and watches the child processes of a JACK capture, loads the processor on request and
 * turns recorded frames into timing errors. A capture takes a machine-wide lock, then brings up
 * the server and after it the dump client, each polled until it is ready. The dump writes to a
 * file that callers read back as lines, and whose frames they pass with the due times to the
 * statistics. Stopping runs the other way round and gives the lock up last. A start that fails
 * leaves what it had begun in the members, for Stop or the destructor to clear.
 */
#include "bench/jack_capture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace melo::bench {

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500,000,000 ns, as the nanosecond field must stay below one second.
  // When a signal interrupts the sleep, the time left is written back into `pause` and the loop
  // sleeps only that.
  timespec pause{ms / 1000, long(ms % 1000) * 1'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Follows the open, so that both streams share one file offset and neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunQuietly(const std::vector<std::string>& arguments) {
  pid_t pid = Spawn(arguments, "/dev/null");
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CatchesSigint(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line holds a hexadecimal mask in which signal n has bit n - 1: SIGINT is 2, so a mask of
    // 2 means it is caught. A process that is gone has no such line and gives false.
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (SIGINT - 1)) & 1;
  }
  return false;
}

int StopProcess(pid_t& pid, int signal) {
  // A pid of -1 passed to kill would signal every process the user may signal.
  if (pid <= 0) return -1;
  int status = 0;
  auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  kill(pid, signal);
  if (!PollFor(5, ended)) {
    kill(pid, SIGTERM);
    if (!PollFor(5, ended)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  // The child is reaped and its number may be used again, so a second stop must find nothing to
  // signal.
  pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool JackCapture::Fail(const std::string& why) {
  error_ = why;
  return false;
}

bool JackCapture::Start(const std::string& name, bool real_time_server, int period,
                        const std::string& dump_client) {
  if (lock_fd_ < 0) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string lock_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/melodeck-jack.lock";
    // Close-on-exec matters: a child that inherited the descriptor would keep the lock held after
    // this process closed its own.
    lock_fd_ = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) return Fail("the JACK lock " + lock_path + " could not be opened");
    // Waits up to five minutes, as the tests do.
    bool locked = false;
    int tries = 0;
    for (; tries < 3000 && !locked; ++tries) {
      locked = flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
      if (!locked) SleepMs(100);
    }
    // A wait for another run is no part of the benchmark's own time.
    if (tries > 10) std::fprintf(stderr, "waited %.1f s for the JACK lock\n", tries / 10.0);
    if (!locked) {
      close(lock_fd_);
      lock_fd_ = -1;
      return Fail("another run held the JACK lock for five minutes");
    }
  }
  char pattern[] = "/tmp/melo-jack-capture-XXXXXX";
  if (!mkdtemp(pattern)) return Fail("no temporary directory");
  dir_ = pattern;
  dump_path_ = dir_ + "/dump.txt";
  dump_client_ = dump_client;
  // Set before the first spawn, because jackd and the JACK tools take the server name from the
  // environment they inherit.
  setenv("JACK_DEFAULT_SERVER", ("melo-" + name + "-" + std::to_string(getpid())).c_str(), 1);
  jackd_ = Spawn({"jackd", real_time_server ? "--realtime" : "--no-realtime", "-d", "dummy", "-r", "48000", "-p",
                  std::to_string(period)},
                 dir_ + "/jackd.txt");
  if (jackd_ <= 0) return Fail("jackd did not start");
  int status = 0;
  bool jackd_ended = false;
  auto answers = [&] {
    // Notices a jackd that died at once, which ends the poll early instead of after ten seconds.
    jackd_ended = waitpid(jackd_, &status, WNOHANG) == jackd_;
    return jackd_ended || RunQuietly({"jack_lsp"});
  };
  if (!PollFor(10, answers)) return Fail("jackd did not answer jack_lsp");
  if (jackd_ended) {
    jackd_ = -1;
    std::ifstream in(dir_ + "/jackd.txt");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("Too many servers") != std::string::npos)
      return Fail("jackd did not start: every JACK server slot is taken");
    return Fail("jackd did not start");
  }
  dump_ = Spawn({"jack_midi_dump", "-a", dump_client_}, dump_path_);
  if (dump_ <= 0) return Fail("jack_midi_dump did not start");
  if (!PollFor(10, [&] { return CatchesSigint(dump_); })) return Fail("jack_midi_dump did not become ready");
  return true;
}

bool JackCapture::ConnectToDump(const std::string& from) {
  const std::string to = dump_client_ + ":input";
  if (!PollFor(10, [&] { return RunQuietly({"jack_connect", from, to}); }))
    return Fail(from + " could not be connected to jack_midi_dump");
  return true;
}

bool JackCapture::Stop() {
  StopProcess(dump_, SIGINT);
  // Read before StopProcess, which resets the pid.
  const bool started = jackd_ > 0;
  const int status = StopProcess(jackd_, SIGTERM);
  if (!dir_.empty()) {
    std::remove(dump_path_.c_str());
    std::remove((dir_ + "/jackd.txt").c_str());
    rmdir(dir_.c_str());
    dir_.clear();
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);  // and with it the lock
    lock_fd_ = -1;
  }
  return !started || status == 0;
}

BusyCores::BusyCores(bool on) {
  if (!on) return;
  for (int i = 0; i < UsableCores(); ++i)
    threads_.emplace_back([this] {
      // Volatile keeps the compiler from dropping the counting.
      volatile unsigned long long x = 0;
      while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
    });
}

// May run twice, by hand and from the destructor: the joined threads are cleared, so the second
// call has none to join.
void BusyCores::Stop() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return int(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&cores));
}

TimingErrors MeasureTimingErrors(const std::vector<double>& due_s, const std::vector<double>& frames) {
  TimingErrors e;
  const size_t n = std::min(due_s.size(), frames.size());
  e.notes = n;
  if (n < 2) return e;
  double mt = 0, mf = 0;
  for (size_t i = 0; i < n; ++i) mt += due_s[i], mf += frames[i];
  mt /= double(n);
  mf /= double(n);
  double stf = 0, stt = 0;
  for (size_t i = 0; i < n; ++i) {
    // Due times 0, 1, 2 s with frames 100, 48100, 96100 give stf 96000 and stt 2, so a rate of
    // 48000 and offsets of 100.
    stf += (due_s[i] - mt) * (frames[i] - mf);
    stt += (due_s[i] - mt) * (due_s[i] - mt);
  }
  if (stt <= 0 || stf <= 0) return e;  // all due at once, or frames running backwards
  const double rate = stf / stt;
  std::vector<double> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = frames[i] - rate * due_s[i];
  std::vector<double> sorted = offsets;
  std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
  // For an even count this is the upper of the two middle values.
  const double latency = sorted[n / 2];
  std::vector<double> errors(n);
  for (size_t i = 0; i < n; ++i) errors[i] = std::fabs(offsets[i] - latency) / rate * 1e6;
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double x : errors) sum += x;
  e.mean_us = sum / double(n);
  // Nearest rank: 150 notes give 148.5, rounded up to 149, so index 148. Below 100 notes it equals
  // the maximum.
  e.p99_us = errors[size_t(std::ceil(0.99 * double(n))) - 1];
  e.max_us = errors.back();
  e.rate = rate;
  return e;
}

}  // namespace melo::bench
