#include "shell/startup.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "edit/undo.h"
#include "files/songreset.h"
#include "midi/driver.h"
#include "midi/interface.h"
#include "midi/playback.h"
#include "midi/record.h"
#include "midi/sync.h"
#include "platform/console.h"
#include "platform/cursesterm.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/errorbox.h"
#include "shell/errors.h"
#include "shell/convert.h"
#include "shell/exitsteps.h"
#include "shell/filecmds.h"
#include "shell/midifilecmds.h"
#include "shell/finddata.h"
#include "shell/keylayer.h"
#include "shell/layout.h"
#include "shell/macrocmds.h"
#include "shell/menus.h"
#include "shell/procmd.h"
#include "shell/settings.h"
#include "shell/termsize.h"
#include "shell/title.h"
#include "shell/userhooks.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/input.h"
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

// A batch conversion ends the program here, before the heap of the
// sequencer, the screen or the MIDI interface exist.
void ReadOptions() {
  CommandLineOutcome outcome = ParseCommandLine(g_argc, g_argv, g_startup.options);
  if (!outcome.run) ExitProgram(outcome.exit_code);
  StoreTimeBase(g_startup.options.timebase);
  const Options& o = g_startup.options;
  if (o.convert_from != nullptr) ExitProgram(RunConversion(o.convert_from, o.convert_to, o.heap_reserve));
}

void CreateHeap() {
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, g_startup.options.heap_reserve)) {
    ConsoleWrite("Not enough memory\n");
    ExitProgram(1);
  }
}

