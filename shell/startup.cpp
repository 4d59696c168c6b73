#include "shell/startup.h"

#include "edit/undo.h"
#include "files/songreset.h"
#include "platform/console.h"
#include "platform/cursesterm.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/errorbox.h"
#include "shell/errors.h"
#include "shell/exitsteps.h"
#include "shell/finddata.h"
#include "shell/layout.h"
#include "shell/menus.h"
#include "shell/procmd.h"
#include "shell/settings.h"
#include "shell/termsize.h"
#include "shell/title.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/message.h"
#include "ui/screen.h"
#include "views/viewtable.h"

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
  ReadSettings();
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

// From here on errors are shown in the error box; without a screen they
// stay on standard output.
void CreateErrorBox() {
  if (!g_has_screen) return;
  CreateErrorWindowOrExit();
  InstallErrorBox();
}

void SelectMeasureBeatTick() { SelectTimeFormat(kFormatMbt); }

// The layout and the menu bar exist only with the screen; without one the
// program starts up and ends without a main loop.
void CreateLayout() {
  if (g_has_screen) CreateMainWindows();
}

void CreateMenus() {
  if (g_has_screen && !BuildMenuBar()) Fatal("Not enough memory", "");
}

void InitialiseTracks() { InitTrackTable(); }

void InitialiseMaps() {
  if (!InitMeterMap(g_meter, 4, 2, true) || !InitTempoMap(g_tempo, kInitialTempo, true))
    Fatal("Not enough memory", "");
}

void ChangeBackToStartDirectory() {
  if (!g_startup.start_directory.empty()) ChangeDirectory(g_startup.start_directory);
}

void EmptyClipboardStreams() {
  EmptyClipboard();
  InitialiseUndo();
}

void DrawStatusWindow() {
  if (!g_has_screen) return;
  InstallRedrawHandler();
  RequestRedraw(kRedrawAll);
}

void ShowMarkers() {
  if (g_has_screen) RequestRedraw(kRedrawMarkers);
}

void OpenTrackView() {
  if (!g_has_screen) return;
  InstallViews(g_startup.options.plain_space);
  OpenCurrentView();
  RefreshScreen();
}

void EnterMainLoop() {
  if (g_has_screen) MainLoop();
}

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
    {1, KeepProgramPath},       // and the settings file
    {2, ReadOptions},
    {4, CreateHeap},
    {5, HookBreakKeys},
    {6, BringUpScreen},
    {8, ShowTitle},
    {9, CreateErrorBox},
    {13, SelectMeasureBeatTick},
    {14, ResetTransportSettings},
    {15, CreateLayout},
    {16, CreateMenus},
    {20, InitialiseTracks},
    {21, InitialiseMaps},
    {22, EmptyClipboardStreams},  // and undo
    {23, DrawStatusWindow},
    {24, InitialiseComments},  // with the System Exclusive slots and the regions
    {27, ShowMarkers},
    {28, RememberStartDirectory},
    {30, OpenTrackView},
    {32, EnterMainLoop},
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
  // Without a screen there is no main loop: the program ends here, as after
  // Quit.
  RunExitSteps();
  return 0;
}

void NewWork() {
  PleaseWait(true);
  ClearUndo();
  // Only an exhausted heap can make the reset fail.
  bool reset = ResetSong(true);
  RefreshCurrentViewPosition();
  RequestRedraw(kRedrawFileName);
  RequestRedraw(kRedrawAll);
  PleaseWait(false);
  if (!reset) Fatal("Not enough memory", "");
}

}  // namespace melo
