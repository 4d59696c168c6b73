// The nine menus of the main menu bar, driven headlessly through the
// virtual terminal with the real tables and the real dispatcher.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "edit/undo.h"
#include "platform/virtualterm.h"
#include "shell/procmd.h"
#include "shell/userhooks.h"
#include "shell/startup.h"
#include "song/heapmem.h"
#include "song/midivars.h"
#include "song/meter.h"
#include "song/region.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {

// platform/clock.h's ClockSource clashes with the clock-source enum of
// song/midivars.h, which this test needs: the one function it uses, as
// platform/clock.h declares it.
void SetClockSource(uint64_t (*source)());

namespace {

// One row of a menu as the user sees it. enabled has one character per
// transport state: idle without the interface, idle with it, playing,
// recording (all with the internal clock and nothing to undo).
struct Row {
  const char* label;  // with "..." where the command asks for more; "-" a separator
  char letter;
  const char* hotkey;
  const char* enabled;
};

struct ExpectedMenu {
  const char* title;
  int col;
  std::vector<Row> rows;
};

const Row kLine = {"-", 0, "", "0000"};

const std::vector<ExpectedMenu> kExpected = {
    {"File",
     2,
     {
         {"New", 'N', "", "1100"},
         {"Load...", 'L', "", "1100"},
         {"Save", 'S', "", "1111"},
         {"Save As...", 'A', "", "1111"},
         {"Merge...", 'M', "", "1100"},
         {"Extract...", 'x', "", "1111"},
         kLine,
         {"Drive...", 'D', "", "1111"},
         {"Rename...", 'R', "", "1111"},
         {"Erase...", 'E', "", "1111"},
         {"Shell", 'h', "", "1100"},
         {"Quit", 'Q', "", "1100"},
     }},
    {"Realtime",
     8,
     {
         {"Record", 'R', "F3", "0101"},
         {"Rewind & record", 'e', "Ctrl-F3", "0101"},
         {"Punch-in values...", 'u', "Alt-F3", "1100"},
         {"Step record...", 't', "Sh-F3", "0100"},
         {"Multi-take mode", 'M', "", "0111"},
         kLine,
         {"Play", 'P', "F4", "0110"},
         {"Rewind & play", 'w', "Ctrl-F4", "0110"},
         {"Auto-shuttle...", 'A', "Alt-F4", "0100"},
         {"Chase mode...", 'C', "Sh-F4", "0110"},
         kLine,
         {"Tempo offset 1", '1', "Sh-1", "0111"},
         {"Tempo offset 2", '2', "Sh-2", "0111"},
         {"Tempo offset 3", '3', "Sh-3", "0111"},
     }},
    {"Mark",
     18,
     {
         {"From value...", 'F', "Alt-F9", "1111"},
         {"Thru value...", 'T', "Alt-F10", "1111"},
         kLine,
         {"From = Now", 'r', "F9", "1111"},
         {"Thru = Now", 'h', "F10", "1111"},
         kLine,
         {"From = start", 's', "Ctrl-F9", "1111"},
         {"Thru = end", 'e', "Ctrl-F10", "1111"},
         kLine,
         {"Region memory...", 'm', "Sh-F5", "1111"},
     }},
    {"GoTo",
     24,
     {
         {"Time...", 'T', "F5", "1100"},
         {"From", 'F', "F7", "1100"},
         {"Thru", 'u', "F8", "1100"},
         kLine,
         {"Beginning", 'B', "Ctrl-Home", "1100"},
         {"End", 'E', "Ctrl-End", "1100"},
         {"Previous measure", 'P', "Ctrl-PgUp", "1100"},
         {"Next measure", 'N', "Ctrl-PgDn", "1100"},
         kLine,
         {"Search...", 'S', "", "1100"},
         {"Search Again...", 'A', "Alt-F5", "1100"},
     }},
    {"Edit",
     30,
     {
         {"Undo", 'U', "Alt-F1", "0000"},
         kLine,
         {"Copy...", 'y', "F2", "1100"},
         {"Cut...", 'C', "Ctrl-F2", "1100"},
         {"Paste...", 'P', "Sh-F2", "1100"},
         {"Paste to One track...", 'O', "Alt-F2", "1100"},
         kLine,
         {"Quantize...", 'Q', "", "1100"},
         {"Interpolate...", 'I', "", "1100"},
         {"Length...", 'L', "", "1100"},
         {"Slide...", 'S', "", "1100"},
         {"Retrograde...", 'R', "", "1100"},
         {"Pitch transpose...", 't', "", "1100"},
         {"Velocity scale...", 'V', "", "1100"},
         {"Controller fill...", 'n', "", "1100"},
         {"Fit improvisation", 'F', "", "1100"},
         kLine,
         {"Run MSL program...", 'S', "Ctrl-F1", "1100"},
         {"Debug MSL program...", 'D', "", "1100"},
     }},
    {"Track",
     36,
     {
         {"Name...", 'N', "", "1111"},
         {"Name2...", '2', "", "1111"},
         {"Status", 'S', "", "1111"},
         {"Archive", 'A', "", "1100"},
         {"Loop", 'L', "", "1111"},
         {"Key+...", 'K', "", "1111"},
         {"Vel+...", 'V', "", "1111"},
         {"Offset...", 'O', "", "1100"},
         {"Port...", 'r', "", "1100"},
         {"Channel...", 'C', "", "1111"},
         {"Patch...", 'P', "", "1100"},
         kLine,
         {"Clone...", 'e', "", "1100"},
         {"Kill...", 'i', "", "1100"},
         {"Wipe...", 'W', "", "1100"},
         kLine,
         {"Sort...", 't', "", "1100"},
     }},
    {"View",
     43,
     {
         {"Tracks", 'T', "F6", "1111"},
         {"Events", 'E', "Ctrl-F6", "1111"},
         {"Measures", 'M', "Sh-F6", "1111"},
         {"Notes", 'N', "Alt-F6", "1111"},
         kLine,
         {"Comments...", 'C', "", "1111"},
         {"System Exclusive...", 'x', "", "1100"},
         {"Tempo Map...", 'p', "", "1100"},
         {"Meter Map...", 'r', "", "1100"},
     }},
    {"Settings",
     49,
     {
         {"Tempo...", 'T', "Ctrl-F5", "1111"},
         {"Clock...", 'C', "", "1100"},
         {"Metronome...", 'M', "", "1100"},
         {"Timebase...", 'b', "", "1100"},
         kLine,
         {"MIDI In...", 'I', "", "1100"},
         {"MIDI Out...", 'O', "", "1100"},
         {"Record filter...", 'R', "", "1100"},
         {"Channel table...", 'h', "", "1100"},
         kLine,
         {"Key signature...", 'K', "", "1100"},
         {"Meter...", 'e', "", "1100"},
         {"Time format...", 'f', "", "1111"},
         kLine,
         {"Auto-Save...", 'A', "", "1111"},
     }},
    {"KeyMacro",
     59,
     {
         {"Record...", 'R', "Ctrl-R", "1111"},
         {"Play...", 'P', "", "1111"},
         {"Edit...", 'E', "", "1111"},
         {"Delete...", 'D', "", "1111"},
     }},
};

struct TransportState {
  const char* name;
  bool interface_present;
  bool playing;
  bool recording;
};
const TransportState kStates[] = {
    {"idle without the interface", false, false, false},
    {"idle", true, false, false},
    {"playing", true, true, false},
    {"recording", true, false, true},
};

// The screen while a menu waits for a key, as CP437 bytes.
struct Look {
  int title, item;
  std::vector<std::string> rows;
  std::vector<std::vector<Cell>> cells;
};
std::vector<Look> g_looks;

void TakeLook(int title, int item) {
  MenuItemHelp(title, item);
  Look look{title, item, {}, {}};
  for (int r = 0; r < 25; ++r) {
    look.rows.push_back(VirtualRowCp437(r));
    std::vector<Cell> row;
    for (int c = 0; c < 80; ++c) row.push_back(VirtualCell(r, c));
    look.cells.push_back(row);
  }
  g_looks.push_back(look);
}

// What the message line showed whenever the program idled.
std::vector<std::string> g_idle_messages;
void NoteMessage() { g_idle_messages.push_back(MessageText()); }

const char kNotBuilt[] = "Sorry, this function not yet implemented.   Press a key....";

int g_record_calls = 0;
int g_play_calls = 0;

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ResetColourSet();
    InstallUserHooks();
    HeapSetDosMemory(8192);
    ASSERT_TRUE(HeapCreate(250, kNoMaximum, 1));
    InitTrackTable();
    InitialiseUndo();
    ClearRegions();
    g_midi = MidiSettings{};
    g_startup.interface_present = false;
    g_startup.options.plain_space = false;
    ResetCommandState();
    ASSERT_TRUE(InitialiseMessages(24, "idle"));
    ASSERT_TRUE(BuildMenuBar());
    SetMenuHelpHook(TakeLook);
    SetIdleHook(NoteMessage);
    g_looks.clear();
    g_idle_messages.clear();
    g_record_calls = g_play_calls = 0;
  }
  void TearDown() override {
    DestroyMainMenuBar();
    ShutdownMessages();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    g_startup.interface_present = false;
    g_startup.options.plain_space = false;
    g_song.playing = g_song.recording = false;
  }

  static void SetState(const TransportState& state) {
    g_startup.interface_present = state.interface_present;
    g_song.playing = state.playing;
    g_song.recording = state.recording;
  }

  static const MenuItem& Item(int menu, int item) { return MenuTitles()[menu].items[item]; }

  static int ItemIndex(int menu, const char* label) {
    const MenuTitle& title = MenuTitles()[menu];
    for (int i = 0; i < title.count; ++i)
      if (std::strcmp(title.items[i].label, label) == 0) return i;
    ADD_FAILURE() << "no item " << label;
    return 0;
  }

  // Runs one dispatch with the keys the menu or the command reads.
  static bool DispatchWith(int key, std::initializer_list<int> keys) {
    for (int k : keys) VirtualScriptKey(static_cast<uint16_t>(k));
    return Dispatch(key);
  }

  // Dispatches a key whose command may show the not-built notice: a tick
  // first, so that the notice is seen while it waits, then a key for it.
  static bool DispatchAndDismiss(int key) {
    VirtualScriptTicks(1);
    VirtualScriptKey('x');
    bool handled = Dispatch(key);
    while (VirtualScriptLeft() > 0) KeyWaiting();
    while (KeyWaiting()) ReadKey();
    return handled;
  }

  static bool NoticeShown() {
    for (const std::string& text : g_idle_messages)
      if (text == kNotBuilt) return true;
    return false;
  }
};

