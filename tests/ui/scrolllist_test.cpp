#include "ui/scrolllist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "support/fixtures.h"
#include "ui/input.h"

namespace melo {
namespace {

// The owner window and the list inside it, in screen cells.
constexpr int kOwnerRow = 2, kOwnerCol = 10;
constexpr int kListRow = 1, kListCol = 2;  // inside the owner
constexpr int kRows = 5, kCols = 8;
constexpr int kTop = kOwnerRow + kListRow;   // the list's top frame row
constexpr int kLeft = kOwnerCol + kListCol;  // the list's left frame column
constexpr int kBarCol = kLeft + kCols + 2;

const RoleColours kColours = {14, 7, 1};  // yellow mark, light grey on blue

int g_draw_calls = 0;

void DrawEntries(Window* w, int first_row, int rows, int first_index, int current) {
  ++g_draw_calls;
  for (int i = 0; i < rows; ++i) {
    int index = first_index + i;
    if (index == current) SwapWindowColours(w);
    PrintAt(w, first_row + i, 1, "Entry %02d", index);
    if (index == current) SwapWindowColours(w);
  }
}

class ScrollListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(StartMouse(true));
    owner = OpenWindow(15, 40, kOwnerRow, kOwnerCol);
    ASSERT_NE(owner, nullptr);
    ClearWindow(owner);
    ShowWindow(owner);
    g_draw_calls = 0;
  }
  void TearDown() override {
    if (list.window) DestroyScrollList(&list);
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }

  void Make(int count, int current) {
    ASSERT_TRUE(CreateScrollList(&list, owner, kCols, kRows, kListRow, kListCol, kColours, current, count, DrawEntries));
  }

  // What the screen shows inside the frame on entry row r (0 ..).
  static std::string ShownRow(int r) { return VirtualRowCp437(kTop + 1 + r).substr(kLeft + 1, kCols); }

  // The state as the screen shows it: first entry shown and the reversed one.
  void ExpectShown(int first, int current) {
    EXPECT_EQ(list.first, first);
    EXPECT_EQ(list.current, current);
    char text[16];
    std::snprintf(text, sizeof text, "Entry %02d", first);
    EXPECT_EQ(ShownRow(0), text);
    uint8_t reversed = ColourAttribute(kColours.background, kColours.foreground, false);
    int row = current - first;
    ASSERT_TRUE(row >= 0 && row < kRows);
    EXPECT_EQ(VirtualCell(kTop + 1 + row, kLeft + 1).attr, reversed);
    EXPECT_EQ(ScrollListMarkRow(&list), MarkFor(current));
    EXPECT_EQ(VirtualCell(kTop + ScrollListMarkRow(&list), kBarCol).ch, kScrollMark);
  }

  // The mark row for a current entry among the 20 entries of most tests.
  int MarkFor(int current) const {
    if (list.count <= 1) return 1;
    return 1 + (current * (kRows - 1) + (list.count - 1) / 2) / (list.count - 1);
  }

  // Takes a scripted press (or other mouse event) and hands it to the list.
  int Mouse(MouseAction action, int row, int col) {
    VirtualScriptMouse(action, 1, row, col);
    return Take();
  }
  int Press(int row, int col) { return Mouse(MouseAction::kPress, row, col); }
  // Hands the next scripted mouse event to the list; what follows it in the
  // script stays for the list to take.
  int Take() {
    PushEventMask(kEventMouse);
    int key = WaitForEvent();
    PopEventMask();
    EXPECT_EQ(key, kMouseEventKey);
    return ScrollListMouse(&list);
  }

  Window* owner = nullptr;
  ScrollList list{};
};

