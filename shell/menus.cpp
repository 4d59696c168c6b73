#include "shell/menus.h"

#include <cstddef>

#include "edit/transform.h"
#include "edit/undo.h"
#include "files/workname.h"
#include "midi/interface.h"
#include "midi/driver.h"
#include "midi/playback.h"
#include "midi/record.h"
#include "shell/basiccmds.h"
#include "shell/commentscmd.h"
#include "shell/doshell.h"
#include "shell/editcmds.h"
#include "shell/filecmds.h"
#include "shell/macrocmds.h"
#include "shell/markcmds.h"
#include "shell/procmd.h"
#include "shell/settingscmds.h"
#include "shell/startup.h"
#include "shell/synccmds.h"
#include "shell/tempowin.h"
#include "shell/trackmenu.h"
#include "shell/xformcmds.h"
#include "song/midivars.h"
#include "song/region.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "ui/input.h"
#include "ui/message.h"
#include "views/viewtable.h"

namespace melo {
namespace {

// When an item may run. Idle: neither playing nor recording.
enum class Need : uint8_t {
  kAlways,
  kIdle,
  kUndo,                  // idle, with something to undo
  kIdleOnCommandTrack,    // idle, and the command track is the current track
  kPortNotPlaying,        // the interface, not playing
  kPortNotRecording,      // the interface, not recording
  kPortIdle,              // the interface, idle
  kPort,                  // the interface
  kPortInternalClock,     // the interface and the internal clock
  kTempoSetting,          // the internal clock, or idle with SMPTE
};

// Which state a mode item's check mark shows.
enum class Mark : uint8_t {
  kNone,
  kPunch,
  kMultiTake,
  kShuttle,
  kTempoOffset1,
  kTempoOffset2,
  kTempoOffset3,
  kTracksView,
  kEventsView,
  kMeasuresView,
  kNotesView,
};

struct MenuEntry {
  const char* label;  // "-": a separator
  int8_t mnemonic;
  const char* hotkey;
  int16_t key;
  uint8_t flags;
  MenuHandler handler;
  Need need;
  Mark mark;
};

constexpr uint8_t kMore = kMenuEllipsis;
constexpr int16_t kNone = -1;

constexpr int16_t Fn(int n) { return static_cast<int16_t>(kKeyF1 + n - 1); }
constexpr int16_t ShiftFn(int n) { return static_cast<int16_t>(kKeyShiftF1 + n - 1); }
constexpr int16_t CtrlFn(int n) { return static_cast<int16_t>(kKeyCtrlF1 + n - 1); }
constexpr int16_t AltFn(int n) { return static_cast<int16_t>(kKeyAltF1 + n - 1); }
constexpr int16_t kCtrlR = 18;

constexpr MenuEntry kSeparator = {"-", -1, "", kNone, 0, nullptr, Need::kAlways, Mark::kNone};

// Handlers that need an argument or a hook.
// LoadCommand copies its argument before the save-changes prompt.
void ReloadWorkFile() { LoadCommand(WorkFileName()); }
void ShellMenuCommand() {
  ShellHooks hooks = {};
  hooks.save_changes = SaveChangesPrompt;
  hooks.clear_undo = ClearUndo;
  hooks.midi_shut_down = SuspendMidiInterface;
  hooks.midi_restart = RestartInterface;
  hooks.reload_work_file = ReloadWorkFile;
  ShellCommand(hooks);
}
void RewindAndPlayCommand();  // with the transport commands below
void RewindAndRecordCommand();
void MultiTakeCommand();
void TempoOffset1() { SelectTempoRatioPreset(0); }
void TempoOffset2() { SelectTempoRatioPreset(1); }
void TempoOffset3() { SelectTempoRatioPreset(2); }
void TracksView() { SwitchView(kTrackView); }
void EventsView() { SwitchView(kEventView); }
void MeasuresView() { SwitchView(kMeasureView); }
void NotesView() { SwitchView(kNoteView); }

constexpr MenuHandler kLater = NotBuiltCommand;

constexpr MenuEntry kFile[] = {
    {"New", 0, "", kNone, 0, NewCommand, Need::kIdle, Mark::kNone},
    {"Load", 0, "", kNone, kMore, LoadItem, Need::kIdle, Mark::kNone},
    {"Save", 0, "", kNone, 0, SaveItem, Need::kAlways, Mark::kNone},
    {"Save As", 5, "", kNone, kMore, SaveAsItem, Need::kAlways, Mark::kNone},
    {"Merge", 0, "", kNone, kMore, MergeItem, Need::kIdle, Mark::kNone},
    {"Extract", 1, "", kNone, kMore, ExtractItem, Need::kAlways, Mark::kNone},
    kSeparator,
    {"Drive", 0, "", kNone, kMore, DriveItem, Need::kAlways, Mark::kNone},
    {"Rename", 0, "", kNone, kMore, RenameItem, Need::kAlways, Mark::kNone},
    {"Erase", 0, "", kNone, kMore, EraseItem, Need::kAlways, Mark::kNone},
    {"Shell", 1, "", kNone, 0, ShellMenuCommand, Need::kIdle, Mark::kNone},
    {"Quit", 0, "", kNone, 0, QuitCommand, Need::kIdle, Mark::kNone},
};

constexpr MenuEntry kRealtime[] = {
    {"Record", 0, "F3", Fn(3), 0, RecordCommand, Need::kPortNotPlaying, Mark::kNone},
    {"Rewind & record", 1, "Ctrl-F3", CtrlFn(3), 0, RewindAndRecordCommand, Need::kPortNotPlaying, Mark::kNone},
    {"Punch-in values", 1, "Alt-F3", AltFn(3), kMore, PunchInCommand, Need::kIdle, Mark::kPunch},
    {"Step record", 1, "Sh-F3", ShiftFn(3), kMore, kLater, Need::kPortIdle, Mark::kNone},
    {"Multi-take mode", 0, "", kNone, 0, MultiTakeCommand, Need::kPort, Mark::kMultiTake},
    kSeparator,
    {"Play", 0, "F4", Fn(4), 0, PlayCommand, Need::kPortNotRecording, Mark::kNone},
    {"Rewind & play", 2, "Ctrl-F4", CtrlFn(4), 0, RewindAndPlayCommand, Need::kPortNotRecording, Mark::kNone},
    {"Auto-shuttle", 0, "Alt-F4", AltFn(4), kMore, AutoShuttleCommand, Need::kPortIdle, Mark::kShuttle},
    {"Chase mode", 0, "Sh-F4", ShiftFn(4), kMore, ChaseModeCommand, Need::kPortNotRecording, Mark::kNone},
    kSeparator,
    // The shifted digit keys: what the terminal sends for Shift-1, -2, -3.
    {"Tempo offset 1", 13, "Sh-1", '!', 0, TempoOffset1, Need::kPortInternalClock, Mark::kTempoOffset1},
    {"Tempo offset 2", 13, "Sh-2", '@', 0, TempoOffset2, Need::kPortInternalClock, Mark::kTempoOffset2},
    {"Tempo offset 3", 13, "Sh-3", '#', 0, TempoOffset3, Need::kPortInternalClock, Mark::kTempoOffset3},
};

constexpr MenuEntry kMark[] = {
    {"From value", 0, "Alt-F9", AltFn(9), kMore, FromValueCommand, Need::kAlways, Mark::kNone},
    {"Thru value", 0, "Alt-F10", AltFn(10), kMore, ThruValueCommand, Need::kAlways, Mark::kNone},
    kSeparator,
    {"From = Now", 1, "F9", Fn(9), 0, FromIsNowCommand, Need::kAlways, Mark::kNone},
    {"Thru = Now", 1, "F10", Fn(10), 0, ThruIsNowCommand, Need::kAlways, Mark::kNone},
    kSeparator,
    {"From = start", 7, "Ctrl-F9", CtrlFn(9), 0, FromIsStartCommand, Need::kAlways, Mark::kNone},
    {"Thru = end", 7, "Ctrl-F10", CtrlFn(10), 0, ThruIsEndCommand, Need::kAlways, Mark::kNone},
    kSeparator,
    {"Region memory", 7, "Sh-F5", ShiftFn(5), kMore, RegionMemoryCommand, Need::kAlways, Mark::kNone},
};

constexpr MenuEntry kGoto[] = {
    {"Time", 0, "F5", Fn(5), kMore, GotoTimeCommand, Need::kIdle, Mark::kNone},
    {"From", 0, "F7", Fn(7), 0, GotoFromCommand, Need::kIdle, Mark::kNone},
    {"Thru", 3, "F8", Fn(8), 0, GotoThruCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Beginning", 0, "Ctrl-Home", kKeyCtrlHome, 0, GotoBeginningCommand, Need::kIdle, Mark::kNone},
    {"End", 0, "Ctrl-End", kKeyCtrlEnd, 0, GotoEndCommand, Need::kIdle, Mark::kNone},
    {"Previous measure", 0, "Ctrl-PgUp", kKeyCtrlPgUp, 0, PreviousMeasureCommand, Need::kIdle, Mark::kNone},
    {"Next measure", 0, "Ctrl-PgDn", kKeyCtrlPgDn, 0, NextMeasureCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Search", 0, "", kNone, kMore, SearchCommand, Need::kIdle, Mark::kNone},
    {"Search Again", 7, "Alt-F5", AltFn(5), kMore, SearchAgainCommand, Need::kIdle, Mark::kNone},
};

constexpr MenuEntry kEdit[] = {
    // The label is replaced by UndoMenuLabel before every dispatch.
    {"Undo", 0, "Alt-F1", AltFn(1), 0, UndoCommand, Need::kUndo, Mark::kNone},
    kSeparator,
    {"Copy", 3, "F2", Fn(2), kMore, CopyCommand, Need::kIdle, Mark::kNone},
    {"Cut", 0, "Ctrl-F2", CtrlFn(2), kMore, CutCommand, Need::kIdle, Mark::kNone},
    {"Paste", 0, "Sh-F2", ShiftFn(2), kMore, PasteCommand, Need::kIdle, Mark::kNone},
    {"Paste to One track", 9, "Alt-F2", AltFn(2), kMore, PasteToOneTrackCommand, Need::kIdleOnCommandTrack, Mark::kNone},
    kSeparator,
    {"Quantize", 0, "", kNone, kMore, QuantizeCommand, Need::kIdle, Mark::kNone},
    {"Interpolate", 0, "", kNone, kMore, InterpolateCommand, Need::kIdle, Mark::kNone},
    {"Length", 0, "", kNone, kMore, LengthCommand, Need::kIdle, Mark::kNone},
    {"Slide", 0, "", kNone, kMore, SlideCommand, Need::kIdle, Mark::kNone},
    {"Retrograde", 0, "", kNone, kMore, RetrogradeCommand, Need::kIdle, Mark::kNone},
    {"Pitch transpose", 6, "", kNone, kMore, TransposeCommand, Need::kIdle, Mark::kNone},
    {"Velocity scale", 0, "", kNone, kMore, VelocityScaleCommand, Need::kIdle, Mark::kNone},
    {"Controller fill", 2, "", kNone, kMore, ControllerFillCommand, Need::kIdle, Mark::kNone},
    {"Fit improvisation", 0, "", kNone, 0, FitImprovisation, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Run MSL program", 5, "Ctrl-F1", CtrlFn(1), kMore, kLater, Need::kIdle, Mark::kNone},
    {"Debug MSL program", 0, "", kNone, kMore, kLater, Need::kIdle, Mark::kNone},
};

constexpr MenuEntry kTrack[] = {
    {"Name", 0, "", kNone, kMore, TrackNameCommand, Need::kAlways, Mark::kNone},
    {"Name2", 4, "", kNone, kMore, TrackName2Command, Need::kAlways, Mark::kNone},
    {"Status", 0, "", kNone, 0, TrackStatusCommand, Need::kAlways, Mark::kNone},
    {"Archive", 0, "", kNone, 0, TrackArchiveCommand, Need::kIdle, Mark::kNone},
    {"Loop", 0, "", kNone, 0, TrackLoopCommand, Need::kAlways, Mark::kNone},
    {"Key+", 0, "", kNone, kMore, TrackKeyPlusCommand, Need::kAlways, Mark::kNone},
    {"Vel+", 0, "", kNone, kMore, TrackVelPlusCommand, Need::kAlways, Mark::kNone},
    {"Offset", 0, "", kNone, kMore, TrackOffsetCommand, Need::kIdle, Mark::kNone},
    {"Port", 2, "", kNone, kMore, TrackPortCommand, Need::kIdle, Mark::kNone},
    {"Channel", 0, "", kNone, kMore, TrackChannelCommand, Need::kAlways, Mark::kNone},
    {"Patch", 0, "", kNone, kMore, TrackPatchCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Clone", 4, "", kNone, kMore, CloneTrackCommand, Need::kIdleOnCommandTrack, Mark::kNone},
    {"Kill", 1, "", kNone, kMore, KillTracksCommand, Need::kIdle, Mark::kNone},
    {"Wipe", 0, "", kNone, kMore, WipeTracksCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Sort", 3, "", kNone, kMore, SortTracksCommand, Need::kIdle, Mark::kNone},
};

constexpr MenuEntry kView[] = {
    {"Tracks", 0, "F6", Fn(6), 0, TracksView, Need::kAlways, Mark::kTracksView},
    {"Events", 0, "Ctrl-F6", CtrlFn(6), 0, EventsView, Need::kAlways, Mark::kEventsView},
    {"Measures", 0, "Sh-F6", ShiftFn(6), 0, MeasuresView, Need::kAlways, Mark::kMeasuresView},
    {"Notes", 0, "Alt-F6", AltFn(6), 0, NotesView, Need::kAlways, Mark::kNotesView},
    kSeparator,
    {"Comments", 0, "", kNone, kMore, CommentsCommand, Need::kAlways, Mark::kNone},
    {"System Exclusive", 8, "", kNone, kMore, kLater, Need::kIdle, Mark::kNone},
    {"Tempo Map", 3, "", kNone, kMore, kLater, Need::kIdle, Mark::kNone},
    {"Meter Map", 4, "", kNone, kMore, kLater, Need::kIdle, Mark::kNone},
};

constexpr MenuEntry kSettings[] = {
    {"Tempo", 0, "Ctrl-F5", CtrlFn(5), kMore, TempoCommand, Need::kTempoSetting, Mark::kNone},
    {"Clock", 0, "", kNone, kMore, ClockCommand, Need::kIdle, Mark::kNone},
    {"Metronome", 0, "", kNone, kMore, MetronomeCommand, Need::kIdle, Mark::kNone},
    {"Timebase", 4, "", kNone, kMore, TimebaseCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"MIDI In", 5, "", kNone, kMore, MidiInCommand, Need::kIdle, Mark::kNone},
    {"MIDI Out", 5, "", kNone, kMore, MidiOutCommand, Need::kIdle, Mark::kNone},
    {"Record filter", 0, "", kNone, kMore, RecordFilterCommand, Need::kIdle, Mark::kNone},
    {"Channel table", 1, "", kNone, kMore, ChannelTableCommand, Need::kIdle, Mark::kNone},
    kSeparator,
    {"Key signature", 0, "", kNone, kMore, KeySignatureCommand, Need::kIdle, Mark::kNone},
    {"Meter", 1, "", kNone, kMore, MeterCommand, Need::kIdle, Mark::kNone},
    {"Time format", 5, "", kNone, kMore, TimeFormatCommand, Need::kAlways, Mark::kNone},
    kSeparator,
    {"Auto-Save", 0, "", kNone, kMore, AutoSaveCommand, Need::kAlways, Mark::kNone},
};

constexpr MenuEntry kKeyMacro[] = {
    {"Record", 0, "Ctrl-R", kCtrlR, kMore, MacroRecordCommand, Need::kAlways, Mark::kNone},
    {"Play", 0, "", kNone, kMore, MacroPlayCommand, Need::kAlways, Mark::kNone},
    {"Edit", 0, "", kNone, kMore, MacroEditCommand, Need::kAlways, Mark::kNone},
    {"Delete", 0, "", kNone, kMore, MacroDeleteCommand, Need::kAlways, Mark::kNone},
};

struct MenuDefinition {
  const char* title;
  const MenuEntry* entries;
  int count;
  uint8_t col;
};

template <size_t N>
constexpr MenuDefinition Define(const char* title, const MenuEntry (&entries)[N], uint8_t col) {
  return {title, entries, static_cast<int>(N), col};
}

constexpr MenuDefinition kMenus[kMenuCount] = {
    Define("File", kFile, 2),      Define("Realtime", kRealtime, 8), Define("Mark", kMark, 18),
    Define("GoTo", kGoto, 24),     Define("Edit", kEdit, 30),        Define("Track", kTrack, 36),
    Define("View", kView, 43),     Define("Settings", kSettings, 49), Define("KeyMacro", kKeyMacro, 59),
};

constexpr bool MnemonicsInsideLabels() {
  for (const MenuDefinition& menu : kMenus) {
    for (int i = 0; i < menu.count; ++i) {
      const MenuEntry& e = menu.entries[i];
      int length = 0;
      while (e.label[length]) ++length;
      if (e.mnemonic >= length) return false;
    }
  }
  return true;
}
static_assert(MnemonicsInsideLabels(), "every menu letter lies inside its label");

constexpr int kItemTotal = [] {
  int total = 0;
  for (const MenuDefinition& menu : kMenus) total += menu.count;
  return total;
}();

// The bar's tables: the entries' shapes, with the states UpdateMenus sets.
MenuItem g_items[kItemTotal];
MenuTitle g_titles[kMenuCount];
MenuBar g_bar{};
bool g_bar_open = false;

bool Idle() { return !g_song.playing && !g_song.recording; }
bool Port() { return g_startup.interface_present; }
bool CommandTrackIsCurrent() { return CommandTrack() == static_cast<int>(g_song.current_track); }

bool Available(Need need) {
  switch (need) {
    case Need::kAlways: return true;
    case Need::kIdle: return Idle();
    case Need::kUndo: return Idle() && CanUndo();
    case Need::kIdleOnCommandTrack: return Idle() && CommandTrackIsCurrent();
    case Need::kPortNotPlaying: return Port() && !g_song.playing;
    case Need::kPortNotRecording: return Port() && !g_song.recording;
    case Need::kPortIdle: return Port() && Idle();
    case Need::kPort: return Port();
    case Need::kPortInternalClock: return Port() && g_midi.clock_source == kClockInternal;
    case Need::kTempoSetting:
      return g_midi.clock_source == kClockInternal || (Idle() && g_midi.clock_source == kClockSmpte);
  }
  return false;
}

bool Checked(Mark mark) {
  switch (mark) {
    case Mark::kNone: return false;
    case Mark::kPunch: return g_punch.enabled != 0;
    case Mark::kMultiTake: return MultiTakeMode();
    case Mark::kShuttle: return (g_song.settings.shuttle_flags & (kShuttleRewind | kShuttleStop | kShuttleRestart)) != 0;
    case Mark::kTempoOffset1: return g_song.settings.tempo_ratio_preset == 0;
    case Mark::kTempoOffset2: return g_song.settings.tempo_ratio_preset == 1;
    case Mark::kTempoOffset3: return g_song.settings.tempo_ratio_preset == 2;
    case Mark::kTracksView: return CurrentView() == kTrackView;
    case Mark::kEventsView: return CurrentView() == kEventView;
    case Mark::kMeasuresView: return CurrentView() == kMeasureView;
    case Mark::kNotesView: return CurrentView() == kNoteView;
  }
  return false;
}

bool NeedsPort(Need need) {
  switch (need) {
    case Need::kPortNotPlaying:
    case Need::kPortNotRecording:
    case Need::kPortIdle:
    case Need::kPort:
    case Need::kPortInternalClock: return true;
    default: return false;
  }
}

// Many terminals sound no bell: the message line says why nothing happens.
void RefuseWithoutInterface() {
  Beep();
  Message("No MIDI interface: play/record won't work");
}

// Play and Record refuse when the other one runs; all three need the
// interface.
bool TransportRefused(bool busy) {
  if (!Port()) {
    RefuseWithoutInterface();
    return true;
  }
  if (!busy) return false;
  Beep();
  return true;
}

void RewindAndPlayCommand() {
  if (!TransportRefused(g_song.recording)) RewindAndPlay();
}

void RewindAndRecordCommand() {
  if (!TransportRefused(g_song.playing || g_song.recording)) RewindAndRecord();
}

void MultiTakeCommand() {
  ToggleMultiTakeMode();
  UpdateMenus();
}

}  // namespace

void FillMenuTables() {
  int next = 0;
  for (int m = 0; m < kMenuCount; ++m) {
    const MenuDefinition& menu = kMenus[m];
    MenuItem* items = &g_items[next];
    for (int i = 0; i < menu.count; ++i) {
      const MenuEntry& e = menu.entries[i];
      items[i] = MenuItem{e.label, e.mnemonic, e.hotkey, e.key, e.flags, e.handler, 0};
    }
    g_titles[m] = MenuTitle{menu.title, items, static_cast<int16_t>(menu.count), menu.col};
    next += menu.count;
  }
  UpdateMenus();
}

MenuTitle* MenuTitles() { return g_titles; }

bool BuildMenuBar() {
  FillMenuTables();
  g_bar_open = CreateMenuBar(&g_bar, g_titles, kMenuCount, 0, false);
  return g_bar_open;
}

void DestroyMainMenuBar() {
  if (g_bar_open) DestroyMenuBar(&g_bar);
  g_bar_open = false;
}

MenuBar* MainMenuBar() { return g_bar_open ? &g_bar : nullptr; }

void UpdateMenus() {
  for (int m = 0; m < kMenuCount; ++m) {
    const MenuDefinition& menu = kMenus[m];
    MenuItem* items = g_titles[m].items;
    if (!items) return;  // not filled yet
    for (int i = 0; i < menu.count; ++i) {
      const MenuEntry& e = menu.entries[i];
      bool separator = e.label[0] == '-' && !e.label[1];
      items[i].enabled = !separator && Available(e.need);
      items[i].flags = static_cast<uint8_t>(e.flags | (Checked(e.mark) ? kMenuChecked : 0));
    }
  }
  g_titles[kEditMenu].items[0].label = UndoMenuLabel();
}

const MenuItem* MenuItemForKey(int key) {
  if (key < 0) return nullptr;
  for (const MenuTitle& title : g_titles) {
    for (int i = 0; i < title.count; ++i) {
      if (title.items[i].key == key) return &title.items[i];
    }
  }
  return nullptr;
}

bool RefusedForWantOfInterface(int key) {
  if (Port() || key < 0) return false;
  for (const MenuDefinition& menu : kMenus) {
    for (int i = 0; i < menu.count; ++i) {
      if (menu.entries[i].key != key || !NeedsPort(menu.entries[i].need)) continue;
      RefuseWithoutInterface();
      return true;
    }
  }
  return false;
}

void PlayCommand() {
  if (!TransportRefused(g_song.recording)) PlayStopToggle();
}

void RecordCommand() {
  if (!TransportRefused(g_song.playing)) RecordToggle();
}

void RewindCommand() {
  if (!TransportRefused(false)) RewindTransport();
}

}  // namespace melo