// The row of a menu's box (frame included) as the screen shows it.
std::string BoxRow(const Look& look, const MenuPlace& place, int row) {
  return look.rows[place.row + row].substr(place.col, place.cols);
}

TEST_F(MenusTest, TheBarShowsTheNineTitlesAtTheirColumns) {
  std::string bar = VirtualRowText(0);
  for (const ExpectedMenu& menu : kExpected)
    EXPECT_EQ(bar.substr(menu.col, std::strlen(menu.title)), menu.title) << menu.title;
  EXPECT_EQ(bar.find_first_not_of(' '), 2u);
}

TEST_F(MenusTest, EveryMenuOpenedWithItsAltKeyShowsExactlyItsRows) {
  g_startup.interface_present = true;
  for (int m = 0; m < kMenuCount; ++m) {
    const ExpectedMenu& expected = kExpected[m];
    SCOPED_TRACE(expected.title);
    g_looks.clear();
    EXPECT_TRUE(DispatchWith(AltLetterKey(expected.title[0]), {kKeyEscape}));
    ASSERT_EQ(g_looks.size(), 1u);
    const Look& look = g_looks[0];
    EXPECT_EQ(look.title, m);
    MenuPlace place = MenuPlacement(MainMenuBar(), m);
    ASSERT_EQ(place.rows, static_cast<int>(expected.rows.size()) + 2);
    int inner = place.cols - 2;
    EXPECT_EQ(BoxRow(look, place, 0), "\xDA" + std::string(inner, '\xC4') + "\xBF");
    EXPECT_EQ(BoxRow(look, place, place.rows - 1), "\xC0" + std::string(inner, '\xC4') + "\xD9");
    // The widest label and the widest hotkey fix the width.
    size_t widest_label = 0, widest_hotkey = 0;
    for (const Row& row : expected.rows) {
      if (row.label[0] == '-') continue;
      widest_label = std::max(widest_label, std::strlen(row.label));
      widest_hotkey = std::max(widest_hotkey, std::strlen(row.hotkey));
    }
    EXPECT_EQ(place.cols, static_cast<int>(widest_label + widest_hotkey) + 6);
    for (size_t i = 0; i < expected.rows.size(); ++i) {
      const Row& row = expected.rows[i];
      SCOPED_TRACE(row.label);
      std::string shown = BoxRow(look, place, static_cast<int>(i) + 1);
      std::string want;
      const MenuItem& item = Item(m, static_cast<int>(i));
      if (row.label[0] == '-') {
        want = "\xB3" + std::string(inner, '\xC4') + "\xB3";
      } else {
        std::string label = row.label, hotkey = row.hotkey;
        std::string mark = item.flags & kMenuChecked ? "\xFB" : " ";
        want = "\xB3" + mark + label + std::string(inner - 2 - label.size() - hotkey.size(), ' ') + hotkey + " \xB3";
      }
      EXPECT_EQ(shown, want);
      if (row.label[0] == '-') continue;
      // The letter: the item's own, and lit on the screen when the item
      // can be chosen and is not the highlighted one.
      ASSERT_GE(item.mnemonic, 0);
      EXPECT_EQ(item.label[item.mnemonic], row.letter);
      bool lit = look.cells[place.row + 1 + i][place.col + 2 + item.mnemonic].attr ==
                 RoleHighlightAttribute(kMenuColours);
      EXPECT_EQ(lit, item.enabled && static_cast<int>(i) != look.item);
    }
  }
}

