#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/lineedit.h"
#include "ui/message.h"

namespace melo {
namespace {

constexpr int kCtrlU = 21;

// What happens each time the scripted input runs dry: the steps in order,
// then a failure (cancelling with Escape) when the test scripted too little.
std::vector<std::function<void()>> g_steps;
size_t g_step = 0;

void RunStepsWhenIdle() {
  if (VirtualScriptLeft() > 0) return;
  if (g_step < g_steps.size()) {
    g_steps[g_step++]();
    return;
  }
  testing::EndStarvedWait("the dialog");
}

void Script(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}

void Click(int row, int col) {
  VirtualScriptMouse(MouseAction::kPress, 1, row, col);
  VirtualScriptMouse(MouseAction::kRelease, 1, row, col);
}

// What the button-list callback saw, and what it answers.
struct CallbackCall {
  int code;
  int current;
};
std::vector<CallbackCall> g_calls;
int g_answer = kCallbackCancel;
std::function<void()> g_on_call;

int RecordingCallback(int code, int current) {
  g_calls.push_back({code, current});
  if (g_on_call) g_on_call();
  return g_answer;
}

// One dialog with every kind of item, 18 x 60 at screen row 2, column 9.
// The built-in buttons sit on its row 14: Okay at columns 20..27, Cancel
// at 29..38.
constexpr int kTop = 2;
constexpr int kLeft = 9;
DialogButton g_buttons[] = {
    {"Apply", 0, 10, 40, 1, nullptr, 0, 0},
    {"Zap", -7, 12, 52, 0, nullptr, 0, 0},
};
DialogItem g_items[] = {
    {1, 2, "Settings", DI_LABEL, 0, 0, nullptr},
    {3, 2, "Count", DI_INT, -100, 100, nullptr},
    {3, 20, "Size", DI_UINT, 0, -1, nullptr},
    {3, 34, "When", DI_TIME, 0, 0, nullptr},
    {6, 2, "Loop", DI_CHECK, 0, 0, nullptr},
    {6, 20, "Mode\0Merge\0Replace\0Append\0", DI_CHOICE, 0, 0, nullptr},
    {7, 40, "Key", DI_KEY, 0, 0, nullptr},
    {11, 2, "Name", DI_TEXT, 1, 10, nullptr},
    {0, 0, nullptr, DI_BUTTONS, 2, 0, g_buttons},
};
DialogTable g_table = {"Everything", 18, 60, 9, g_items};

enum ItemIndex { kSettings, kCount, kSize, kWhen, kLoop, kMode, kKey, kName, kButtonList };

struct Values {
  int16_t count = 10;
  uint16_t size = 300;
  int32_t when = 0;
  int16_t loop = 0;
  int16_t mode = 0;
  int16_t key = 60;
  char name[11] = "abc";
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(StartMouse(true));
    g_steps.clear();
    g_step = 0;
    g_calls.clear();
    g_answer = kCallbackCancel;
    g_on_call = nullptr;
    SetIdleHook(RunStepsWhenIdle);
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    ASSERT_TRUE(StoreTimeBase(120));
    InitTrackTable();
    // The blocks of an earlier test belong to a heap that is gone.
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(ResetMeterMap(g_meter, false));
    ASSERT_TRUE(ResetTempoMap(g_tempo, false));
    ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  }
  void TearDown() override {
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    EXPECT_EQ(CurrentDialogWindow(), nullptr);
    EXPECT_EQ(EventMaskDepth(), 0);
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ShutdownMessages();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }

  int Run(Values& v) {
    return RunDialogCb(&g_table, RecordingCallback, &v.count, &v.size, &v.when, &v.loop, &v.mode, &v.key, v.name);
  }
  int Run(Values& v, const std::vector<int>& keys) {
    Script(keys);
    return Run(v);
  }
  // The item that has the cursor after the keys: Alt+A asks the callback,
  // which ends the dialog.
  int CurrentAfter(const std::vector<int>& keys) {
    Values v;
    g_calls.clear();
    g_answer = kCallbackCancel;
    std::vector<int> all = keys;
    all.push_back(AltLetterKey('A'));
    EXPECT_EQ(Run(v, all), kDialogCancelled);
    EXPECT_EQ(g_calls.size(), 1u);
    return g_calls.empty() ? -1 : g_calls[0].current;
  }

  // The text of count cells from a column, box characters in UTF-8.
  static std::string Cells(int row, int col, int count) {
    const std::string bytes = VirtualRowCp437(row);
    return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()) + col, count);
  }

  testing::ErrorCapture errors;
};

// Moving among the items --------------------------------------------------

