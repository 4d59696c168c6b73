#include "shell/doshell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/workname.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/criterr.h"
#include "shell/errorbox.h"
#include "shell/exitsteps.h"
#include "song/errors.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr char kBatchName[] = "ZIRODUZA.BAT";
constexpr int kConsoleRows = 25;  // when no screen is up

bool IsExecutableFile(const char* path) {
  return path && *path && IsRegularFile(path) && access(path, X_OK) == 0;
}

int Ask(const ShellHooks& hooks, const char* question, int default_answer) {
  return hooks.ask ? hooks.ask(question, default_answer) : AskYesNo(question, default_answer);
}

// The file's modification time; the zero time when it cannot be read.
timespec ModificationTime(const char* path) {
  struct stat info;
  if (!path || !*path || stat(path, &info) != 0) return {0, 0};
  return info.st_mtim;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The terminal leaves curses mode for the run and comes back as a whole.
void LeaveScreen() {
  if (const TerminalDriver* driver = ScreenDriver()) driver->close();
}

void ReturnToScreen() {
  const TerminalDriver* driver = ScreenDriver();
  if (!driver) return;
  if (!driver->open(ScreenRows(), ScreenCols())) {
    // Nothing can be shown any more: end as after a fatal error.
    ConsoleWrite("Cannot take the terminal back after the shell\n");
    ExitProgram(1);
  }
  driver->invalidate();
  RefreshScreen();
}

// Starts the program of args[0] with the argument vector and waits for it.
// 0 when it ran, else the errno value of what failed (fork or exec).
int RunAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child tells a failed exec through the pipe; a successful exec
  // closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;

  // Ctrl-C and Ctrl-\ belong to the child while it runs.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int, old_quit;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    close(report[0]);
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE}) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  int error = 0;
  if (pid < 0) error = errno;
  close(report[1]);
  if (pid > 0) {
    int child_error = 0;
    ssize_t n;
    while ((n = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof child_error)) error = child_error;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return error;
}

}  // namespace

std::string ChooseCommandProcessor(const char* comspec, const char* shell, const char* last_resort) {
  for (const char* candidate : {comspec, shell, last_resort})
    if (IsExecutableFile(candidate)) return candidate;
  return "";
}

std::string FindCommandProcessor() {
  return ChooseCommandProcessor(GetEnvironment("COMSPEC"), GetEnvironment("SHELL"), "/bin/sh");
}

ShellOutcome ShellCommand(const ShellHooks& hooks) { return RunShellCommand(hooks, FindCommandProcessor()); }

ShellOutcome RunShellCommand(const ShellHooks& hooks, const std::string& processor) {
  if (processor.empty()) {
    ReportError("Cannot find COMMAND.COM", "Unable to load command shell");
    return ShellOutcome::kNoCommandProcessor;
  }
  std::vector<std::string> args = {processor};
  std::string cwd = CurrentDirectory();
  std::string batch = FindInDirectory(cwd.empty() ? "." : cwd, kBatchName);
  if (!batch.empty() && IsRegularFile(batch) && Ask(hooks, "I found a ZIRODUZA.BAT file.  Run it?", 1) == 1) {
    // The file by its name on the disk, and the work file's base name as
    // an argument of its own: no name is ever read as a command.
    args.push_back(BaseName(batch));
    char base[kWorkFileNameSize];
    WorkFileBaseName(base, sizeof base);
    if (base[0]) args.push_back(base);
  }
  if (hooks.save_changes && !hooks.save_changes()) return ShellOutcome::kCancelled;

  std::string work_file = WorkFileName();
  timespec before = ModificationTime(work_file.c_str());
  if (hooks.clear_undo) hooks.clear_undo();
  if (hooks.midi_shut_down) hooks.midi_shut_down();

  int rows = ScreenRows() > 0 ? ScreenRows() : kConsoleRows;
  LeaveScreen();
  std::string banner(static_cast<size_t>(2 * rows), '\n');
  banner += "Loading MS-DOS secondary command processor...\n";
  banner += "Enter 'EXIT' at the DOS prompt to return to Melodeck\n\n";
  ConsoleWrite(banner.c_str());

  int error = RunAndWait(args);
  bool critical = error != 0 && NoteCriticalErrno(error);
  if (error != 0 && !critical) {
    std::string text = "\n====> ERROR: " + SystemErrorText(error) + "\n";
    ConsoleWrite(text.c_str());
    ConsoleWrite("\n<Please press a key to continue>\a");
    WaitForConsoleKey();
  }

  ReturnToScreen();
  if (critical) {
    ReportError(CriticalErrorMessage(CriticalErrorCode()), "Cannot open shell");
    ClearCriticalError();
  }
  if (hooks.midi_restart) hooks.midi_restart();
  RefreshScreen();

  if (!work_file.empty()) {
    timespec after = ModificationTime(work_file.c_str());
    bool readable = after.tv_sec != 0 || after.tv_nsec != 0;
    if (readable && Later(after, before) && Ask(hooks, "Your work file changed in the shell.  Re-load it?", 0) == 1 &&
        hooks.reload_work_file)
      hooks.reload_work_file();
  }
  return error != 0 ? ShellOutcome::kFailed : ShellOutcome::kRan;
}

}  // namespace melo
