/*
 * Forks and executes a program, then serves its pipes from one poll loop until both outputs close.
 * The argument and environment arrays are built before the fork, and the child just wires up its
 * streams and calls execve. Serving input and output together keeps the two processes from
 * blocking each other on full pipes. The child is reaped last, for its exit code or signal.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace melo::testing {

std::string MelodeckBinary() {
  const char* bin = std::getenv("MELODECK_BIN");
  if (!bin || !*bin) throw std::runtime_error("MELODECK_BIN is not set");
  return bin;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd,
                         const std::optional<std::string>& input) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  if (input && pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" is part of the comparison, so whole names must match: "PATH=x" replaces "PATH=y" but
    // not "PATHS=y".
    for (const auto& add : env)
      if (entry.substr(0, entry.find('=') + 1) == add.substr(0, add.find('=') + 1)) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& add : env) environment.push_back(add);

  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must not change from here on.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (input) {
      dup2(in_pipe[0], 0);
      close(in_pipe[0]);
      // If the child kept the write end of its own input, it would never see the end of that
      // input.
      close(in_pipe[1]);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // The directory changes before execve, so a relative program path is resolved from cwd. Exit
    // code 126 means that chdir failed, 127 that execve did.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // With a write end still open here, the reads below would never report the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);

  // The input is written as the program takes it, while its output is read;
  // a program that ends without reading it all must not end the test.
  struct sigaction ignore_pipe = {}, old_pipe = {};
  ignore_pipe.sa_handler = SIG_IGN;
  size_t written = 0;
  if (input) {
    close(in_pipe[0]);
    // Done after the fork, because an ignored signal stays ignored across execve and the program
    // would inherit that.
    sigaction(SIGPIPE, &ignore_pipe, &old_pipe);
    // A blocking write would wait until the pipe had taken all the rest, while nobody read the
    // program's output.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    if (input->empty()) {
      close(in_pipe[1]);
      in_pipe[1] = -1;
    }
  }

  ProgramResult result;
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // The loop ends when both outputs are closed, not when the program exits; a grandchild that
  // keeps one open prolongs it.
  while (open_count > 0) {
    if (poll(fds, 3, -1) < 0) break;
    // POLLERR means that the reader is gone; the write then fails and the pipe is closed. poll
    // skips an entry whose fd is -1.
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(fds[2].fd, input->data() + written, input->size() - written);
      if (n > 0) written += size_t(n);
      if (n < 0 || written == input->size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  if (input) sigaction(SIGPIPE, &old_pipe, nullptr);
  int status = 0;
  waitpid(pid, &status, 0);
  // One of the two applies; the other field keeps its default, -1 or 0.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace melo::testing