TEST_F(DialogTest, TabVisitsTheEditableItemsInTableOrderStartingAfterALabel) {
  // The label and the button list are never visited; Tab wraps at the end.
  const std::vector<int> tab_order = {kCount, kSize, kWhen, kLoop, kMode, kKey, kName, kCount, kSize};
  for (size_t n = 0; n < tab_order.size(); ++n) {
    EXPECT_EQ(CurrentAfter(std::vector<int>(n, kKeyTab)), tab_order[n]) << n << " Tabs";
  }
  const std::vector<int> back_order = {kCount, kName, kKey, kMode, kLoop, kWhen, kSize, kCount};
  for (size_t n = 0; n < back_order.size(); ++n) {
    EXPECT_EQ(CurrentAfter(std::vector<int>(n, kKeyShiftTab)), back_order[n]) << n << " Shift-Tabs";
  }
  EXPECT_TRUE(errors.empty());
}

// The program runs with the terminal's cursor hidden; each field shows it
// where typing goes, and the current item's label stands reversed.
TEST_F(DialogTest, TheCurrentFieldHasItsLabelReversedAndTheCursorWhereTypingGoes) {
  HideCursor();
  Values v;
  char when[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, 0, when);
  char key[4];
  PitchToTextTo(v.key, key);
  struct Stop {
    int item;
    int label_col;  // where the label starts in the window
    int cursor_row, cursor_col;
  };
  // Text fields: after the text; the check box: inside its brackets; the
  // choice list: on the mark of the chosen row.
  const Stop stops[] = {
      {kCount, 2, 3, 8 + 2},
      {kSize, 20, 3, 25 + 3},
      {kWhen, 34, 3, 39 + int(std::strlen(when))},
      {kLoop, 6, 6, 3},
      {kMode, 21, 7, 21},
      {kKey, 40, 7, 44 + int(std::strlen(key))},
      {kName, 2, 11, 7 + 3},
  };
  const uint8_t reverse = MakeAttribute(0, 7), hotkey = MakeAttribute(14, 0);
  for (const Stop& stop : stops) {
    g_steps.push_back([&, stop] {
      SCOPED_TRACE(g_items[stop.item].label);
      const VirtualCursor cursor = VirtualCursorState();
      EXPECT_TRUE(cursor.visible);
      EXPECT_EQ(cursor.row, kTop + stop.cursor_row);
      EXPECT_EQ(cursor.col, kLeft + stop.cursor_col);
      for (const Stop& other : stops) {
        const Cell first = VirtualCell(kTop + g_items[other.item].row, kLeft + other.label_col);
        EXPECT_EQ(first.ch, static_cast<uint8_t>(g_items[other.item].label[0])) << g_items[other.item].label;
        EXPECT_EQ(first.attr, other.item == stop.item ? reverse : hotkey) << g_items[other.item].label;
      }
      // Typing in the prefilled name adds to it.
      Script(stop.item == kName ? std::vector<int>{'d', kKeyEnter} : std::vector<int>{kKeyTab});
    });
  }
  EXPECT_EQ(Run(v), kDialogAccepted);
  EXPECT_EQ(g_step, g_steps.size());
  EXPECT_STREQ(v.name, "abcd");
  EXPECT_FALSE(VirtualCursorState().visible);
  EXPECT_TRUE(errors.empty());
}

TEST_F(DialogTest, AltLetterGoesToTheFirstEditableItemWithThatLetter) {
  // "Settings" is a label: Alt+S finds "Size".
  EXPECT_EQ(CurrentAfter({AltLetterKey('S')}), kSize);
  EXPECT_EQ(CurrentAfter({AltLetterKey('w')}), kWhen);
  EXPECT_EQ(CurrentAfter({AltLetterKey('M')}), kMode);
  EXPECT_EQ(CurrentAfter({AltLetterKey('K')}), kKey);
  // A letter no item has leaves the cursor where it was.
  EXPECT_EQ(CurrentAfter({kKeyTab, AltLetterKey('Q')}), kSize);
}

TEST_F(DialogTest, UpFromTheTopOfAChoiceListMovesGeometrically) {
  // Up from Mode (6, 20): Size (3, 20) scores 3, Count 1803, When 1403.
  EXPECT_EQ(CurrentAfter({AltLetterKey('M'), kKeyUp}), kSize);
  // Down from Count (3, 2): Loop (6, 2) scores 3, Name (11, 2) 9.
  EXPECT_EQ(CurrentAfter({kKeyDown}), kLoop);
  // Right from Count: Size on its own row.
  EXPECT_EQ(CurrentAfter({kKeyRight}), kSize);
}

// Check boxes laid out for the geometric moves, 12 x 50 at screen row 5,
// column 14; the cursor sits on a box's mark, one column right of it.
DialogItem g_grid_items[] = {
    {2, 2, "Alpha", DI_CHECK, 0, 0, nullptr},    // 0
    {2, 30, "Bravo", DI_CHECK, 0, 0, nullptr},   // 1
    {4, 10, "Charlie", DI_CHECK, 0, 0, nullptr}, // 2
    {6, 2, "Delta", DI_CHECK, 0, 0, nullptr},    // 3
    {4, 40, "Echo", DI_CHECK, 0, 0, nullptr},    // 4
};