TEST_F(MenusTest, AvailabilityFollowsTheTransportAndTheInterface) {
  for (int s = 0; s < 4; ++s) {
    SetState(kStates[s]);
    UpdateMenus();
    for (int m = 0; m < kMenuCount; ++m) {
      for (size_t i = 0; i < kExpected[m].rows.size(); ++i) {
        const Row& row = kExpected[m].rows[i];
        EXPECT_EQ(Item(m, static_cast<int>(i)).enabled != 0, row.enabled[s] == '1')
            << kExpected[m].title << " " << row.label << " " << kStates[s].name;
      }
    }
  }
}

TEST_F(MenusTest, TheClockSourceDecidesTheTempoItems) {
  struct Case {
    uint8_t clock;
    bool playing;
    bool tempo_setting, tempo_offset;
  };
  const Case cases[] = {
      {kClockInternal, false, true, true},  {kClockInternal, true, true, true},
      {kClockMidi, false, false, false},    {kClockFsk, false, false, false},
      {kClockSmpte, false, true, false},    {kClockSmpte, true, false, false},
  };
  g_startup.interface_present = true;
  int tempo = ItemIndex(kSettingsMenu, "Tempo");
  int offset = ItemIndex(kRealtimeMenu, "Tempo offset 1");
  for (const Case& c : cases) {
    g_midi.clock_source = c.clock;
    g_song.playing = c.playing;
    UpdateMenus();
    EXPECT_EQ(Item(kSettingsMenu, tempo).enabled != 0, c.tempo_setting) << int(c.clock) << c.playing;
    EXPECT_EQ(Item(kRealtimeMenu, offset).enabled != 0, c.tempo_offset) << int(c.clock) << c.playing;
  }
}

