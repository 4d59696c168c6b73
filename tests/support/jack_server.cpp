#include "support/jack_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace melo::testing {
namespace {

void SleepMs(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
}

// Polls about every 20 ms for at most `seconds`; true once `test` holds.
template <class Test>
bool PollFor(int seconds, Test test) {
  for (int tries = 0; tries < seconds * 50; ++tries) {
    if (test()) return true;
    SleepMs(20);
  }
  return test();
}

// A program found on PATH with `extra` ("NAME=value") added to this
// process's environment, its standard output and error into `output`.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output,
            const std::vector<std::string>& extra = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// jack_lsp reaches the server (and starts none of its own).
bool ServerAnswers() {
  const pid_t pid = Spawn({"jack_lsp"}, "/dev/null", {"JACK_NO_START_SERVER=1"});
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PrivateJackServer::~PrivateJackServer() {
  if (jackd_ > 0 || lock_fd_ >= 0) Stop();
}

::testing::AssertionResult PrivateJackServer::Start(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  lock_fd_ = open((dir + "/melodeck-jack.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd_ < 0) return ::testing::AssertionFailure() << "the JACK lock file cannot be opened";
  if (!PollFor(300, [&] { return flock(lock_fd_, LOCK_EX | LOCK_NB) == 0; }))
    return ::testing::AssertionFailure() << "another test held the JACK lock for five minutes";

  const char* old = std::getenv("JACK_DEFAULT_SERVER");
  had_server_ = old != nullptr;
  if (old) old_server_ = old;
  setenv("JACK_DEFAULT_SERVER", ("melo-" + name + "-" + std::to_string(getpid())).c_str(), 1);
  char log[] = "/tmp/melo-jackd-XXXXXX";
  const int fd = mkstemp(log);
  if (fd >= 0) close(fd);
  log_path_ = log;
  jackd_ = Spawn({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, log_path_);
  if (jackd_ <= 0) return ::testing::AssertionFailure() << "jackd cannot be started";
  bool ended = false;
  int status = 0;
  const bool answered = PollFor(10, [&] {
    ended = waitpid(jackd_, &status, WNOHANG) == jackd_;
    return ended || ServerAnswers();
  });
  if (ended) {
    jackd_ = -1;
    const std::string said = FileText(log_path_);
    if (said.find("Too many servers") != std::string::npos)
      return ::testing::AssertionFailure()
             << "jackd did not start: every JACK server slot is taken (servers killed earlier never gave theirs back)";
    return ::testing::AssertionFailure() << "jackd did not start: " << said;
  }
  if (!answered) return ::testing::AssertionFailure() << "jackd did not answer jack_lsp";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateJackServer::Stop() {
  int status = 0;
  bool clean = true;
  if (jackd_ > 0) {
    kill(jackd_, SIGTERM);
    if (!PollFor(5, [&] { return waitpid(jackd_, &status, WNOHANG) == jackd_; })) {
      kill(jackd_, SIGKILL);
      waitpid(jackd_, &status, 0);
    }
    clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    jackd_ = -1;
  }
  const std::string said = clean || log_path_.empty() ? "" : FileText(log_path_);
  if (!log_path_.empty()) std::remove(log_path_.c_str());
  log_path_.clear();
  if (lock_fd_ >= 0) close(lock_fd_);  // gives the lock back
  lock_fd_ = -1;
  if (had_server_)
    setenv("JACK_DEFAULT_SERVER", old_server_.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
  had_server_ = false;
  if (!clean) return ::testing::AssertionFailure() << "jackd did not end cleanly (status " << status << "): " << said;
  return ::testing::AssertionSuccess();
}

}  // namespace melo::testing
