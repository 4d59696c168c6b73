// The File menu's Shell command: the user's command processor (or the shell
// batch file ZIRODUZA.BAT of the current directory) runs with the terminal
// given back; afterwards the screen is written again as a whole and, when
// the work file changed meanwhile, re-loading it is offered.
#pragma once

#include <cstdint>
#include <string>

namespace melo {

// What the command does around the run with the parts of the program that
// take part in it. Every entry may be null (nothing to do).
struct ShellHooks {
  bool (*save_changes)();     // the save-changes prompt; false cancels
  void (*clear_undo)();
  void (*midi_shut_down)();   // before the run
  void (*midi_restart)();     // after it, with the settings' port and IRQ
  void (*reload_work_file)();
  // The Yes/No question; null asks with AskYesNo.
  int (*ask)(const char* question, int default_answer);
};

enum class ShellOutcome : uint8_t {
  kNoCommandProcessor,  // "Cannot find COMMAND.COM"
  kCancelled,           // the save-changes prompt said cancel
  kRan,
  kFailed,              // the command processor could not be started
};

// The command processor: the file COMSPEC names when it is an executable
// file, else SHELL's, else last_resort's; "" when none of them is. Each may
// be null.
std::string ChooseCommandProcessor(const char* comspec, const char* shell, const char* last_resort);
// From COMSPEC, SHELL and /bin/sh.
std::string FindCommandProcessor();

// The Shell command with the processor found in the environment.
ShellOutcome ShellCommand(const ShellHooks& hooks);
// The Shell command with the given processor ("": none found).
ShellOutcome RunShellCommand(const ShellHooks& hooks, const std::string& processor);

}  // namespace melo