TEST_F(ScrollListTest, CreateDrawsTheFramedEntriesAndTheScrollBarInsideTheOwner) {
  Make(20, 0);
  EXPECT_EQ(list.window->screen_row, kTop);
  EXPECT_EQ(list.window->screen_col, kLeft);
  EXPECT_EQ(list.bar->screen_col, kBarCol);
  EXPECT_EQ(VirtualRowCp437(kTop).substr(kLeft, kCols + 3), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\x1E");
  EXPECT_EQ(VirtualRowCp437(kTop + 1).substr(kLeft, kCols + 3), "\xB3" "Entry 00\xB3\xDB");
  for (int r = 1; r < kRows; ++r) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "\xB3" "Entry %02d\xB3\xB0", r);
    EXPECT_EQ(VirtualRowCp437(kTop + 1 + r).substr(kLeft, kCols + 3), expected) << r;
  }
  EXPECT_EQ(VirtualRowCp437(kTop + kRows + 1).substr(kLeft, kCols + 3),
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\x1F");
  EXPECT_EQ(VirtualCell(kTop + 2, kLeft + 1).attr, ColourAttribute(7, 1, false));
  EXPECT_EQ(VirtualCell(kTop + 1, kBarCol).attr, ColourAttribute(14, 1, false));
  ExpectShown(0, 0);

  // The windows belong to the owner and go with it.
  EXPECT_EQ(owner->children, list.window);
  EXPECT_EQ(list.window->sibling, list.bar);
  DestroyScrollList(&list);
  EXPECT_EQ(owner->children, nullptr);
  EXPECT_EQ(list.window, nullptr);
  DestroyScrollList(&list);  // harmless twice
}

TEST_F(ScrollListTest, CreateRefusesWhatCannotBeShown) {
  EXPECT_FALSE(CreateScrollList(&list, nullptr, kCols, kRows, 0, 0, kColours, 0, 20, DrawEntries));
  EXPECT_FALSE(CreateScrollList(&list, owner, 0, kRows, 0, 0, kColours, 0, 20, DrawEntries));
  EXPECT_FALSE(CreateScrollList(&list, owner, kCols, 0, 0, 0, kColours, 0, 20, DrawEntries));
  Window* front = FrontWindow();
  // The bar would pass the right edge of the screen.
  EXPECT_FALSE(CreateScrollList(&list, owner, 60, kRows, 0, 10, kColours, 0, 20, DrawEntries));
  EXPECT_EQ(FrontWindow(), front);
  EXPECT_EQ(owner->children, nullptr);
  EXPECT_EQ(list.window, nullptr);
}

TEST_F(ScrollListTest, ACurrentEntryBeyondTheFirstRowsIsCentredAtCreation) {
  Make(20, 10);
  ExpectShown(8, 10);
}

struct KeyCase {
  const char* name;
  int count;
  int start;  // the current index at creation
  int keys[6];
  int first, current;
};

TEST_F(ScrollListTest, KeysMoveTheCurrentEntryAndTheShownPart) {
  const int kCtrlZ = 26, kAltZ = 300;
  const KeyCase cases[] = {
      {"down moves within the shown rows", 20, 0, {kKeyDown}, 0, 1},
      {"down at the bottom row scrolls one", 20, 0, {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown}, 1, 5},
      {"up at the first entry stays", 20, 0, {kKeyUp}, 0, 0},
      {"up at the top row scrolls one", 20, 10, {kKeyUp, kKeyUp, kKeyUp}, 7, 7},
      {"down at the last entry stays", 20, 19, {kKeyDown}, 15, 19},
      {"page down moves by rows - 1", 20, 0, {kKeyPgDn}, 4, 4},
      {"page up moves by rows - 1", 20, 10, {kKeyPgUp}, 4, 6},
      {"page up near the top goes to the first", 20, 3, {kKeyPgUp}, 0, 0},
      {"page up at exactly one page goes to the first", 20, 4, {kKeyPgUp}, 0, 0},
      {"page down near the end goes to the last", 20, 17, {kKeyPgDn}, 15, 19},
      {"page down keeps the shown part in range", 20, 14, {kKeyPgDn}, 15, 18},
      {"home goes to the first", 20, 10, {kKeyHome}, 0, 0},
      {"end goes to the last", 20, 0, {kKeyEnd}, 15, 19},
      {"ctrl-z scrolls the shown part down, the current with it", 20, 2, {kCtrlZ, kCtrlZ}, 2, 4},
      {"alt-z scrolls the shown part up, the current with it", 20, 10, {kAltZ}, 7, 9},
      {"alt-z at the top changes nothing", 20, 2, {kAltZ}, 0, 2},
      {"ctrl-z at the end changes nothing", 20, 17, {kCtrlZ}, 15, 17},
      {"a short list ends at its last entry", 3, 0, {kKeyEnd}, 0, 2},
      {"a short list pages to its last entry", 3, 0, {kKeyPgDn}, 0, 2},
      {"a short list does not scroll", 3, 1, {kCtrlZ}, 0, 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.count, c.start);
    for (int key : c.keys) {
      if (key) {
        EXPECT_EQ(ScrollListKey(&list, key), 1);
      }
    }
    ExpectShown(c.first, c.current);
    DestroyScrollList(&list);
  }
}