struct MoveCase {
  int from;
  int key;
  int want;
  const char* why;
};

TEST_F(DialogTest, ArrowsMoveToTheNearestItemWithRowsOrColumnsWeighingAHundredTimes) {
  DialogTable table = {"", 12, 50, 5, g_grid_items};
  const MoveCase cases[] = {
      {0, kKeyRight, 1, "Bravo on the same row beats Charlie, nearer in columns"},
      {0, kKeyDown, 3, "Delta in the same column beats Charlie, nearer in rows"},
      {3, kKeyUp, 0, "Alpha straight above"},
      {1, kKeyRight, 4, "Echo is the only item further right"},
      {2, kKeyLeft, 0, "Alpha and Delta tie: the earlier item wins"},
      {0, kKeyUp, 0, "nothing above: the cursor stays"},
      {0, kKeyLeft, 0, "Delta shares the column, which is not strictly left"},
      {4, kKeyRight, 4, "nothing to the right"},
  };
  for (const MoveCase& c : cases) {
    int16_t v[5] = {};
    int cursor_row = -1, cursor_col = -1;
    g_steps = {[&] {
      cursor_row = VirtualCursorState().row;
      cursor_col = VirtualCursorState().col;
      Script({kKeyEscape});
    }};
    g_step = 0;
    Script(std::vector<int>(c.from, kKeyTab));
    Script({c.key});
    EXPECT_EQ(RunDialog(&table, &v[0], &v[1], &v[2], &v[3], &v[4]), kDialogCancelled);
    const DialogItem& want = g_grid_items[c.want];
    EXPECT_EQ(cursor_row, 5 + want.row) << c.why;
    EXPECT_EQ(cursor_col, 14 + want.col + 1) << c.why;
    for (int16_t value : v) EXPECT_EQ(value, 0);
  }
}

TEST_F(DialogTest, WithTwoItemsEveryArrowTogglesAndWithOneItTheCursorStays) {
  DialogItem items[] = {
      {2, 2, "One", DI_CHECK, 0, 0, nullptr},
      {2, 20, "Two", DI_CHECK, 0, 0, nullptr},
  };
  struct Case {
    int count;
    std::vector<int> keys;
    int want;
  };
  const Case cases[] = {
      {2, {kKeyLeft}, 1},  // no item is left of One, yet the cursor goes to Two
      {2, {kKeyUp}, 1},
      {2, {kKeyDown, kKeyDown}, 0},
      {2, {kKeyTab, kKeyRight}, 0},
      {1, {kKeyDown}, 0},
      {1, {kKeyRight, kKeyTab}, 0},
  };
  for (const Case& c : cases) {
    DialogTable table = {"", 10, 40, static_cast<int16_t>(c.count), items};
    int16_t a = 0, b = 0;
    int cursor_col = -1;
    g_steps = {[&] {
      cursor_col = VirtualCursorState().col;
      Script({kKeyEscape});
    }};
    g_step = 0;
    Script(c.keys);
    const int result = c.count == 2 ? RunDialog(&table, &a, &b) : RunDialog(&table, &a);
    EXPECT_EQ(result, kDialogCancelled);
    // The window is 40 wide at column 19.
    EXPECT_EQ(cursor_col, 19 + items[c.want].col + 1) << c.count << " items, first key " << c.keys[0];
  }
}

// Fields and their values --------------------------------------------------

