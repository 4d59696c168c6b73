#include "shell/startup.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/errors.h"
#include "shell/exitsteps.h"
#include "shell/finddata.h"
#include "song/heapmem.h"
#include "song/tracks.h"

namespace melo {

StartupState g_startup;

namespace {

constexpr uint32_t kMinimumHeapParagraphs = 250;

int g_argc = 0;
char** g_argv = nullptr;

void KeepProgramPath() {
  g_startup.program_path = ProgramPath(g_argc > 0 ? g_argv[0] : nullptr);
  SetProgramPath(g_startup.program_path);
}

void ReadOptions() {
  CommandLineOutcome outcome = ParseCommandLine(g_argc, g_argv, g_startup.options);
  if (!outcome.run) ExitProgram(outcome.exit_code);
  g_startup.timebase = g_startup.options.timebase;
}

void CreateHeap() {
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, g_startup.options.heap_reserve)) {
    ConsoleWrite("Not enough memory\n");
    ExitProgram(1);
  }
}

void HookBreakKeys() {
  if (g_startup.options.no_break_handlers) return;
  InstallBreakHandlers(nullptr);
  RegisterExitStep(RestoreBreakHandlers);
}

void InitialiseTracks() { InitTrackTable(); }

void ChangeBackToStartDirectory() {
  if (!g_startup.start_directory.empty()) ChangeDirectory(g_startup.start_directory);
}

void RememberStartDirectory() {
  g_startup.start_directory = CurrentDirectory();
  RegisterExitStep(ChangeBackToStartDirectory);
}

struct StartupStep {
  int number;  // the step's place in the start-up order
  void (*run)();
};

// Steps of subsystems that are not part of the program are absent.
constexpr StartupStep kStartupSteps[] = {
    {1, KeepProgramPath},       // then the settings file
    {2, ReadOptions},
    {4, CreateHeap},
    {5, HookBreakKeys},
    {20, InitialiseTracks},
    {28, RememberStartDirectory},
};

constexpr bool StepsInOrder() {
  for (size_t i = 1; i < sizeof kStartupSteps / sizeof kStartupSteps[0]; ++i)
    if (kStartupSteps[i - 1].number >= kStartupSteps[i].number) return false;
  return true;
}
static_assert(StepsInOrder(), "start-up steps must keep their fixed order");

}  // namespace

int RunMelodeck(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  InstallErrorReporting();
  InstallTerminationHandlers();
  for (const StartupStep& step : kStartupSteps) {
    step.run();
    CheckTermination();
  }
  // Without a main loop the program ends here, as after Quit.
  RunExitSteps();
  return 0;
}

void NewWork() {
  ClearTrackTable();
  RecountSelectedTracks();
  g_song.from = 0;
  g_song.thru = 0;
  g_song.playing = false;
  g_song.recording = false;
  ComputeSongEnd();
  g_song.changed = false;
}

}  // namespace melo