TEST_F(MenusTest, PasteToOneTrackAndCloneNeedTheCommandTrackToBeCurrent) {
  int paste = ItemIndex(kEditMenu, "Paste to One track");
  int clone = ItemIndex(kTrackMenu, "Clone");
  g_song.current_track = 4;
  SelectTrack(4, true);
  UpdateMenus();
  EXPECT_TRUE(Item(kEditMenu, paste).enabled);
  EXPECT_TRUE(Item(kTrackMenu, clone).enabled);
  SelectTrack(9, true);  // two tracks selected: no single command track
  UpdateMenus();
  EXPECT_FALSE(Item(kEditMenu, paste).enabled);
  EXPECT_FALSE(Item(kTrackMenu, clone).enabled);
  EXPECT_TRUE(Item(kEditMenu, ItemIndex(kEditMenu, "Paste")).enabled);
}

TEST_F(MenusTest, TheUndoItemNamesTheCommandItCanUndo) {
  ASSERT_TRUE(InsertEvent(g_song.tracks[0].events, 0, MakeEvent(0, 0x90, 60, 100, 10)));
  UpdateMenus();
  EXPECT_STREQ(Item(kEditMenu, 0).label, "Undo");
  EXPECT_FALSE(Item(kEditMenu, 0).enabled);
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  UpdateMenus();
  EXPECT_STREQ(Item(kEditMenu, 0).label, "Undo 'Quantize'");
  EXPECT_TRUE(Item(kEditMenu, 0).enabled);
  g_song.playing = true;
  UpdateMenus();
  EXPECT_FALSE(Item(kEditMenu, 0).enabled);
  g_song.playing = false;

  // On the screen, and its help topic is the bare label.
  g_looks.clear();
  EXPECT_TRUE(DispatchWith(AltLetterKey('E'), {kKeyEscape}));
  ASSERT_EQ(g_looks.size(), 1u);
  MenuPlace place = MenuPlacement(MainMenuBar(), kEditMenu);
  EXPECT_EQ(g_looks[0].rows[place.row + 1].substr(place.col + 2, 15), "Undo 'Quantize'");
  EXPECT_STREQ(MenuHelpTopic(), "Edit Undo");
  ClearUndo();
}