TEST_F(DialogTest, ReturnInsideAnyFieldAcceptsTheDialogWithThatFieldsValue) {
  struct Case {
    std::vector<int> keys;
    std::function<void(const Values&)> check;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{'-', '7', kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.count, -7); }, "count"},
      {{AltLetterKey('S'), '4', '2', kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.size, 42); }, "size"},
      {{AltLetterKey('W'), '3', kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.when, 2 * 480); }, "time"},
      {{AltLetterKey('K'), 'D', '5', kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.key, 62); }, "key"},
      {{AltLetterKey('K'), 'e', '?', kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.key, kAnyOctave + 4); },
       "any-octave key"},
      {{AltLetterKey('N'), 'd', 'e', kKeyEnter}, [](const Values& v) { EXPECT_STREQ(v.name, "abcde"); }, "name"},
      {{AltLetterKey('M'), kKeyDown, kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.mode, 1); }, "mode"},
      {{AltLetterKey('L'), kKeyEnter}, [](const Values& v) { EXPECT_EQ(v.loop, 1); }, "loop"},
  };
  for (const Case& c : cases) {
    Values v;
    EXPECT_EQ(Run(v, c.keys), kDialogAccepted) << c.what;
    c.check(v);
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(DialogTest, EscapeInAFieldKeepsItsOldValueWhileFieldsLeftEarlierKeepTheirNewOnes) {
  Values v;
  // Count is left with Tab and stored; Size is being typed when Escape comes.
  EXPECT_EQ(Run(v, {'5', kKeyTab, '7', '7', kKeyEscape}), kDialogCancelled);
  EXPECT_EQ(v.count, 5);
  EXPECT_EQ(v.size, 300);

  Values w;
  EXPECT_EQ(Run(w, {AltLetterKey('N'), kCtrlU, 'x', 'y', AltLetterKey('K'), 'G', '2', kKeyEscape}),
            kDialogCancelled);
  EXPECT_STREQ(w.name, "xy");
  EXPECT_EQ(w.key, 60);

  // A check box left with Escape keeps its old state too.
  Values x;
  EXPECT_EQ(Run(x, {AltLetterKey('L'), kKeyEscape}), kDialogCancelled);
  EXPECT_EQ(x.loop, 0);
}

TEST_F(DialogTest, NumberFieldsRefuseValuesOutOfRangeAndEditAgain) {
  Values v;
  EXPECT_EQ(Run(v, {'5', '0', '0', kKeyTab, '5', '0', kKeyEnter}), kDialogAccepted);
  EXPECT_EQ(v.count, 50);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Invalid number");
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is -100 thru 100");
}

TEST_F(DialogTest, AnUnknownPitchNameBeepsAndTheKeyFieldEditsAgain) {
  Values v;
  const int bells = VirtualBellCount();
  EXPECT_EQ(Run(v, {AltLetterKey('K'), 'H', '4', kKeyEnter, 'C', '4', kKeyEnter}), kDialogAccepted);
  EXPECT_EQ(v.key, 48);
  EXPECT_EQ(VirtualBellCount(), bells + 1);
}

// A MIDI keyboard for the key field: the notes a step plays, and how often
// the field listened.
std::vector<int> g_notes;
int g_listening = 0;
int g_listened = 0;
bool BeginListening() {
  ++g_listening;
  ++g_listened;
  return true;
}
int TakeNote() {
  if (g_notes.empty()) return -1;
  const int note = g_notes.front();
  g_notes.erase(g_notes.begin());
  return note;
}
void EndListening() { --g_listening; }
constexpr MidiKeyInput kKeyboard = {BeginListening, TakeNote, EndListening};

TEST_F(DialogTest, TheKeyFieldFollowsNotesPlayedUntilAnEndKeyAndTypedKeysGoToTheText) {
  SetMidiKeyInput(&kKeyboard);
  g_listening = g_listened = 0;
  g_notes.clear();
  std::string shown;
  // Notes played: the last one stays; a letter is ignored, Enter ends.
  Script({AltLetterKey('K')});
  g_steps = {[] { g_notes = {64}; },
             [&shown] {
               shown = Cells(kTop + 7, kLeft + 40, 12);
               g_notes = {67};
             },
             [] { Script({'x', kKeyEnter}); }};
  Values v;
  EXPECT_EQ(Run(v), kDialogAccepted);
  EXPECT_EQ(v.key, 67);
  char e4[4];
  PitchToTextTo(64, e4);
  EXPECT_NE(shown.find(e4), std::string::npos) << shown;
  EXPECT_EQ(g_listened, 1);
  EXPECT_EQ(g_listening, 0);

  // A key first: the name is typed, MIDI plays no part.
  g_steps.clear();
  g_step = 0;
  Values typed;
  EXPECT_EQ(Run(typed, {AltLetterKey('K'), 'D', '4', kKeyEnter}), kDialogAccepted);
  EXPECT_EQ(typed.key, 50);
  EXPECT_EQ(g_listened, 2);
  EXPECT_EQ(g_listening, 0);
  SetMidiKeyInput(nullptr);
}

// The waits (polls with a timeout other than 0) since the last look.
std::vector<int> WaitsSinceLastLook() {
  std::vector<int> waits;
  for (int timeout : VirtualTakePollTimeouts())
    if (timeout != 0) waits.push_back(timeout);
  return waits;
}

// The key field looks at MIDI In from its idle work, so only while it waits
// for a note is the wait for input short; elsewhere in the dialog, with
// idle work that has nothing due, the wait lasts until input comes.
TEST_F(DialogTest, OnlyAKeyFieldWaitingForANoteShortensTheWaitForInput) {
  SetMidiKeyInput(&kKeyboard);
  g_notes.clear();
  SetIdleHook([] {
    RunStepsWhenIdle();
    IdleDueIn(kIdleNothingDue);
  });
  std::vector<int> in_name, in_key, after_key;
  Script({AltLetterKey('N')});
  g_steps = {[] { VirtualTakePollTimeouts(); },
             [&] {
               in_name = WaitsSinceLastLook();
               Script({AltLetterKey('K')});
             },
             [] { VirtualTakePollTimeouts(); },
             [&] {
               in_key = WaitsSinceLastLook();
               g_notes = {64};
             },
             [] { Script({kKeyTab}); },
             [] { VirtualTakePollTimeouts(); },
             [&] {
               after_key = WaitsSinceLastLook();
               Script({kKeyEnter});
             }};
  Values v;
  EXPECT_EQ(Run(v), kDialogAccepted);
  EXPECT_EQ(v.key, 64);
  EXPECT_EQ(in_name, std::vector<int>{kIdleNothingDue}) << "the text field";
  EXPECT_EQ(in_key, std::vector<int>{kIdlePollMs}) << "the key field listening";
  EXPECT_EQ(after_key, std::vector<int>{kIdleNothingDue}) << "the field after it";
  SetMidiKeyInput(nullptr);
}

TEST_F(DialogTest, AltLetterMovesToACheckBoxAndTogglesItInOneStroke) {
  struct Case {
    std::vector<int> keys;
    int want;
  };
  const Case cases[] = {
      {{AltLetterKey('L'), kKeyEnter}, 1},
      {{AltLetterKey('L'), AltLetterKey('L'), kKeyEnter}, 0},  // its own Alt letter again
      {{AltLetterKey('L'), 'l', kKeyEnter}, 0},                 // its letter typed plain
      {{AltLetterKey('L'), 'L', '+', kKeyEnter}, 1},
      {{AltLetterKey('L'), '-', 'x', kKeyEnter}, 0},
      {{kKeyDown, ' ', ' ', ' ', kKeyEnter}, 1},  // reached by a move: no toggle on entry
  };
  for (const Case& c : cases) {
    Values v;
    EXPECT_EQ(Run(v, c.keys), kDialogAccepted);
    EXPECT_EQ(v.loop, c.want) << "after " << c.keys.size() << " keys";
  }
}

TEST_F(DialogTest, TheChoiceListFollowsKeysLettersAndTheMouse) {
  // The choices are on screen rows 9..11, columns 29..40.
  struct Case {
    std::vector<int> keys;
    std::vector<std::pair<int, int>> clicks;  // after the keys
    bool escape_after;                        // the clicks alone do not end the dialog
    int want;
    int result;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{AltLetterKey('M'), kKeyEnd, kKeyEnter}, {}, false, 2, kDialogAccepted, "End"},
      {{AltLetterKey('M'), kKeyEnd, kKeyHome, kKeyEnter}, {}, false, 0, kDialogAccepted, "Home"},
      {{AltLetterKey('M'), 'a', kKeyEnter}, {}, false, 2, kDialogAccepted, "letter"},
      {{AltLetterKey('M'), 'R', kKeyEnter}, {}, false, 1, kDialogAccepted, "capital letter"},
      {{AltLetterKey('M'), 'z', kKeyEnter}, {}, false, 0, kDialogAccepted, "a letter no choice has"},
      {{AltLetterKey('M'), kKeyDown, kKeyDown, kKeyEscape}, {}, false, 2, kDialogCancelled,
       "the variable follows every change"},
      {{}, {{11, 33}}, true, 2, kDialogCancelled, "a click chooses its row"},
      {{}, {{10, 30}, {10, 30}}, false, 1, kDialogAccepted, "a double click accepts"},
      {{}, {{10, 29}, {11, 29}}, true, 2, kDialogCancelled, "two rows are no double click"},
      {{}, {{11, 45}}, true, 0, kDialogCancelled, "beyond the longest choice"},
  };
  for (const Case& c : cases) {
    Values v;
    Script(c.keys);
    for (auto [row, col] : c.clicks) Click(row, col);
    g_steps.clear();
    g_step = 0;
    if (c.escape_after) g_steps = {[] { Script({kKeyEscape}); }};
    EXPECT_EQ(Run(v), c.result) << c.what;
    EXPECT_EQ(v.mode, c.want) << c.what;
  }
}

