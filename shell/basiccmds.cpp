/*
 * Carries out the simple menu commands: new work, quit, timebase, memory map and a notice for
 * commands not built. New and quit first offer to save changes and do nothing more if that prompt
 * returns false. The dialogs run to their end inside the command, which then acts on the answer.
 */
#include "shell/basiccmds.h"

#include "files/workname.h"
#include "midi/driver.h"
#include "platform/process.h"
#include "shell/exitsteps.h"
#include "shell/memmap.h"
#include "shell/procmd.h"
#include "shell/startup.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "song/timebase.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

// Null means EndProcess; a hook set here lets QuitCommand return to its caller.
void (*g_end_process)(int exit_code) = nullptr;

// The list's title sits on its frame; the choices below it, the buttons
// under the frame.
DialogItem g_timebase_items[] = {
    {2, 3,
     "Ticks per quarter note\0A:48\0B:72\0C:96\0D:120\0E:144\0F:168\0G:192\0H:216\0I:240\0J:384\0K:480\0L:960\0",
     DI_CHOICE, 0, 0, nullptr},
};
DialogTable g_timebase_dialog = {"Timebase", 20, 32, 1, g_timebase_items};

constexpr int kPasswordLength = 7;

void ShowMemoryMap() {
  Window* window = OpenWindow(0, 0, 0, 0);
  if (!window) {
    Beep();
    return;
  }
  window->flags |= kWindowScroll | kWindowLeaveCursor;
  SetWindowColours(window, 7, 0);
  ClearWindow(window);
  // The lambda captures nothing, so it can pass as a plain function pointer; the window travels
  // through the void pointer.
  HeapMemoryMap([](const char* text, void* w) { PutString(static_cast<Window*>(w), text); }, window);
  RefreshScreen();
  // Only a key ends the wait; popping brings back the earlier mask.
  PushEventMask(kEventKey);
  WaitForEvent();
  PopEventMask();
  CloseWindow(window);
  RefreshScreen();
}

}  // namespace

void NewCommand() {
  if (!SaveChangesPrompt()) return;
  ClearWorkFileName();
  NewWork();
}

void QuitCommand() {
  if (!SaveChangesPrompt()) return;
  // The view is left before the exit steps run, and the process ends last.
  LeaveCurrentView();
  RunExitSteps();
  (g_end_process ? g_end_process : EndProcess)(0);
}

void SetQuitHook(void (*end_process)(int exit_code)) { g_end_process = end_process; }

void TimebaseCommand() {
  // An index into kTimeBases, so the dialog's labels must follow that table's order. 3 is the
  // fourth label, 120, preselected when the current timebase is not in the table.
  int16_t choice = 3;
  for (int i = 0; i < kTimeBaseCount; ++i) {
    if (kTimeBases[i] == TimeBase()) choice = static_cast<int16_t>(i);
  }
  if (RunDialog(&g_timebase_dialog, &choice) != kDialogAccepted) return;
  if (choice < 0 || choice >= kTimeBaseCount) return;
  // The interface is asked first; if it refuses, SetTimeBase is not called and the timebase stays.
  if (!MpuAcceptsTimeBase(kTimeBases[choice]) || !SetTimeBase(kTimeBases[choice], true)) {
    ReportError("Sorry, your interface does not support that timebase", "");
    return;
  }
  RefreshCurrentView();
}

void MemoryMapCommand() {
  HeapCheck();
  if (AskYesNo("See memory map?", 0) != 1) return;
  // One byte more than the longest entry, for the terminating null.
  char entry[kPasswordLength + 1] = {};
  if (!PromptText("Password:", entry, kPasswordLength, 0, true)) return;
  // The verdict is kept so that the text can be wiped before the map opens and waits for a key.
  bool accepted = DebugPasswordAccepts(entry);
  // The typed text is not kept anywhere.
  WipeSecret(entry, sizeof entry);
  if (accepted) ShowMemoryMap();
}

void NotBuiltCommand() { NotYetImplemented(); }

}  // namespace melo
