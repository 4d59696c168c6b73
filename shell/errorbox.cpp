#include "shell/errorbox.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "shell/errors.h"
#include "shell/exitsteps.h"
#include "song/errors.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

static_assert(kErrorWindowCols == kErrorLineChars, "every line the errors may hold fits in the box");

constexpr char kPrompt[] = "< Press a key or mouse button to continue >";
constexpr uint32_t kTicksBetweenBeeps = 2;  // the beep's two tones, one tick each
constexpr int kConsolePollMs = 100;

Window* g_window = nullptr;
void (*g_console_key_wait)() = nullptr;

// The window may have gone with the screen (the exit screen closes every
// window): only a window still on the open list is used.
bool WindowIsOpen(const Window* window) {
  if (!window || !ScreenDriver()) return false;
  for (const Window* w = FrontWindow(); w; w = w->next)
    if (w == window) return true;
  return false;
}

Window* OpenErrorWindow() {
  int top = (ScreenRows() - kErrorWindowRows) / 2;
  int left = (ScreenCols() - kErrorWindowCols) / 2;
  Window* window = OpenWindow(kErrorWindowRows, kErrorWindowCols, top < 0 ? 0 : top, left < 0 ? 0 : left);
  if (!window) return nullptr;
  window->flags = static_cast<uint8_t>(window->flags | kWindowHidden | kWindowLeaveCursor);
  window->flags = static_cast<uint8_t>(window->flags & ~kWindowScroll);
  return window;
}

// Windows opened after the error window would be composed over it; a fresh
// window is the front one. When memory is short the kept one serves.
Window* FrontErrorWindow() {
  if (FrontWindow() == g_window) return g_window;
  if (Window* fresh = OpenErrorWindow()) {
    CloseWindow(g_window);
    g_window = fresh;
  }
  return g_window;
}

void PrintCentred(Window* window, int row, const char* text) {
  int length = static_cast<int>(std::strlen(text));
  int col = length >= kErrorWindowCols ? 0 : (kErrorWindowCols - length) / 2;
  PrintAt(window, row, col, "%s", text);
}

void ShowOnConsole(const char* title, const char* line1, const char* line2) {
  std::string text = std::string(title) + "\n" + line1 + "\n" + line2 + "\n";
  ConsoleWrite(text.c_str());
  ConsoleBell();
}

void Present(const char* title, const char* line1, const char* line2, int beeps) {
  ShowErrorBox(title, line1, line2, beeps);
}

const ErrorPresenter kErrorBoxPresenter = {Present};

// A terminal whose other side has closed answers EIO (a pipe or a file is
// no terminal: ENOTTY).
void NoteHangUp(int error) {
  if (error == EIO) RequestTermination(SIGHUP);
}

void WaitOnTerminal() {
  if (!isatty(STDIN_FILENO)) return NoteHangUp(errno);
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return NoteHangUp(errno);
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return NoteHangUp(errno);
  // Short waits, so that SIGTERM or SIGHUP still end the program.
  while (!PendingTerminationSignal()) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, kConsolePollMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    unsigned char key;
    const ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n < 0 && errno == EINTR) continue;
    // A terminal whose input ends or fails has hung up: the program ends as
    // on SIGHUP at its next check.
    if (n <= 0 || (input.revents & (POLLHUP | POLLERR))) RequestTermination(SIGHUP);
    break;
  }
  // The rest of a key's escape sequence is not for whoever reads next.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace

bool CreateErrorWindow() {
  if (WindowIsOpen(g_window)) return true;
  g_window = ScreenDriver() ? OpenErrorWindow() : nullptr;
  return g_window != nullptr;
}

void CreateErrorWindowOrExit() {
  if (CreateErrorWindow()) return;
  // The exit steps give the terminal back first, so that the words stay.
  RunExitSteps();
  ConsoleWrite("FATAL ERROR!\nOut of window memory\n");
  EndProcess(1);
}

void DestroyErrorWindow() {
  if (WindowIsOpen(g_window)) {
    CloseWindow(g_window);
    RefreshScreen();
  }
  g_window = nullptr;
}

bool ErrorWindowExists() { return WindowIsOpen(g_window); }

void ShowErrorBox(const char* title, const char* line1, const char* line2, int beeps) {
  if (!title) title = "";
  if (!line1) line1 = "";
  if (!line2) line2 = "";
  if (!WindowIsOpen(g_window)) {
    g_window = nullptr;
    ShowOnConsole(title, line1, line2);
    return;
  }
  Window* window = FrontErrorWindow();
  const RoleColours& colours = Colours(kErrorColours);
  SetWindowColours(window, colours.foreground, colours.background);
  ClearWindow(window);
  PrintCentred(window, 1, title);
  PrintCentred(window, 2, line1);
  PrintCentred(window, 3, line2);
  PrintCentred(window, 5, kPrompt);
  window->flags = static_cast<uint8_t>(window->flags & ~kWindowHidden);
  // A field's cursor behind the box would say typing goes there.
  HideCursor();
  ShowWindow(window);
  for (int i = 0; i < beeps; ++i) {
    if (i > 0) Delay(kTicksBetweenBeeps);
    Beep();
  }
  PushEventMask(kEventKey | kEventPress1 | kEventPress2);
  WaitForEvent();
  PopEventMask();
  window->flags = static_cast<uint8_t>(window->flags | kWindowHidden);
  RefreshScreen();
  ShowCursor();
}

void InstallErrorBox() { SetErrorPresenter(&kErrorBoxPresenter); }

void WaitForConsoleKey() {
  if (g_console_key_wait)
    g_console_key_wait();
  else
    WaitOnTerminal();
}

void SetConsoleKeyWait(void (*wait)()) { g_console_key_wait = wait; }

}  // namespace melo