TEST_F(DialogTest, AFirstItemThatIsALabelAndDialogsWithoutFieldsStillRun) {
  DialogItem items[] = {
      {2, 2, "Only words here", DI_LABEL, 0, 0, nullptr},
  };
  DialogTable table = {"", 8, 30, 1, items};
  Script({'x', kKeyTab, kKeyEnter});
  EXPECT_EQ(RunDialog(&table), kDialogAccepted);
  Script({kKeyEscape});
  EXPECT_EQ(RunDialog(&table), kDialogCancelled);
}

// Buttons and the callback --------------------------------------------------

TEST_F(DialogTest, TheOkayAndCancelButtonsAnswerWhenReleasedOnThem) {
  struct Case {
    int press_col, release_col;
    int result;
    const char* what;
  };
  // Okay spans screen columns 29..36 and Cancel 38..47 on rows 16..18.
  const Case cases[] = {
      {31, 33, kDialogAccepted, "Okay"},
      {40, 46, kDialogCancelled, "Cancel"},
      {31, 50, -1, "Okay released elsewhere"},
      {40, 30, -1, "Cancel released on Okay"},
  };
  for (const Case& c : cases) {
    Values v;
    VirtualScriptKey('9');  // typed into Count, stored only when it is left
    VirtualScriptMouse(MouseAction::kPress, 1, 17, c.press_col);
    VirtualScriptMouse(MouseAction::kMotion, 1, 17, c.release_col);
    VirtualScriptMouse(MouseAction::kRelease, 1, 17, c.release_col);
    g_steps.clear();
    g_step = 0;
    if (c.result < 0) g_steps = {[] { Script({kKeyEnter}); }};
    EXPECT_EQ(Run(v), c.result < 0 ? kDialogAccepted : c.result) << c.what;
    EXPECT_EQ(v.count, 9) << c.what;
  }
}

