/*
 * Runs pulseaudio, pactl and parec as child processes and judges by polling whether they are
 * ready. Spawn forks each one with its streams redirected, Run waits for a short command, and End
 * stops a long-running one. Start must come before StartRecording, because it sets dir_ and the
 * PULSE_ variables that parec inherits through environ. Stop ends the recorder, then the server,
 * then restores the environment. A pid of -1 means that no child is held, so a repeated stop does
 * nothing.
 */
#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace melo::testing {
namespace {

void SleepMs(int ms) {
  // The nanosecond field must stay below one second, so ms has to be under 1000.
  timespec pause{0, long(ms) * 1'000'000};
  nanosleep(&pause, nullptr);
}

// The program's file, found along PATH.
std::string Found(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    // With PATH "/usr/bin:/bin" and "parec", the first round tries "/usr/bin/parec" (end is 8),
    // the next starts at 9 and tries "/bin/parec".
    std::string candidate = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return program;
    start = end + 1;
  }
}

// Started with its output in files; it ends when the test program does,
// also when the test is killed, so that no server outlives its test.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  // The path and the argument array are made before the fork, because allocating memory in the
  // child could hang if another thread held the heap's lock. execve does no PATH search of its
  // own.
  std::string file = Found(argv[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork.
  int in = open("/dev/null", O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Errors are appended, so a second start in the same directory keeps the earlier log; output is
  // truncated, so a recording begins empty.
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
  // The death signal covers a parent that ends after this call; the getppid check catches one that
  // ended between the fork and here. Linux ties the signal to the thread that forked, so that
  // thread has to outlive the server.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the test already ended
  execve(file.c_str(), args.data(), environ);
  _exit(127);
}

// Runs a command to its end; its exit status (-1 when it did not run).
int Run(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  pid_t pid = Spawn(argv, out, err);
  if (pid < 0) return -1;
  int status = 0;
  // A child that failed to exec gives 127 here, not -1; one ended by a signal gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// SIGTERM, then (after five seconds) SIGKILL; waits for the end.
void End(pid_t* pid, int first_signal) {
  if (*pid < 0) return;
  kill(*pid, first_signal);
  int status;
  // 250 rounds of 20 ms make the five seconds.
  for (int waited = 0; waited < 250; ++waited) {
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    SleepMs(20);
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, &status, 0);
  *pid = -1;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

bool PulseServer::Start(const std::string& dir, std::string* why) {
  dir_ = dir;
  std::string socket = dir + "/native";
  {
    // The block closes the stream, so the line is written out before a client process reads the
    // file.
    std::ofstream client(dir + "/client.conf");
    client << "autospawn = no\n";
  }
  // Variables that were unset are listed apart from those with a value, because Stop must remove
  // the former rather than set them to something.
  auto set = [this](const char* name, const std::string& value) {
    if (const char* old = getenv(name))
      saved_env_.emplace_back(name, old);
    else
      unset_env_.push_back(name);
    setenv(name, value.c_str(), 1);
  };
  set("PULSE_RUNTIME_PATH", dir + "/run");
  set("PULSE_STATE_PATH", dir + "/state");
  set("PULSE_SERVER", "unix:" + socket);
  set("PULSE_CLIENTCONFIG", dir + "/client.conf");
  // -n skips the default startup script, so the two modules named here are what gets loaded. The
  // sink's name has to match the device that StartRecording gives parec, "melo_null.monitor".
  server_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "--use-pid-file=no",
                   "--log-target=stderr",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                   "--load=module-null-sink sink_name=melo_null rate=44100 channels=2"},
                  "/dev/null", dir + "/pulseaudio.log");
  if (server_ < 0) {
    *why = "pulseaudio could not be started (installed by scripts/setup.sh)";
    return false;
  }
  for (int tries = 0; tries < 500; ++tries) {
    if (Run({"pactl", "info"}, "/dev/null", "/dev/null") == 0) return true;
    int status;
    // The server ended by itself and has just been reaped. Its pid may be reused, so it is
    // forgotten before End could signal it.
    if (waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      break;
    }
    SleepMs(20);
  }
  *why = "the private pulseaudio did not answer: " + Log();
  return false;
}

bool PulseServer::StartRecording(const std::string& path, std::string* why) {
  recorder_ = Spawn({"parec", "--device=melo_null.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                     "--latency-msec=20", "--raw"},
                    path, dir_ + "/parec.log");
  if (recorder_ < 0) {
    *why = "parec could not be started";
    return false;
  }
  // Recording once the sink's monitor delivers (silence too): parec's
  // stream takes a while to start, and what plays meanwhile is not heard.
  for (int tries = 0; tries < 500; ++tries) {
    struct stat info;
    // One stereo frame is 4 bytes, so this waits for 44100 / 20 * 4 = 8820 bytes, 50 ms of sound.
    if (stat(path.c_str(), &info) == 0 && info.st_size >= kPulseRate / 20 * 4) return true;
    SleepMs(20);
  }
  *why = "parec did not start recording: " + Contents(dir_ + "/parec.log");
  return false;
}

void PulseServer::StopRecording() { End(&recorder_, SIGINT); }

void PulseServer::Stop() {
  StopRecording();
  End(&server_, SIGTERM);
  for (const auto& [name, value] : saved_env_) setenv(name.c_str(), value.c_str(), 1);
  for (const std::string& name : unset_env_) unsetenv(name.c_str());
  saved_env_.clear();
  unset_env_.clear();
}

std::string PulseServer::Log() const { return Contents(dir_ + "/pulseaudio.log"); }

std::vector<int16_t> ReadRawSamples(const std::string& path) {
  std::string bytes = Contents(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  // Low byte first, whatever the host's order: 0x34 0x12 gives 0x1234. The uint8_t casts stop a
  // negative char from spreading its sign bits; an odd last byte is dropped.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1]) << 8));
  return samples;
}

}  // namespace melo::testing