TEST_F(MenusTest, ModeItemsCarryTheirCheckMarks) {
  auto checked = [](int menu, const char* label) {
    return (Item(menu, ItemIndex(menu, label)).flags & kMenuChecked) != 0;
  };
  UpdateMenus();
  EXPECT_FALSE(checked(kRealtimeMenu, "Punch-in values"));
  EXPECT_FALSE(checked(kRealtimeMenu, "Auto-shuttle"));
  EXPECT_TRUE(checked(kRealtimeMenu, "Tempo offset 2"));  // the preset in force at start
  EXPECT_FALSE(checked(kRealtimeMenu, "Tempo offset 1"));
  EXPECT_TRUE(checked(kViewMenu, "Tracks"));
  EXPECT_FALSE(checked(kViewMenu, "Events"));

  g_punch.enabled = 1;
  g_song.settings.shuttle_flags = kShuttleStop;
  g_song.settings.tempo_ratio_preset = 2;
  UpdateMenus();
  EXPECT_TRUE(checked(kRealtimeMenu, "Punch-in values"));
  EXPECT_TRUE(checked(kRealtimeMenu, "Auto-shuttle"));
  EXPECT_TRUE(checked(kRealtimeMenu, "Tempo offset 3"));
  EXPECT_FALSE(checked(kRealtimeMenu, "Tempo offset 2"));
  // The label keeps its "..." with the check mark.
  EXPECT_TRUE(Item(kRealtimeMenu, ItemIndex(kRealtimeMenu, "Punch-in values")).flags & kMenuEllipsis);
}

TEST_F(MenusTest, ADisabledItemsHotkeyBeepsAndAnEnabledOneRunsItsCommand) {
  // Without the interface Play is disabled: F4 only beeps (and says why).
  int bells = VirtualBellCount();
  EXPECT_TRUE(Dispatch(kKeyF1 + 3));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
  EXPECT_FALSE(NoticeShown());
  // So does Sh-1 (Tempo offset 1), and nothing changes.
  EXPECT_TRUE(Dispatch('!'));
  EXPECT_EQ(VirtualBellCount(), bells + 2);
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 1);

  // With it, Sh-1 selects the first preset; F4 reaches the Play command,
  // which beeps because no card answers here.
  g_startup.interface_present = true;
  EXPECT_TRUE(Dispatch('!'));
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 0);
  bells = VirtualBellCount();
  EXPECT_TRUE(DispatchAndDismiss(kKeyF1 + 3));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
  EXPECT_FALSE(NoticeShown());
  EXPECT_FALSE(g_song.playing);
}

