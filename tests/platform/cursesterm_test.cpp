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
#include <thread>
#include <vector>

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

// A wait for input without a timeout still ends at a resize or a
// termination signal, also when the signal came just before the wait or
// reached another thread (the card's, a back end's), where it interrupts
// nothing: the handlers wake the wait through its pipe.
TEST(CursesTerminalDeathTest, ASignalBeforeTheWaitOrOnAnotherThreadEndsAWaitWithoutTimeout) {
  EXPECT_EXIT(
      {
        InstallTerminationHandlers();
        PseudoTerminal pty(25, 80);
        if (!pty.ok()) EndProcess(10);
        const TerminalDriver& driver = CursesTerminal();
        if (!driver.open(25, 80)) EndProcess(11);
        // Long enough to tell a wake from the timeout on a loaded machine.
        constexpr int kLongWaitMs = 20000;
        const auto quick = [](auto start) {
          return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLongWaitMs / 2);
        };
        const auto on_other_thread = [](int signal_number) {
          return std::thread([signal_number] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            raise(signal_number);  // to this thread alone
          });
        };
        auto start = std::chrono::steady_clock::now();
        raise(SIGWINCH);
        if (driver.poll(kLongWaitMs).kind != InputKind::kResize || !quick(start)) EndProcess(12);
        start = std::chrono::steady_clock::now();
        std::thread resizer = on_other_thread(SIGWINCH);
        const InputKind resized = driver.poll(kLongWaitMs).kind;
        resizer.join();
        if (resized != InputKind::kResize || !quick(start)) EndProcess(13);
        start = std::chrono::steady_clock::now();
        std::thread terminator = on_other_thread(SIGTERM);
        const InputKind terminated = driver.poll(kLongWaitMs).kind;
        terminator.join();
        if (terminated != InputKind::kNone || !quick(start)) EndProcess(14);
        if (PendingTerminationSignal() != SIGTERM) EndProcess(15);
        driver.close();
        EndProcess(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// The curses terminal writing into a pipe, as an 80 x 25 xterm: what it
// sends for each update is read back and counted. Its keyboard is a pipe
// that stays open and silent.
class PipeScreen {
 public:
  PipeScreen() {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
    std::fflush(stdout);
    saved_out_ = dup(STDOUT_FILENO);
    saved_in_ = dup(STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(out[1]);
    close(in[0]);
    read_end_ = out[0];
    keyboard_ = in[1];
    for (const char* name : {"TERM", "LINES", "COLUMNS", "LANG", "LC_ALL", "LC_CTYPE"}) {
      const char* value = std::getenv(name);
      saved_env_.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("TERM", "xterm", 1);
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    SetCursesMouse(false);
    open_ = CursesTerminal().open(25, 80);
    cells_.assign(25 * 80, Cell{' ', 7});
  }
  ~PipeScreen() {
    if (open_) CursesTerminal().close();
    std::fflush(stdout);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_in_, STDIN_FILENO);
    close(saved_out_);
    close(saved_in_);
    close(read_end_);
    close(keyboard_);
    for (const auto& v : saved_env_) {
      if (v.set) {
        setenv(v.name, v.value.c_str(), 1);
      } else {
        unsetenv(v.name);
      }
    }
    SetCursesMouse(true);
  }
  bool ok() const { return open_; }
  Cell& at(int row, int col) { return cells_[static_cast<size_t>(row) * 80 + col]; }
  // Presents the cells; the bytes the terminal received for it.
  std::string Present() {
    CursesTerminal().present(cells_.data(), 25, 80);
    return Sent();
  }
  std::string Sent() {
    std::fflush(stdout);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(read_end_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
  }
  std::string Close() {
    CursesTerminal().close();
    open_ = false;
    return Sent();
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  int saved_out_ = -1, saved_in_ = -1, read_end_ = -1, keyboard_ = -1;
  bool open_ = false;
  std::vector<Cell> cells_;
  std::vector<Saved> saved_env_;
};

// A screen of text in colours that change from cell to cell.
void FillWithText(PipeScreen& screen) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      screen.at(r, c) = {static_cast<uint8_t>('A' + (r + c) % 26), MakeAttribute((r + c) % 16, (c / 8) % 8)};
}

// xterm's attribute reset, as its terminfo entry has it.
const std::string kReset = "\x1b(B\x1b[m";

TEST(CursesTerminal, AChangedCellSendsOnlyItselfAndNoResetAfterIt) {
  PipeScreen screen;
  ASSERT_TRUE(screen.ok());
  CursesTerminal().set_cursor(0, 0, false, false);
  FillWithText(screen);
  const std::string full = screen.Present();
  EXPECT_GT(full.size(), 2000u);

  // The same attributes as the cell had: the move and the character.
  screen.at(12, 40).ch = '*';
  const std::string one = screen.Present();
  EXPECT_LT(one.size(), 32u) << one;
  EXPECT_NE(one.find('*'), std::string::npos);
  EXPECT_EQ(one.find(kReset), std::string::npos) << "an update ends in the attributes it wrote";

  // Another cell in other colours: the colours once, still no reset.
  screen.at(3, 5) = {'#', MakeAttribute(14, 1)};
  const std::string coloured = screen.Present();
  EXPECT_LT(coloured.size(), 32u) << coloured;
  EXPECT_EQ(coloured.find(kReset), std::string::npos);

  // Nothing changed: nothing sent.
  EXPECT_EQ(screen.Present(), "");
}

TEST(CursesTerminal, BlanksWhoseForegroundAloneChangedAreNotWrittenAgain) {
  PipeScreen screen;
  ASSERT_TRUE(screen.ok());
  CursesTerminal().set_cursor(0, 0, false, false);
  for (int c = 0; c < 80; ++c) screen.at(5, c) = {' ', MakeAttribute(7, 1)};
  screen.Present();
  for (int c = 0; c < 80; ++c) screen.at(5, c) = {' ', MakeAttribute(15, 1, true)};
  EXPECT_EQ(screen.Present(), "");
  // A new background is seen.
  screen.at(5, 10) = {' ', MakeAttribute(15, 2)};
  EXPECT_NE(screen.Present(), "");
}

// The shell's terminal comes back as it was: attributes reset, the cursor
// shown, the screen of the shell restored.
TEST(CursesTerminal, ClosingGivesTheTerminalBackInItsNormalAttributes) {
  PipeScreen screen;
  ASSERT_TRUE(screen.ok());
  CursesTerminal().set_cursor(0, 0, false, false);
  FillWithText(screen);
  screen.Present();
  const std::string closing = screen.Close();
  const size_t reset = closing.find(kReset);
  EXPECT_NE(reset, std::string::npos) << closing;
  EXPECT_NE(closing.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
  EXPECT_NE(closing.find("\x1b[?1049l"), std::string::npos) << "the shell's screen comes back";
}

// After a shell escape or a resize the whole screen is written afresh.
TEST(CursesTerminal, AnInvalidatedScreenIsClearedAndWrittenWhole) {
  PipeScreen screen;
  ASSERT_TRUE(screen.ok());
  CursesTerminal().set_cursor(0, 0, false, false);
  FillWithText(screen);
  screen.Present();
  CursesTerminal().invalidate();
  const std::string again = screen.Present();
  EXPECT_NE(again.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_GT(again.size(), 2000u);
}

}  // namespace
}  // namespace melo