TEST_F(ScrollListTest, OtherKeysAreLeftToTheCaller) {
  Make(20, 3);
  int draws = g_draw_calls;
  for (int key : {int{'a'}, int{kKeyEnter}, int{kKeyLeft}, int{kKeyTab}, 0}) EXPECT_EQ(ScrollListKey(&list, key), 0) << key;
  EXPECT_EQ(g_draw_calls, draws);
  ExpectShown(0, 3);
}

TEST_F(ScrollListTest, AnEmptyListTakesItsKeysAndDrawsNoEntry) {
  Make(0, 5);
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(g_draw_calls, 0);
  for (int key : {int{kKeyDown}, int{kKeyUp}, int{kKeyPgDn}, int{kKeyPgUp}, int{kKeyEnd}, int{kKeyHome}, 26, 300}) {
    EXPECT_EQ(ScrollListKey(&list, key), 1);
    EXPECT_EQ(list.current, 0);
    EXPECT_EQ(list.first, 0);
  }
  EXPECT_EQ(g_draw_calls, 0);
  EXPECT_EQ(ShownRow(0), std::string(kCols, ' '));
  EXPECT_EQ(Press(kTop + 1, kLeft + 2), 1);
  EXPECT_EQ(list.current, 0);
}

TEST_F(ScrollListTest, SettingTheCurrentEntryCentresItOnlyWhenItWasNotShown) {
  Make(20, 0);
  const struct {
    int index, first, current;
  } steps[] = {
      {3, 0, 3},    // shown: nothing scrolls
      {12, 10, 12}, // off the shown part: centred
      {11, 10, 11}, // shown again
      {19, 15, 19}, // centring stops at the end
      {50, 15, 19}, // cut to the last
      {2, 0, 2},    // centring stops at the start
      {-3, 0, 0},   // cut to the first
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.index);
    SetScrollListCurrent(&list, s.index);
    ExpectShown(s.first, s.current);
  }
}

TEST_F(ScrollListTest, ChangingTheCountCutsTheIndexesAndRedraws) {
  Make(20, 18);
  ExpectShown(15, 18);
  SetScrollListCount(&list, 10);
  ExpectShown(5, 9);
  EXPECT_EQ(ShownRow(4), "Entry 09");
  SetScrollListCount(&list, 3);
  ExpectShown(0, 2);
  EXPECT_EQ(ShownRow(3), std::string(kCols, ' '));  // no entry 3 any more
  SetScrollListCount(&list, 30);
  ExpectShown(0, 2);
  SetScrollListCount(&list, 0);
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(list.first, 0);
  EXPECT_EQ(ShownRow(0), std::string(kCols, ' '));
}

TEST_F(ScrollListTest, APressOnAnEntryMakesItCurrentAndADoubleClickChoosesIt) {
  Make(20, 10);  // entries 8 .. 12 shown
  EXPECT_EQ(Press(kTop + 1, kLeft + 3), 1);
  ExpectShown(8, 8);
  VirtualScriptTicks(kListDoubleClickTicks + 1);
  EXPECT_EQ(Press(kTop + 1, kLeft + 3), 1);  // too slow for a double click
  EXPECT_EQ(Press(kTop + 1, kLeft + 3), -1);
  ExpectShown(8, 8);

  // Two quick presses on different entries are two single clicks.
  EXPECT_EQ(Press(kTop + 3, kLeft + 1), 1);
  EXPECT_EQ(Press(kTop + 4, kLeft + 1), 1);
  ExpectShown(8, 11);
  // A press between them elsewhere breaks the pair.
  EXPECT_EQ(Press(kTop, kLeft), 1);  // the frame: taken, nothing changes
  EXPECT_EQ(Press(kTop + 4, kLeft + 1), 1);
  EXPECT_EQ(Press(kTop + 4, kLeft + 8), -1);
  ExpectShown(8, 11);
}