TEST_F(MenusTest, LeftAndRightMoveBetweenMenusAndWrapAround) {
  EXPECT_TRUE(DispatchWith(AltLetterKey('F'), {kKeyLeft, kKeyRight, kKeyRight, kKeyEscape}));
  std::vector<int> titles;
  for (const Look& look : g_looks) titles.push_back(look.title);
  EXPECT_EQ(titles, (std::vector<int>{kFileMenu, kKeyMacroMenu, kFileMenu, kRealtimeMenu}));

  g_looks.clear();
  EXPECT_TRUE(DispatchWith(AltLetterKey('K'), {kKeyRight, kKeyEscape}));
  ASSERT_EQ(g_looks.size(), 2u);
  EXPECT_EQ(g_looks[1].title, kFileMenu);
  // The menu has gone and left no help topic or event mask behind.
  EXPECT_EQ(FrontWindow(), MainMenuBar()->window);
  EXPECT_EQ(HelpTopicDepth(), 0);
  EXPECT_EQ(EventMaskDepth(), 0);
}

bool g_menu_gone_in_handler = false;

TEST_F(MenusTest, AnItemChosenInAMenuRunsAfterTheMenuHasGone) {
  g_startup.interface_present = true;
  // Realtime, then "Tempo offset 3" by its letter.
  EXPECT_TRUE(DispatchWith(AltLetterKey('R'), {'3'}));
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 2);

  MenuTitles()[kRealtimeMenu].items[ItemIndex(kRealtimeMenu, "Tempo offset 1")].handler = [] {
    g_menu_gone_in_handler = FrontWindow() == MainMenuBar()->window && HelpTopicDepth() == 0;
  };
  EXPECT_TRUE(DispatchWith(AltLetterKey('R'), {kKeyUp, kKeyUp, kKeyUp, kKeyEnter}));
  EXPECT_TRUE(g_menu_gone_in_handler);
  FillMenuTables();
}

TEST_F(MenusTest, TheHelpTopicOfAMenuItemIsItsTitleAndLabel) {
  EXPECT_TRUE(DispatchWith(AltLetterKey('F'), {kKeyDown, kKeyDown, kKeyEscape}));
  EXPECT_STREQ(MenuHelpTopic(), "File Save");
}

TEST_F(MenusTest, TheSpaceBarStopsRecordingOrStartsAndStopsPlayback) {
  struct Case {
    bool plain_space;
    bool playing, recording;
    int record_calls, play_calls;
    bool beeps;
  };
  const Case cases[] = {
      {false, false, true, 1, 0, false},  // recording: F3 stops it
      {false, true, false, 0, 1, false},  // playing: F4 stops it
      {false, false, false, 0, 1, false}, // idle: F4 starts playback
      {true, false, false, 0, 0, true},   // B: a plain key nobody takes
      {true, false, true, 0, 0, true},
  };
  MenuItem& record = MenuTitles()[kRealtimeMenu].items[ItemIndex(kRealtimeMenu, "Record")];
  MenuItem& play = MenuTitles()[kRealtimeMenu].items[ItemIndex(kRealtimeMenu, "Play")];
  record.handler = [] { ++g_record_calls; };
  play.handler = [] { ++g_play_calls; };
  g_startup.interface_present = true;
  for (const Case& c : cases) {
    g_startup.options.plain_space = c.plain_space;
    g_song.playing = c.playing;
    g_song.recording = c.recording;
    g_record_calls = g_play_calls = 0;
    int bells = VirtualBellCount();
    Dispatch(' ');
    EXPECT_EQ(g_record_calls, c.record_calls) << c.plain_space << c.playing << c.recording;
    EXPECT_EQ(g_play_calls, c.play_calls) << c.plain_space << c.playing << c.recording;
    EXPECT_EQ(VirtualBellCount() > bells, c.beeps) << c.plain_space << c.playing << c.recording;
  }
  FillMenuTables();
}