TEST_F(DialogTest, TheButtonListReportsItsLetterOrCodeWithTheCurrentItem) {
  Values v;
  g_answer = kCallbackContinue;
  // Alt+A from Size; then a click on Zap, which has no letter.
  VirtualScriptKey(kKeyTab);
  VirtualScriptKey(AltLetterKey('a'));
  Click(14, 62);
  g_steps = {[] { Script({kKeyEnter}); }};
  EXPECT_EQ(Run(v), kDialogAccepted);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].code, 'A');
  EXPECT_EQ(g_calls[0].current, kSize);
  EXPECT_EQ(g_calls[1].code, -7);
  EXPECT_EQ(g_calls[1].current, kSize);

  // A click on Apply answers as its letter; 1 ends the dialog accepted.
  g_calls.clear();
  g_answer = kCallbackAccept;
  Click(13, 52);
  EXPECT_EQ(Run(v), kDialogAccepted);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].code, 'A');
  EXPECT_EQ(g_calls[0].current, kCount);

  // Without a callback the button list does nothing.
  g_calls.clear();
  Script({AltLetterKey('A'), kKeyEnter});
  EXPECT_EQ(RunDialog(&g_table, &v.count, &v.size, &v.when, &v.loop, &v.mode, &v.key, v.name), kDialogAccepted);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(DialogTest, ACallbackAnsweringThreeHasEveryValueRedrawnFromItsVariable) {
  Values v;
  g_answer = kCallbackRedraw;
  g_on_call = [&v] {
    v.count = 99;
    v.loop = 1;
    std::strcpy(v.name, "redrawn");
  };
  std::string count_field, loop_box, name_field;
  g_steps = {[&] {
    // Count's value at window (3, 8), Loop's box at (6, 2), Name's at (11, 7).
    count_field = Cells(kTop + 3, kLeft + 8, 6);
    loop_box = Cells(kTop + 6, kLeft + 2, 3);
    name_field = Cells(kTop + 11, kLeft + 7, 10);
    Script({kKeyEnter});
  }};
  Script({AltLetterKey('A')});
  EXPECT_EQ(Run(v), kDialogAccepted);
  EXPECT_EQ(count_field, "99    ");
  EXPECT_EQ(loop_box, "[X]");
  EXPECT_EQ(name_field, "redrawn   ");
  EXPECT_EQ(v.count, 99);
  EXPECT_EQ(v.loop, 1);
}

TEST_F(DialogTest, AClickOnAnItemEntersIt) {
  Values v;
  // Loop's box and label: screen row 8, columns 11..18.
  Click(8, 17);
  Script({kKeyEnter});
  EXPECT_EQ(Run(v), kDialogAccepted);
  EXPECT_EQ(v.loop, 1);

  // Size: row 5, columns 29..39; then its value is typed.
  Values w;
  Click(5, 38);
  Script({'1', '2', kKeyEnter});
  EXPECT_EQ(Run(w), kDialogAccepted);
  EXPECT_EQ(w.size, 12);

  // A press on the box that is released off it does not toggle.
  Values x;
  VirtualScriptMouse(MouseAction::kPress, 1, 8, 12);
  VirtualScriptMouse(MouseAction::kMotion, 1, 3, 3);
  VirtualScriptMouse(MouseAction::kRelease, 1, 3, 3);
  Script({kKeyEnter});
  EXPECT_EQ(Run(x), kDialogAccepted);
  EXPECT_EQ(x.loop, 0);
}

// Drawing ------------------------------------------------------------------

