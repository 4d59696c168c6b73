// A small program for the end-to-end test of the Shell command: the real
// terminal screen, the work file name from the command line, the Shell
// command, then "BACK IN MELODECK" until a key is pressed.
// Usage: shell_command_demo [WORK_FILE]
#include "files/workname.h"
#include "platform/cursesterm.h"
#include "platform/process.h"
#include "shell/doshell.h"
#include "shell/errorbox.h"
#include "shell/errors.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

bool g_reloaded = false;
void Reload() { g_reloaded = true; }

int Run(int argc, char** argv) {
  if (argc > 1 && !SetWorkFileName(argv[1])) return 2;
  InstallErrorReporting();
  Window* background = InitialiseScreen(&CursesTerminal(), 25);
  if (!background) return 2;
  HideCursor();
  if (!CreateErrorWindow()) return 2;
  InstallErrorBox();
  PrintAt(background, 2, 2, "%s", "DEMO SCREEN BEFORE THE SHELL");
  RefreshScreen();

  ShellHooks hooks = {};
  hooks.reload_work_file = Reload;
  ShellOutcome outcome = ShellCommand(hooks);

  PrintAt(background, 10, 20, "%s", "BACK IN MELODECK");
  if (g_reloaded) PrintAt(background, 11, 20, "%s", "RELOADED");
  RefreshScreen();
  PushEventMask(kEventKey);
  WaitForEvent();
  PopEventMask();
  ShutdownScreen();
  return outcome == ShellOutcome::kRan ? 0 : 1;
}

}  // namespace
}  // namespace melo

int main(int argc, char** argv) { melo::EndProcess(melo::Run(argc, argv)); }
