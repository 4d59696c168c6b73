#include "shell/startup.h"

#include "files/songreset.h"
#include "platform/console.h"
#include "platform/cursesterm.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/errors.h"
#include "shell/exitsteps.h"
#include "shell/finddata.h"
#include "shell/termsize.h"
#include "shell/title.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/screen.h"

namespace melo {

StartupState g_startup;

namespace {

constexpr uint32_t kMinimumHeapParagraphs = 250;

int g_argc = 0;
char** g_argv = nullptr;
// Without a terminal (pipes, CI) the program runs without its screen.
bool g_has_screen = false;

void KeepProgramPath() {
  g_startup.program_path = ProgramPath(g_argc > 0 ? g_argv[0] : nullptr);
  SetProgramPath(g_startup.program_path);
}

void ReadOptions() {
  CommandLineOutcome outcome = ParseCommandLine(g_argc, g_argv, g_startup.options);
  if (!outcome.run) ExitProgram(outcome.exit_code);
  StoreTimeBase(g_startup.options.timebase);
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

// The exit screen: cleared white on black, then the terminal as it was found.
void CloseScreen() {
  while (FrontWindow() && FrontWindow() != BackgroundWindow()) CloseWindow(FrontWindow());
  if (Window* background = BackgroundWindow()) {
    SetWindowColours(background, 7, 0);
    ClearWindow(background);
    RefreshScreen();
  }
  ShutdownScreen();
}

void BringUpScreen() {
  if (!ConsoleIsTerminal()) return;
  SetCursesMouse(!g_startup.options.no_mouse);
  if (!InitialiseScreen(&CursesTerminal(), g_startup.options.screen_rows)) Fatal("Not enough memory", "");
  g_has_screen = true;
  RegisterExitStep(CloseScreen);
  HideCursor();
  WaitForLargeEnoughTerminal(&CursesTerminal());
}

void ShowTitle() {
  if (g_has_screen) ShowTitleScreen(&CursesTerminal());
}

void SelectMeasureBeatTick() { SelectTimeFormat(kFormatMbt); }

void InitialiseTracks() { InitTrackTable(); }

void InitialiseMaps() {
  if (!InitMeterMap(g_meter, 4, 2, true) || !InitTempoMap(g_tempo, kInitialTempo, true))
    Fatal("Not enough memory", "");
}

void ChangeBackToStartDirectory() {
  if (!g_startup.start_directory.empty()) ChangeDirectory(g_startup.start_directory);
}

void EmptyClipboardStreams() { EmptyClipboard(); }

void InitialiseComments() {
  if (!InitSongExtras()) Fatal("Not enough memory", "");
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
    {6, BringUpScreen},
    {8, ShowTitle},
    {13, SelectMeasureBeatTick},
    {14, ResetTransportSettings},
    {20, InitialiseTracks},
    {21, InitialiseMaps},
    {22, EmptyClipboardStreams},
    {24, InitialiseComments},  // with the System Exclusive slots and the regions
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
  // Only an exhausted heap can make the reset fail.
  if (!ResetSong(true)) Fatal("Not enough memory", "");
}

}  // namespace melo