TEST_F(DialogTest, ASmallDialogIsDrawnAsItsTableSays) {
  ASSERT_TRUE(InitialiseMessages(24, "idle"));
  DialogItem items[] = {
      {2, 3, "Beats", DI_INT, -5, 20, nullptr},
      {4, 3, "Swing", DI_CHECK, 0, 0, nullptr},
  };
  // 9 x 30 at screen row 12 - 4 - 1, column 40 - 15 - 1.
  DialogTable table = {"Tempo", 9, 30, 2, items};
  int16_t beats = 7, swing = 1;
  std::vector<std::string> rows;
  std::string message;
  Cell title = {}, current = {}, hotkey = {}, frame = {};
  g_steps = {[&] {
    for (int r = 7; r <= 15; ++r) rows.push_back(Cells(r, 24, 30));
    message = VirtualRowText(24);
    title = VirtualCell(7, 24 + 12);
    current = VirtualCell(9, 24 + 3);
    hotkey = VirtualCell(11, 24 + 7);
    frame = VirtualCell(9, 24 + 8);
    Script({kKeyEscape});
  }};
  EXPECT_EQ(RunDialog(&table, &beats, &swing), kDialogCancelled);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "╔══════════╡Tempo╞═══════════╗");
  EXPECT_EQ(rows[1], "║       ┌──────┐             ║");
  EXPECT_EQ(rows[2], "║  Beats│7     │             ║");
  EXPECT_EQ(rows[3], "║       └──────┘             ║");
  EXPECT_EQ(rows[4], "║  [X] Swing                 ║");
  EXPECT_EQ(rows[5], "║    ╔══════╗ ┌────────┐     ║");
  EXPECT_EQ(rows[6], "║    ║ Okay ║ │ Cancel │     ║");
  EXPECT_EQ(rows[7], "║    ╚══════╝ └────────┘     ║");
  EXPECT_EQ(rows[8], "╚════════════════════════════╝");
  EXPECT_EQ(title.ch, 'T');
  EXPECT_EQ(title.attr, MakeAttribute(0, 7));  // reverse video
  // The field with the cursor has its label reversed, the others their
  // hotkey letter lit.
  EXPECT_EQ(current.ch, 'B');
  EXPECT_EQ(current.attr, MakeAttribute(0, 7));
  EXPECT_EQ(hotkey.ch, 'S');
  EXPECT_EQ(hotkey.attr, MakeAttribute(14, 0));
  EXPECT_EQ(frame.attr, MakeAttribute(7, 0));
  const std::string hint = "DIALOG BOX: Press <Return> only when done with entire dialog box.";
  EXPECT_EQ(message, hint + std::string(80 - hint.size(), ' '));
  // Afterwards the screen and the message line are as before.
  EXPECT_EQ(VirtualRowText(9), std::string(80, ' '));
  EXPECT_EQ(VirtualRowText(24), "idle" + std::string(76, ' '));
}

TEST_F(DialogTest, AChoiceListIsFramedWithItsTitleOnTheTopEdge) {
  DialogItem items[] = {
      {2, 3, "Sort\0By name\0By size\0", DI_CHOICE, 0, 0, nullptr},
  };
  DialogTable table = {"", 10, 30, 1, items};
  int16_t choice = 1;
  std::vector<std::string> rows;
  VirtualCursor cursor = {};
  g_steps = {[&] {
    for (int r = 8; r <= 11; ++r) rows.push_back(Cells(r, 24 + 2, 15));
    cursor = VirtualCursorState();
    Script({kKeyEscape});
  }};
  EXPECT_EQ(RunDialog(&table, &choice), kDialogCancelled);
  // The frame runs from column 2 to 3 + 11 + 2 and from row 2 to row 5;
  // the window's top-left is screen row 12 - 5 - 1, column 24.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "┌─Sort────────┐");
  EXPECT_EQ(rows[1], "│( ) By name  │");
  EXPECT_EQ(rows[2], "│(*) By size  │");
  EXPECT_EQ(rows[3], "└─────────────┘");
  EXPECT_EQ(cursor.row, 6 + 4);
  EXPECT_EQ(cursor.col, 24 + 3 + 1);
}

// Failures ------------------------------------------------------------------

TEST_F(DialogTest, AValueListThatDoesNotMatchTheTableIsRefusedBeforeAnythingIsWritten) {
  Values v;
  void* too_few[] = {&v.count, &v.size};
  const std::string before = VirtualRowText(10);
  EXPECT_EQ(RunDialogWithValues(&g_table, nullptr, too_few, 2), kDialogCancelled);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "INTERNAL ERROR");
  EXPECT_EQ(errors.errors()[0].module, "dialog");
  EXPECT_EQ(VirtualRowText(10), before);

  // Through the template as well: one pointer too many.
  int16_t extra = 0;
  errors.clear();
  EXPECT_EQ(RunDialog(&g_table, &v.count, &v.size, &v.when, &v.loop, &v.mode, &v.key, v.name, &extra),
            kDialogCancelled);
  EXPECT_EQ(errors.errors().size(), 1u);

  // A null pointer where a variable belongs.
  void* with_null[] = {&v.count, &v.size, nullptr, &v.loop, &v.mode, &v.key, v.name};
  errors.clear();
  EXPECT_EQ(RunDialogWithValues(&g_table, nullptr, with_null, 7), kDialogCancelled);
  EXPECT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(v.count, 10);
}