TEST_F(MenusTest, PRAndWBeepWithoutTheInterfaceAndWhileBusyTheOtherWay) {
  struct Case {
    int key;
    bool interface_present, playing, recording;
    bool notice;  // reaches the command that is not built yet
    int bells;    // the notice beeps too
    uint32_t now;
  };
  // P and R reach Play and Record, which beep because no card answers
  // here; W reaches Rewind, which takes Now back to the start.
  const Case cases[] = {
      {'p', false, false, false, false, 1, 500}, {'P', true, false, false, false, 1, 500},
      {'P', true, false, true, false, 1, 500},   {'r', false, false, false, false, 1, 500},
      {'R', true, false, false, false, 1, 500},   {'r', true, true, false, false, 1, 500},
      {'w', false, false, false, false, 1, 500}, {'W', true, false, false, false, 0, 0},
  };
  // Now moves through the song's maps.
  g_tempo = TempoMap{};
  g_meter = MeterMap{};
  ASSERT_TRUE(InitTempoMap(g_tempo, kInitialTempo, false));
  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
    g_startup.interface_present = c.interface_present;
    g_song.playing = c.playing;
    g_song.recording = c.recording;
    g_song.settings.now = 500;
    g_idle_messages.clear();
    int bells = VirtualBellCount();
    EXPECT_TRUE(DispatchAndDismiss(c.key));
    EXPECT_EQ(NoticeShown(), c.notice);
    EXPECT_EQ(VirtualBellCount(), bells + c.bells);
    EXPECT_EQ(g_song.settings.now, c.now);
  }
  g_tempo = TempoMap{};
  g_meter = MeterMap{};
}

TEST_F(MenusTest, CtrlGBeepsAndAltDigitsAskForOneThruPort) {
  int bells = VirtualBellCount();
  EXPECT_TRUE(Dispatch(7));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
  const struct {
    char digit;
    uint8_t mask;
  } cases[] = {{'1', 1}, {'3', 4}, {'8', 128}, {'5', 16}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Dispatch(AltDigitKey(c.digit)));
    EXPECT_EQ(RequestedThruPorts(), c.mask) << c.digit;
  }
  // Alt-9 is no port: it beeps and the request stays.
  EXPECT_FALSE(Dispatch(AltDigitKey('9')));
  EXPECT_EQ(RequestedThruPorts(), 16);
  EXPECT_EQ(VirtualBellCount(), bells + 2);
}

TEST_F(MenusTest, AKeyNobodyTakesBeepsAndAPlainLetterOpensNoMenu) {
  int bells = VirtualBellCount();
  EXPECT_FALSE(Dispatch('f'));
  EXPECT_FALSE(Dispatch(AltLetterKey('Z')));
  EXPECT_TRUE(g_looks.empty());
  EXPECT_EQ(VirtualBellCount(), bells + 2);
  EXPECT_FALSE(Dispatch(0));  // no key at all: silent
  EXPECT_EQ(VirtualBellCount(), bells + 2);
}

TEST_F(MenusTest, AClickOnTheBarOpensThatMenuAndAClickOnNothingBeeps) {
  ASSERT_TRUE(StartMouse(true));
  PushEventMask(kEventKey | kEventMouse);
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 31);  // on "Edit"
  VirtualScriptMouse(MouseAction::kRelease, 1, 0, 31);
  VirtualScriptKey(kKeyEscape);
  EXPECT_EQ(WaitForEvent(), kMouseEventKey);
  PopEventMask();
  EXPECT_TRUE(Dispatch(kMouseEventKey));
  ASSERT_FALSE(g_looks.empty());
  EXPECT_EQ(g_looks[0].title, kEditMenu);

  PushEventMask(kEventKey | kEventMouse);
  VirtualScriptMouse(MouseAction::kPress, 1, 10, 40);
  EXPECT_EQ(WaitForEvent(), kMouseEventKey);
  PopEventMask();
  int bells = VirtualBellCount();
  EXPECT_FALSE(Dispatch(kMouseEventKey));
  EXPECT_EQ(VirtualBellCount(), bells + 1);
}

}  // namespace
}  // namespace melo
