#include "shell/procmd.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "midi/interface.h"
#include "midi/playback.h"
#include "shell/autosave.h"
#include "shell/basiccmds.h"
#include "shell/exitsteps.h"
#include "shell/keylayer.h"
#include "shell/layout.h"
#include "shell/macrocmds.h"
#include "shell/menus.h"
#include "shell/position.h"
#include "shell/startup.h"
#include "shell/statuswin.h"
#include "song/errors.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"
#include "views/viewtable.h"

namespace melo {
namespace {

const char kModule[] = "procmd";

constexpr int kCtrlG = 7;
constexpr int kRecordKey = kKeyF1 + 2;  // F3
constexpr int kPlayKey = kKeyF1 + 3;    // F4
constexpr int kThruPortCount = 8;

int g_current_view = kTrackView;
uint8_t g_thru_ports = 0;
bool (*g_save_work)() = nullptr;
// Pushed as the help topic while a menu is open; the hook rewrites it as
// the highlight moves.
char g_menu_topic[64] = "";

bool DefaultSaveWork() {
  NotYetImplemented();
  return false;
}

void RedrawHandler(uint16_t bits) {
  RedrawNow(bits);
  RefreshScreen();
}

// The main loop's idle work: a termination signal ends the program even
// while it waits for a key; the transport check follows the playing song;
// auto-save runs while it is on and nothing is being recorded. The wait for
// input that follows lasts until the first of them is due again.
void MainIdle() {
  CheckTermination();
  TransportCheck();
  if (g_midi.autosave_minutes != 0 && !g_song.recording) AutoSaveCheck();
  IdleDueIn(MainLoopWaitMs());
}

}  // namespace

// The topic is the title and the item's label; a label that carries a
// command's name ("Undo 'Quantize'") names its help by the bare label.
void MenuItemHelp(int title, int item) {
  const MenuTitle& t = MenuTitles()[title];
  if (item < 0 || item >= t.count) {
    std::snprintf(g_menu_topic, sizeof g_menu_topic, "%s", t.title);
    return;
  }
  const char* label = t.items[item].label;
  const char* quote = std::strstr(label, " '");
  int length = quote ? static_cast<int>(quote - label) : static_cast<int>(std::strlen(label));
  std::snprintf(g_menu_topic, sizeof g_menu_topic, "%s %.*s", t.title, length, label);
}

namespace {

// An empty frame stands for a view that is not built yet.
void DrawEmptyView() {
  Window* window = ViewWindow();
  if (!window) return;
  const RoleColours& colours = Colours(kViewColours);
  SetWindowColours(window, colours.foreground, colours.background);
  ClearWindow(window);
  DrawBox(window, 's');
  ShowWindow(window);
}

bool ViewNumberValid(int n) { return n >= 0 && n < kViewCount; }

// Runs the current view until a key it does not handle.
int RunCurrentView() {
  if (!ViewNumberValid(g_current_view)) {
    MELO_INTERNAL_ERROR("Unknown window");
    // Going on with a bad view would report the error for ever.
    g_current_view = kTrackView;
    OpenCurrentView();
  }
  if (int (*run)() = g_views[g_current_view].run) return run();
  PushEventMask(kEventKey | kEventPress1 | kEventPress2);
  int key = WaitForEvent();
  PopEventMask();
  return key;
}

// Hotkeys stay keys while it lives; the switch is put back as it was.
class MacroExpansionOff {
 public:
  MacroExpansionOff() : was_on_(MacroExpansion()) { SetMacroExpansion(false); }
  ~MacroExpansionOff() { SetMacroExpansion(was_on_); }
  MacroExpansionOff(const MacroExpansionOff&) = delete;
  MacroExpansionOff& operator=(const MacroExpansionOff&) = delete;