TEST_F(DialogTest, ASecondButtonListIsAnInternalError) {
  DialogButton buttons[] = {{"Go", 0, 2, 2, 0, nullptr, 0, 0}};
  DialogItem items[] = {
      {0, 0, nullptr, DI_BUTTONS, 1, 0, buttons},
      {0, 0, nullptr, DI_BUTTONS, 1, 0, buttons},
  };
  DialogTable table = {"", 10, 30, 2, items};
  EXPECT_EQ(RunDialog(&table), kDialogCancelled);
  ASSERT_EQ(errors.messages(), std::vector<std::string>{"Multiple button list"});
  EXPECT_EQ(errors.errors()[0].module, "dialog");
  EXPECT_EQ(FrontWindow(), BackgroundWindow());
}

TEST_F(DialogTest, ADialogTooBigForTheScreenIsOutOfWindowMemory) {
  DialogItem items[] = {{2, 2, "Wide", DI_LABEL, 0, 0, nullptr}};
  DialogTable table = {"", 30, 40, 1, items};
  EXPECT_EQ(RunDialog(&table), kDialogCancelled);
  EXPECT_EQ(errors.messages(), std::vector<std::string>{"Out of window memory"});
  EXPECT_EQ(FrontWindow(), BackgroundWindow());
}

// Prompts ------------------------------------------------------------------

TEST_F(DialogTest, PromptsReturnTheNewValueOrLeaveItWhenCancelled) {
  int16_t number = 5;
  Script({'1', '2', kKeyEnter});
  EXPECT_EQ(PromptNumber(&number, "Level:", -20, 20), 1);
  EXPECT_EQ(number, 12);
  Script({'3', kKeyEscape});
  EXPECT_EQ(PromptNumber(&number, "Level:", -20, 20), 0);
  EXPECT_EQ(number, 12);

  uint16_t count = 4;
  Script({'6', '0', '0', kKeyEnter, '3', '0', '0', kKeyEnter});
  EXPECT_EQ(PromptUnsigned(&count, "Enter value for From marker:", 0, 500), 1);
  EXPECT_EQ(count, 300);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is 0 thru 500");

  int32_t time = 0;
  Script({'4', kKeyEnter});
  EXPECT_EQ(PromptTime(&time, "Goto time:"), 1);
  EXPECT_EQ(time, 3 * 480);

  char text[9] = "old";
  Script({kCtrlU, 'n', 'e', 'w', kKeyEnter});
  EXPECT_EQ(PromptText("Track name:", text, 8, 0), 1);
  EXPECT_STREQ(text, "new");
  Script({'x', kKeyEscape});
  EXPECT_EQ(PromptText("Track name:", text, 8, 0), 0);
  EXPECT_STREQ(text, "new");
}

TEST_F(DialogTest, APasswordPromptShowsStarsAndNeedsItsMinimumLength) {
  char password[9] = "";
  std::string shown;
  // "Password:" is 9 long: the dialog is 9 + 13 + 8 = 30 wide at column 24;
  // the field at row 2, column 2 + 9 + 1.
  g_steps = {[&] {
    shown = Cells(12 - 4 - 1 + 2, 24 + 12, 8);
    Script({kKeyEnter});
  }};
  const int bells = VirtualBellCount();
  Script({'a', 'b', kKeyEnter, 'c'});  // two characters are too few
  EXPECT_EQ(PromptText("Password:", password, 8, 3, true), 1);
  EXPECT_EQ(shown, "***     ");
  EXPECT_STREQ(password, "abc");
  EXPECT_EQ(VirtualBellCount(), bells + 1);
}

TEST_F(DialogTest, ANumberPromptFitsItsFrameInsideTheWindow) {
  // "Enter value for From marker:" is 28 long: the frame reaches column
  // 2 + 28 + 7 = 37, the window is 28 + 12 wide with its border at 39.
  int16_t number = 1;
  std::string row;
  g_steps = {[&] {
    row = Cells(12 - 4 - 1 + 2, 40 - 20 - 1, 40);
    Script({kKeyEnter});
  }};
  EXPECT_EQ(PromptNumber(&number, "Enter value for From marker:", 0, 100), 1);
  EXPECT_EQ(row, "║ Enter value for From marker:│1     │ ║");
}

}  // namespace
}  // namespace melo