void HookBreakKeys() {
  if (g_startup.options.no_break_handlers) return;
  // A break also stops the keyboard macro being played or recorded.
  InstallBreakHandlers(StopKeyboardMacrosFromSignal);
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

// The MIDI interface: the driver on the card at the settings' port and
// interrupt, the driver's shut-down an exit step.
std::string g_midi_notice;  // why no MIDI back end could be opened

void ShowDriverMessage(const char* text) { Message("%s", text); }

void InitialiseMidiDriver() {
  StartMidiInterface(std::getenv("MELOMIDI"), InterfaceIrq(), InterfacePort(), &g_midi_notice);
  RegisterExitStep(StopMidiInterface);
  SetExitTransportStop(StopTransportAtExit);
  MpuSetMessageHook(ShowDriverMessage);
  if (g_startup.options.send_switch32) MpuSetSwitch32(0);
  if (!g_startup.options.no_switch31) MpuSetSwitch31(0);
}

const char* const kNoInterfaceNotice[] = {
    "**********************************",
    "*** CANNOT FIND MIDI INTERFACE ***",
    "**********************************",
    "",
    "You may still use Melodeck, but play/record won't work.",
};
constexpr char kPressAKey[] = "Please press a key to continue....";

// Fills the screen and waits for a key; without a screen the notice goes to
// standard output and nothing waits (nor asks for a key). Why no MIDI back
// end could be opened follows the notice.
void ShowNoInterfaceNotice() {
  if (!g_has_screen) {
    for (const char* line : kNoInterfaceNotice) {
      ConsoleWrite(line);
      ConsoleWrite("\n");
    }
    if (!g_midi_notice.empty()) ConsoleWrite(("\n" + g_midi_notice + "\n").c_str());
    return;
  }
  Window* screen = BackgroundWindow();
  ClearWindow(screen);
  int row = 0;
  for (const char* line : kNoInterfaceNotice) PrintAt(screen, row++, 0, "%s", line);
  PrintAt(screen, row + 1, 0, "%s", kPressAKey);
  if (!g_midi_notice.empty()) PrintAt(screen, row + 3, 0, "%s", g_midi_notice.c_str());
  RefreshScreen();
  WaitForKeyOrTicks(&CursesTerminal(), UINT32_MAX);
  ClearWindow(screen);
  RefreshScreen();
}

void DetectInterface() {
  g_startup.interface_present = DetectMidiInterface();
  if (!g_startup.interface_present) ShowNoInterfaceNotice();
}

void SelectMeasureBeatTick() { SelectTimeFormat(kFormatMbt); }

// The transport defaults, also on the card.
void ResetTransport() {
  ResetTransportSettings();
  if (g_startup.interface_present) SendTransportSettings();
}

// The layout and the menu bar exist only with the screen; without one the
// program starts up and ends without a main loop.
void CreateLayout() {
  if (!g_has_screen) return;
  CreateMainWindows();
  // Once, which MIDI back end plays.
  if (g_startup.interface_present) Message("%s", MidiInterfaceBackend().c_str());
}

void CreateMenus() {
  if (g_has_screen && !BuildMenuBar()) Fatal("Not enough memory", "");
}

// Playback follows the options -O, -R and -D; its engine needs the card.
void StartPlayback() {
  const Options& o = g_startup.options;
  SetPlaybackOptions(PlaybackOptions{o.note_off, o.always_status, o.slow_sysx});
  if (g_startup.interface_present) StartPlaybackEngine();
  StartSyncEngine();  // Play with the MIDI or SMPTE clock source waits for the other machine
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

void ChangeToSettingsWorkDirectory() { ChangeToWorkDirectory(SettingsWorkDirectory()); }

void OpenTrackView() {
  if (!g_has_screen) return;
  InstallViews(g_startup.options.plain_space, SetMacroExpansion);
  OpenCurrentView();
  RefreshScreen();
}

// The work file named on the command line, once Save answers the
// save-changes prompt and a termination signal auto-saves a changed work.
void OpenCommandLineFile() {
  InstallFileCommands();
  InstallMidiFileCommands();
  if (g_has_screen) LoadCommandLineFile(g_startup.options.file);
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
    {10, InitialiseMidiDriver},
    {11, DetectInterface},
    {13, SelectMeasureBeatTick},
    {14, ResetTransport},
    {15, CreateLayout},
    {16, CreateMenus},
    {17, StartPlayback},
    {20, InitialiseTracks},
    {21, InitialiseMaps},
    {22, EmptyClipboardStreams},  // and undo
    {23, DrawStatusWindow},
    {24, InitialiseComments},  // with the System Exclusive slots and the regions
    {26, StartKeyboardMacros},  // the key layers, MELODECK.MAC and the save question at exit
    {27, ShowMarkers},
    {28, RememberStartDirectory},
    {29, ChangeToSettingsWorkDirectory},
    {30, OpenTrackView},
    {31, OpenCommandLineFile},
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
  InstallUserHooks();
  InstallTerminationHandlers();
  // Every wait for a key, an error box's too, ends the program on a
  // termination signal or a terminal that has gone.
  SetTerminationCheck(CheckTermination);
  for (const StartupStep& step : kStartupSteps) {
    step.run();
    CheckTermination();
  }
  // Without a screen there is no main loop: the program ends here, as after
  // Quit.
  RunExitSteps();
  return 0;
}

// A take being recorded, or one whose "Keep take?" waits, is kept without
// the question nobody may be there to answer.
void StopTransportAtExit() {
  KeepTakeAtExit();
  StopPlaying(StopCause::kCommand);
}

void NewWork() {
  PleaseWait(true);
  ClearUndo();
  // Only an exhausted heap can make the reset fail.
  bool reset = ResetSong(true);
  if (g_startup.interface_present) SendTransportSettings();
  RefreshCurrentViewPosition();
  RequestRedraw(kRedrawFileName);
  RequestRedraw(kRedrawAll);
  PleaseWait(false);
  if (!reset) Fatal("Not enough memory", "");
}

void ReinitialiseInterface() {
  if (!g_startup.interface_present) return;
  PleaseWait(true);
  g_startup.interface_present = DetectMidiInterface();
  if (g_startup.interface_present) {
    SendMidiSettings();
    StartPlaybackEngine();
  }
  PleaseWait(false);
  if (!g_startup.interface_present) ReportError("Lost contact with MPU-401!!!", "Play/record disabled");
}

void RestartInterface() {
  ResumeMidiInterface(InterfaceIrq(), InterfacePort());
  ReinitialiseInterface();
}

}  // namespace melo