 private:
  bool was_on_;
};

// Runs a menu from its Alt key or a press on the bar; hotkeys are not
// expanded while it is open. The chosen item's handler runs once the menu
// has gone and its help topic is popped. Record, when it stops a recording,
// leaves out the keys that opened the menu and chose it.
void RunMenu(int key) {
  MenuBar* bar = MainMenuBar();
  if (!bar) return;
  const uint32_t recorded_before_menu = RecordedBeforeKey(key);
  g_menu_topic[0] = 0;
  PushHelpTopic(g_menu_topic);
  int chosen = kMenuClosed;
  {
    MacroExpansionOff expansion_off;
    chosen = RunMenuBar(bar, key);
  }
  PopHelpTopic();
  if (chosen < 0) return;
  const MenuItem& item = bar->titles[chosen / 256].items[chosen % 256];
  if (!item.enabled || !item.handler) return;
  if (item.handler == MacroRecordCommand)
    MacroRecordFromMenu(recorded_before_menu);
  else
    item.handler();
}

bool TransportKey(int letter) {
  switch (letter) {
    case 'P': PlayCommand(); return true;
    case 'R': RecordCommand(); return true;
    case 'W': RewindCommand(); return true;
  }
  return false;
}

bool DispatchMouse() {
  MouseReport press = LastMouseEvent();
  if (!(press.kind & (kEventPress1 | kEventPress2))) return false;
  MenuBar* bar = MainMenuBar();
  if (bar && press.row == bar->window->screen_row) {
    RunMenu(kMouseEventKey);
    return true;
  }
  if (PositionWindow() && PositionWindowMouse(press)) return true;
  if (StatusWindow() && TransportKey(StatusButtonAt(press.row, press.col))) return true;
  Beep();
  return false;
}

int Upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

int MainLoopWaitMs() {
  int64_t wait = TransportCheckDueMs();
  if (!g_song.recording) {
    const int64_t autosave = AutoSaveDueMs();
    if (autosave >= 0 && (wait < 0 || autosave < wait)) wait = autosave;
  }
  return wait < 0 ? kIdleNothingDue : int(std::min<int64_t>(wait, INT_MAX));
}

void MainLoop() {
  SetMenuHelpHook(MenuItemHelp);
  SetIdleHook(MainIdle);
  for (;;) Dispatch(RunCurrentView());
}

bool Dispatch(int key) {
  UpdateMenus();
  if (key == ' ' && !g_startup.options.plain_space) key = g_song.recording ? kRecordKey : kPlayKey;
  if (key == kCtrlG) {
    Beep();
    return true;
  }
  MenuBar* bar = MainMenuBar();
  if (AltKeyLetter(key) && bar && MenuTitleForKey(bar, key) >= 0) {
    RunMenu(key);
    return true;
  }
  if (key == AltLetterKey('D')) {
    MemoryMapCommand();
    return true;
  }
  if (key == kKeyF1) {
    // Help comes with its own module.
    NotYetImplemented();
    return true;
  }
  if (key >= kKeyAlt1 && key < kKeyAlt1 + kThruPortCount) {
    g_thru_ports = static_cast<uint8_t>(1u << (key - kKeyAlt1));
    // A port the interface does not have changes nothing there.
    RouteThruPorts(g_thru_ports);
    return true;
  }
  if (key == kMouseEventKey) return DispatchMouse();
  const MenuItem* item = MenuItemForKey(key);
  if (item && item->enabled && item->handler) {
    MacroExpansionOff expansion_off;
    item->handler();
    return true;
  }
  if (RefusedForWantOfInterface(key)) return true;
  if (TransportKey(Upper(key))) return true;
  if (key != 0) Beep();
  return false;
}

void InstallRedrawHandler() { SetRedrawHandler(RedrawHandler); }

void RedrawNow(uint16_t bits) {
  if (StatusWindow()) DrawStatus(bits);
  if ((bits & kRedrawMarkers) && PositionWindow()) ShowPositions(bits == kRedrawAll);
}

int CurrentView() { return g_current_view; }

void SwitchView(int n) {
  if (n == g_current_view || !ViewNumberValid(n)) return;
  const ViewRoutines& view = g_views[n];
  if (!view.open) {
    // Nothing to open: the current view goes on as it is.
    NotYetImplemented();
    return;
  }
  LeaveCurrentView();
  if (view.open(ViewWindow())) {
    g_current_view = n;
    return;
  }
  OpenCurrentView();
}

void OpenCurrentView() {
  if (!ViewNumberValid(g_current_view)) return;
  const ViewRoutines& view = g_views[g_current_view];
  if (!view.open || !view.open(ViewWindow())) DrawEmptyView();
}

void LeaveCurrentView() {
  if (ViewNumberValid(g_current_view) && g_views[g_current_view].leave) g_views[g_current_view].leave();
}

void RefreshCurrentView() {
  if (!ViewNumberValid(g_current_view)) return;
  if (g_views[g_current_view].refresh) {
    g_views[g_current_view].refresh();
  } else if (!g_views[g_current_view].open) {
    DrawEmptyView();
  }
}

void RefreshCurrentViewPosition() {
  if (ViewNumberValid(g_current_view) && g_views[g_current_view].refresh_position)
    g_views[g_current_view].refresh_position();
}

bool SaveChangesPrompt() {
  if (!g_song.changed) return true;
  PushHelpTopic("SAVING CHANGES");
  Beep();
  Beep();
  int answer = AskYesNoCancel("Work has changed since last saved.  Save it now?", 1);
  PopHelpTopic();
  if (answer == 1) return (g_save_work ? g_save_work : DefaultSaveWork)();
  return answer == 0;
}

void SetSaveWorkHook(bool (*save)()) { g_save_work = save; }

uint8_t RequestedThruPorts() { return g_thru_ports; }

const char* MenuHelpTopic() { return g_menu_topic; }

void ResetCommandState() {
  g_current_view = kTrackView;
  g_thru_ports = 0;
  g_save_work = nullptr;
  g_menu_topic[0] = 0;
}

}  // namespace melo
