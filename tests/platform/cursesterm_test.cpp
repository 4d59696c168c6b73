#include "platform/cursesterm.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace melo {
namespace {

// The curses terminal on a pseudo-terminal: while it lives, standard input
// and output are the terminal's side, and the test holds the other side.
class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int cols) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(slave_, TIOCSWINSZ, &size);
    std::fflush(stdout);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    const char* term = std::getenv("TERM");
    saved_term_ = term ? term : "";
    had_term_ = term != nullptr;
    setenv("TERM", "xterm", 1);
  }
  ~PseudoTerminal() {
    std::fflush(stdout);
    if (saved_in_ >= 0) dup2(saved_in_, STDIN_FILENO), close(saved_in_);
    if (saved_out_ >= 0) dup2(saved_out_, STDOUT_FILENO), close(saved_out_);
    if (slave_ >= 0) close(slave_);
    CloseMaster();
    if (had_term_) {
      setenv("TERM", saved_term_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  bool ok() const { return slave_ >= 0 && saved_out_ >= 0; }
  // The terminal goes away, as when ssh drops or tmux is killed.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  int saved_in_ = -1, saved_out_ = -1;
  std::string saved_term_;
  bool had_term_ = false;
};

// A terminal that has gone answers end of input at once, forever: the
// driver takes it for the hang-up it is (the program then ends as on
// SIGHUP) and a poll still takes its time, so no wait spins on it.
TEST(CursesTerminalDeathTest, AGoneTerminalIsAHangUpAndAPollStillWaits) {
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        PseudoTerminal pty(25, 80);
        if (!pty.ok()) EndProcess(10);
        const TerminalDriver& driver = CursesTerminal();
        if (!driver.open(25, 80)) EndProcess(11);
        if (driver.poll(0).kind != InputKind::kNone || PendingTerminationSignal() != 0) EndProcess(12);
        pty.CloseMaster();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
          if (driver.poll(100).kind != InputKind::kNone) EndProcess(13);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        driver.close();
        if (PendingTerminationSignal() != SIGHUP) EndProcess(14);
        EndProcess(waited >= std::chrono::milliseconds(250) ? 7 : 15);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace melo