TEST_F(ScrollListTest, EventsOutsideTheListOrOtherThanPressesAreNotTaken) {
  Make(20, 0);
  EXPECT_EQ(Press(kTop + 2, kLeft - 1), 0);
  EXPECT_EQ(Press(kTop - 1, kBarCol), 0);
  EXPECT_EQ(Press(kTop + 2, kBarCol + 1), 0);
  EXPECT_EQ(Mouse(MouseAction::kRelease, kTop + 2, kLeft + 1), 0);
  EXPECT_EQ(Mouse(MouseAction::kMotion, kTop + 2, kLeft + 1), 0);
  ExpectShown(0, 0);
}

struct BarCase {
  const char* name;
  int start;    // current at creation
  int bar_row;  // the press, in the scroll bar window
  int first, current;
};

TEST_F(ScrollListTest, ScrollBarArrowsScrollOrGoToTheEndsAndTheTrackPages) {
  const BarCase cases[] = {
      {"the up arrow scrolls up one", 10, 0, 7, 9},
      {"the up arrow at the top goes to the first", 3, 0, 0, 0},
      {"the down arrow scrolls down one", 0, kRows + 1, 1, 1},
      {"the down arrow at the end goes to the last", 17, kRows + 1, 15, 19},
      {"below the mark pages down", 0, 4, 4, 4},
      {"above the mark pages up", 19, 2, 11, 15},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make(20, c.start);
    EXPECT_EQ(Press(kTop + c.bar_row, kBarCol), 1);
    ExpectShown(c.first, c.current);
    DestroyScrollList(&list);
  }
}

TEST_F(ScrollListTest, DraggingTheMarkScrollsToTheMatchingPlace) {
  Make(20, 0);
  ASSERT_EQ(ScrollListMarkRow(&list), 1);
  VirtualScriptMouse(MouseAction::kPress, 1, kTop + 1, kBarCol);
  VirtualScriptMouse(MouseAction::kMotion, 1, kTop + 2, kBarCol);
  VirtualScriptMouse(MouseAction::kMotion, 1, kTop + 3, kBarCol + 4);  // off the bar: its row counts
  VirtualScriptMouse(MouseAction::kRelease, 1, kTop + 3, kBarCol + 4);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(VirtualScriptLeft(), 0);
  ExpectShown(6, 10);  // the middle cell of five: the middle entry, scrolled into view
  EXPECT_EQ(ScrollListMarkRow(&list), 3);

  // Past the ends of the track the mark stops at the first or last entry.
  VirtualScriptMouse(MouseAction::kPress, 1, kTop + 3, kBarCol);
  VirtualScriptMouse(MouseAction::kMotion, 1, kTop + 12, kBarCol);
  VirtualScriptMouse(MouseAction::kRelease, 1, kTop + 12, kBarCol);
  EXPECT_EQ(Take(), 1);
  ExpectShown(15, 19);
  VirtualScriptMouse(MouseAction::kPress, 1, kTop + 5, kBarCol);
  VirtualScriptMouse(MouseAction::kRelease, 1, 0, kBarCol);
  EXPECT_EQ(Take(), 1);
  ExpectShown(0, 0);
}

TEST_F(ScrollListTest, EveryTrackCellOfTheMarkReadsBackAsTheSameCell) {
  for (int count : {2, 5, 6, 20, 97}) {
    SCOPED_TRACE(count);
    Make(count, 0);
    for (int row = 1; row <= kRows; ++row) {
      VirtualScriptMouse(MouseAction::kPress, 1, kTop + ScrollListMarkRow(&list), kBarCol);
      VirtualScriptMouse(MouseAction::kRelease, 1, kTop + row, kBarCol);
      EXPECT_EQ(Take(), 1);
      if (count >= kRows) {
        EXPECT_EQ(ScrollListMarkRow(&list), row);
      }
      EXPECT_GE(list.current, list.first);
      EXPECT_LT(list.current, list.first + kRows);
    }
    EXPECT_EQ(list.current, count - 1);
    DestroyScrollList(&list);
  }
}

}  // namespace
}  // namespace melo
