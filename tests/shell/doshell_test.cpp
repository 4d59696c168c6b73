#include "shell/doshell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/workname.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/virtualterm.h"
#include "shell/errorbox.h"
#include "support/error_capture.h"
#include "support/scratch_dir.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

// What the command did, in order.
std::vector<std::string> g_calls;
int g_answer_batch = 1;
int g_answer_reload = 1;
bool g_save_allows = true;
bool g_open_at_shut_down = false;
bool g_open_at_restart = false;
int g_cells_at_restart = 0;
int g_key_waits = 0;

bool SaveChanges() {
  g_calls.push_back("save changes");
  return g_save_allows;
}
void ClearUndo() { g_calls.push_back("clear undo"); }
void MidiShutDown() {
  g_calls.push_back("midi shut down");
  g_open_at_shut_down = VirtualIsOpen();
}
void MidiRestart() {
  g_calls.push_back("midi restart");
  g_open_at_restart = VirtualIsOpen();
  g_cells_at_restart = VirtualCellsWritten();
}
void Reload() { g_calls.push_back("reload"); }
int Ask(const char* question, int default_answer) {
  std::string q = question;
  g_calls.push_back("ask " + q + " " + std::to_string(default_answer));
  return q.find("BAT") != std::string::npos ? g_answer_batch : g_answer_reload;
}
void CountKeyWait() { ++g_key_waits; }

constexpr ShellHooks kHooks = {SaveChanges, ClearUndo, MidiShutDown, MidiRestart, Reload, Ask};

const char kBatchQuestion[] = "ask I found a ZIRODUZA.BAT file.  Run it? 1";
const char kReloadQuestion[] = "ask Your work file changed in the shell.  Re-load it? 0";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Banner() {
  return std::string(50, '\n') +
         "Loading MS-DOS secondary command processor...\n"
         "Enter 'EXIT' at the DOS prompt to return to Melodeck\n\n";
}

class ShellCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
    VirtualReset(25, 80);
    SetClockSource(VirtualClockNanoseconds);
    setenv("MELOTERM", "color", 1);
    Window* background = InitialiseScreen(&VirtualTerminal(), 25);
    ASSERT_NE(background, nullptr);
    PrintAt(background, 12, 0, "%s", "THE SCREEN BEFORE");
    RefreshScreen();
    ResetInput();
    ClearWorkFileName();
    g_calls.clear();
    g_answer_batch = 1;
    g_answer_reload = 1;
    g_save_allows = true;
    g_open_at_shut_down = g_open_at_restart = false;
    g_cells_at_restart = 0;
    g_key_waits = 0;
    SetConsoleKeyWait(CountKeyWait);
  }
  void TearDown() override {
    SetConsoleKeyWait(nullptr);
    ClearWorkFileName();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    ChangeDirectory(old_cwd_);
  }

  // An executable shell script in the scratch directory.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_.Write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // The Shell command with its standard output kept in out_.
  ShellOutcome Run(const std::string& processor) {
    ::testing::internal::CaptureStdout();
    ShellOutcome outcome = RunShellCommand(kHooks, processor);
    out_ = ::testing::internal::GetCapturedStdout();
    return outcome;
  }
  bool Exists(const std::string& name) { return PathExists(dir_.path() + "/" + name); }

  testing::ScratchDir dir_;
  std::string old_cwd_;
  std::string out_;
};

TEST_F(ShellCommandTest, TheCommandProcessorIsComspecThenShellThenTheLastResort) {
  std::string a = Script("a", ""), b = Script("b", ""), c = Script("c", "");
  std::string plain = dir_.Write("plain", "not a program");
  std::string missing = dir_.path() + "/missing";
  struct Case {
    const char* comspec;
    const char* shell;
    const char* last;
    std::string expected;
  };
  const Case cases[] = {
      {a.c_str(), b.c_str(), c.c_str(), a},
      {missing.c_str(), b.c_str(), c.c_str(), b},
      {nullptr, b.c_str(), c.c_str(), b},
      {"", nullptr, c.c_str(), c},
      {plain.c_str(), missing.c_str(), c.c_str(), c},
      {dir_.path().c_str(), nullptr, c.c_str(), c},
      {missing.c_str(), plain.c_str(), missing.c_str(), ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    EXPECT_EQ(ChooseCommandProcessor(k.comspec, k.shell, k.last), k.expected);
  }
}

TEST_F(ShellCommandTest, WithoutACommandProcessorTheCommandReportsItAndChangesNothing) {
  testing::ErrorCapture errors;
  std::string marker = Script("ZIRODUZA.BAT", "touch ran\n");
  EXPECT_EQ(Run(""), ShellOutcome::kNoCommandProcessor);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Cannot find COMMAND.COM");
  EXPECT_EQ(errors.errors()[0].line2, "Unable to load command shell");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(Exists("ran"));
  EXPECT_TRUE(VirtualIsOpen());
}

TEST_F(ShellCommandTest, TheBatchFileGetsTheBaseNameAsOneArgumentThatIsNeverACommand) {
  const char* spellings[] = {"ZIRODUZA.BAT", "ziroduza.bat"};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    g_calls.clear();
    std::filesystem::remove(dir_.path() + "/args");
    dir_.Write(spelling, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args\n");
    ASSERT_TRUE(SetWorkFileName("a;touch pwned.WRK"));
    EXPECT_EQ(Run("/bin/sh"), ShellOutcome::kRan);
    EXPECT_EQ(ReadText(dir_.path() + "/args"), "A;TOUCH PWNED\n");
    // The name as a command would have made one of these.
    for (const char* made : {"pwned", "PWNED", "pwned.WRK", "PWNED.WRK"}) EXPECT_FALSE(Exists(made)) << made;
    // No work file on the disk: no time to compare, no question.
    EXPECT_EQ(g_calls, (std::vector<std::string>{kBatchQuestion, "save changes", "clear undo", "midi shut down",
                                                 "midi restart"}));
    EXPECT_EQ(out_, Banner());
    std::filesystem::remove(dir_.path() + "/" + spelling);
  }
}

TEST_F(ShellCommandTest, AnsweringNoRunsTheCommandProcessorWithoutArguments) {
  dir_.Write("ZIRODUZA.BAT", "touch batch-ran\n");
  std::string processor = Script("processor", "echo \"$#\" > count\n");
  ASSERT_TRUE(SetWorkFileName("SONG.WRK"));
  g_answer_batch = 0;
  EXPECT_EQ(Run(processor), ShellOutcome::kRan);
  EXPECT_EQ(ReadText(dir_.path() + "/count"), "0\n");
  EXPECT_FALSE(Exists("batch-ran"));
  EXPECT_EQ(g_calls.front(), kBatchQuestion);
}

TEST_F(ShellCommandTest, WithoutABatchFileNothingIsAskedAndTheProcessorRuns) {
  std::string processor = Script("processor", "touch ran\n");
  EXPECT_EQ(Run(processor), ShellOutcome::kRan);
  EXPECT_TRUE(Exists("ran"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"save changes", "clear undo", "midi shut down", "midi restart"}));
}

