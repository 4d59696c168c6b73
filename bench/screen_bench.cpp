// Bytes the ncurses back end sends to the terminal for one present: when one
// cell changed, when every cell changed, and for Down in the Track view (the
// current row's highlight and markers move to the next row). The terminal is
// a pipe made large enough to hold any present, read after each one; its
// keyboard is a pipe that stays open and silent.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cursesterm.h"
#include "song/heapmem.h"
#include "song/tracks.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "views/trackview.h"

namespace melo {
namespace {

struct PipeTerminal {
  int saved_out = -1, saved_in = -1;
  int read_end = -1;
  int keyboard = -1;  // the write end of standard input, kept open
};

// Points standard output at a pipe and standard input at another, and
// opens the screen on them as an 80 x 25 xterm. False when any step fails.
bool OpenOnPipe(PipeTerminal& t) {
  int fds[2], keys[2];
  if (pipe(fds) != 0) return false;
  if (pipe(keys) != 0) return false;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::fflush(stdout);
  t.saved_out = dup(STDOUT_FILENO);
  t.saved_in = dup(STDIN_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  dup2(keys[0], STDIN_FILENO);
  close(fds[1]);
  close(keys[0]);
  t.keyboard = keys[1];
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
  if (t.keyboard >= 0) close(t.keyboard);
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

// The keys the Track view reads: one key, then one it hands back.
int g_view_key = 0;
bool g_view_key_taken = false;
bool ViewKeyAvailable() { return true; }
int ViewReadKey() {
  if (g_view_key_taken) return kKeyF1 + 9;  // F10 goes to the main loop
  g_view_key_taken = true;
  return g_view_key;
}

void PressInTrackView(int key) {
  g_view_key = key;
  g_view_key_taken = false;
  TrackViewRoutines().run();
}

void BM_TrackViewDown(benchmark::State& state) {
  PipeTerminal t;
  HeapSetDosMemory(4096);
  if (!HeapCreate(16, kNoMaximum, 0) || !OpenOnPipe(t)) {
    Close(t);
    state.SkipWithError("the screen did not open on the pipe");
    return;
  }
  InitTrackTable();
  // The view where the main screen has it, with a few named tracks.
  Window* window = OpenWindow(17, 78, 2, 1);
  TrackViewPosition() = {0, 0, 1};
  g_song.current_track = 0;
  if (!window || !TrackViewRoutines().open(window)) {
    Close(t);
    state.SkipWithError("the Track view did not open");
    return;
  }
  SetKeyAvailableHook(ViewKeyAvailable);
  SetReadKeyHook(ViewReadKey);
  HideCursor();  // as the main screen has it in the Track view
  RefreshScreen();
  Drain(t);
  long bytes = 0;
  bool down = true;
  for (auto _ : state) {
    PressInTrackView(down ? kKeyDown : kKeyUp);
    down = !down;
    bytes += Drain(t);
  }
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  TrackViewRoutines().leave();
  CloseWindow(window);
  Close(t);
  ClearTrackTable();
  state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrackViewDown);

}  // namespace
}  // namespace melo
