// Bytes the ncurses back end sends to the terminal for one present: when one
// cell changed and when every cell changed. The terminal is a pipe made large
// enough to hold any present, read after each one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cursesterm.h"
#include "ui/screen.h"

namespace melo {
namespace {

struct PipeTerminal {
  int saved_out = -1, saved_in = -1;
  int read_end = -1;
};

// Points standard output at a pipe and standard input at /dev/null, and
// opens the screen on them as an 80 x 25 xterm. False when any step fails.
bool OpenOnPipe(PipeTerminal& t) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  int null_in = open("/dev/null", O_RDONLY);
  std::fflush(stdout);
  t.saved_out = dup(STDOUT_FILENO);
  t.saved_in = dup(STDIN_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  if (null_in >= 0) dup2(null_in, STDIN_FILENO);
  close(fds[1]);
  if (null_in >= 0) close(null_in);
  t.read_end = fds[0];
  // A pipe has no size: ncurses takes it from the environment.
  setenv("TERM", "xterm-256color", 1);
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  SetCursesMouse(false);
  return InitialiseScreen(&CursesTerminal(), 25) != nullptr;
}

long Drain(const PipeTerminal& t) {
  std::fflush(stdout);
  char buffer[65536];
  long total = 0;
  ssize_t n;
  while ((n = read(t.read_end, buffer, sizeof buffer)) > 0) total += n;
  return total;
}

void Close(PipeTerminal& t) {
  ShutdownScreen();
  std::fflush(stdout);
  if (t.saved_out >= 0) dup2(t.saved_out, STDOUT_FILENO), close(t.saved_out);
  if (t.saved_in >= 0) dup2(t.saved_in, STDIN_FILENO), close(t.saved_in);
  if (t.read_end >= 0) close(t.read_end);
}

// Fills the background with text in colours that vary from cell to cell;
// `shift` changes every character and attribute.
void FillScreen(int shift) {
  Window* w = BackgroundWindow();
  for (int r = 0; r <= w->last_row; ++r)
    for (int c = 0; c <= w->last_col; ++c)
      w->rows[r][c] = {static_cast<uint8_t>('A' + (r + c + shift) % 26),
                       MakeAttribute((r + c + shift) % 16, (c / 8 + shift) % 8)};
}

void BM_PresentOneChangedCell(benchmark::State& state) {
  PipeTerminal t;
  if (!OpenOnPipe(t)) {
    Close(t);
    state.SkipWithError("the screen did not open on the pipe");
    return;
  }
  FillScreen(0);
  RefreshScreen();
  long first = Drain(t);
  long bytes = 0;
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    BackgroundWindow()->rows[12][40].ch = flip ? '*' : '#';
    RefreshScreen();
    bytes += Drain(t);
  }
  Close(t);
  state.counters["first_present_bytes"] = static_cast<double>(first);
  state.counters["bytes_per_present"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PresentOneChangedCell);

void BM_PresentWholeScreenChanged(benchmark::State& state) {
  PipeTerminal t;
  if (!OpenOnPipe(t)) {
    Close(t);
    state.SkipWithError("the screen did not open on the pipe");
    return;
  }
  FillScreen(0);
  RefreshScreen();
  Drain(t);
  long bytes = 0;
  int shift = 0;
  for (auto _ : state) {
    FillScreen(++shift);
    RefreshScreen();
    bytes += Drain(t);
  }
  Close(t);
  state.counters["bytes_per_present"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PresentWholeScreenChanged);

}  // namespace
}  // namespace melo