TEST_F(ShellCommandTest, CancellingTheSaveChangesPromptRunsNothing) {
  std::string processor = Script("processor", "touch ran\n");
  g_save_allows = false;
  EXPECT_EQ(Run(processor), ShellOutcome::kCancelled);
  EXPECT_FALSE(Exists("ran"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"save changes"}));
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(VirtualIsOpen());
}

TEST_F(ShellCommandTest, TheTerminalIsGivenUpForTheRunAndWrittenAgainAsAWhole) {
  std::string processor = Script("processor", "touch ran\n");
  EXPECT_EQ(Run(processor), ShellOutcome::kRan);
  EXPECT_TRUE(g_open_at_shut_down);
  EXPECT_TRUE(g_open_at_restart);
  EXPECT_EQ(g_cells_at_restart, 25 * 80);
  EXPECT_TRUE(VirtualIsOpen());
  EXPECT_EQ(VirtualRowText(12), "THE SCREEN BEFORE" + std::string(80 - 17, ' '));
}

struct ReloadCase {
  const char* name;
  bool touch;
  int answer;
  bool asked;
  bool reloaded;
};

TEST_F(ShellCommandTest, AWorkFileChangedInTheShellCanBeReloaded) {
  const ReloadCase cases[] = {
      {"touched, yes", true, 1, true, true},
      {"touched, no", true, 0, true, false},
      {"untouched", false, 1, false, false},
  };
  for (const ReloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_answer_reload = c.answer;
    std::string work = dir_.Write("song.wrk", "work");
    // Long ago, so that a touch is later whatever the clock's resolution.
    timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, work.c_str(), old_times, 0), 0);
    ASSERT_TRUE(SetWorkFileName(work.c_str()));
    std::string processor = Script("processor", c.touch ? "touch song.wrk\n" : "true\n");
    EXPECT_EQ(Run(processor), ShellOutcome::kRan);
    bool asked = std::find(g_calls.begin(), g_calls.end(), kReloadQuestion) != g_calls.end();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(g_calls.back() == "reload", c.reloaded);
  }
}

TEST_F(ShellCommandTest, AProcessorThatCannotStartIsReportedWithTheSystemsText) {
  struct Case {
    std::string processor;
    std::string text;
  };
  const Case cases[] = {
      {dir_.Write("not-a-program", "plain text"), "Permission denied"},
      {dir_.path() + "/missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_key_waits = 0;
    EXPECT_EQ(Run(c.processor), ShellOutcome::kFailed);
    EXPECT_EQ(out_, Banner() + "\n====> ERROR: " + c.text + "\n\n<Please press a key to continue>\a");
    EXPECT_EQ(g_key_waits, 1);
    EXPECT_TRUE(VirtualIsOpen());
    EXPECT_EQ(VirtualRowText(12), "THE SCREEN BEFORE" + std::string(80 - 17, ' '));
  }
}

TEST_F(ShellCommandTest, InterruptsGoToTheChildAndTheProgramsHandlersComeBack) {
  // The child signals the program (which must ignore it meanwhile), then
  // itself (which must end it before the marker).
  std::string processor = Script("processor",
                                 "kill -INT $PPID\nkill -QUIT $PPID\n"
                                 "touch signalled-parent\nkill -INT $$\ntouch survived\n");
  static volatile sig_atomic_t caught = 0;
  struct sigaction counting = {}, before_int, before_quit, after_int, after_quit;
  counting.sa_handler = [](int) { caught = caught + 1; };
  sigemptyset(&counting.sa_mask);
  sigaction(SIGINT, &counting, &before_int);
  sigaction(SIGQUIT, &counting, &before_quit);
  EXPECT_EQ(Run(processor), ShellOutcome::kRan);
  sigaction(SIGINT, &before_int, &after_int);
  sigaction(SIGQUIT, &before_quit, &after_quit);
  EXPECT_EQ(caught, 0);
  EXPECT_TRUE(Exists("signalled-parent"));
  EXPECT_FALSE(Exists("survived"));
  EXPECT_EQ(after_int.sa_handler, counting.sa_handler);
  EXPECT_EQ(after_quit.sa_handler, counting.sa_handler);
}

}  // namespace
}  // namespace melo
