#include "ui/menubar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "support/fixtures.h"
#include "ui/colours.h"
#include "ui/input.h"

namespace melo {
namespace {

int g_handler_calls = 0;
bool g_menu_gone_in_handler = false;
Window* g_bar_window = nullptr;

void CountingHandler() {
  ++g_handler_calls;
  g_menu_gone_in_handler = FrontWindow() == g_bar_window;
}

const int kCtrlF2 = kKeyCtrlF1 + 1;
const int kAltX = AltLetterKey('X');

// File at column 2: New, Open..., a separator, Save (disabled), Quit (checked).
MenuItem g_file[] = {
    {"New", 0, "", -1, 0, CountingHandler, 1},
    {"Open", 0, "F3", kKeyF1 + 2, kMenuEllipsis, CountingHandler, 1},
    {"-", -1, "", -1, 0, nullptr, 0},
    {"Save", 0, "Ctrl-F2", kCtrlF2, 0, CountingHandler, 0},
    {"Quit", 0, "Alt-X", kAltX, kMenuChecked, nullptr, 1},
};
// Edit at column 8: Undo (disabled), a separator, Copy, Cut, Clear (Copy and
// Clear share the letter C).
MenuItem g_edit[] = {
    {"Undo", 0, "Alt-F1", kKeyAltF1, 0, nullptr, 0},
    {"-", -1, "", -1, 0, nullptr, 0},
    {"Copy", 0, "F2", kKeyF1 + 1, 0, nullptr, 1},
    {"Cut", 2, "", -1, 0, nullptr, 1},
    {"Clear", 0, "", -1, 0, nullptr, 1},
};
// View near the right edge: its menu does not fit below its title.
MenuItem g_view[] = {
    {"Tracks", 0, "F6", kKeyF1 + 5, kMenuChecked, nullptr, 1},
    {"Events", 0, "Ctrl-F6", kKeyCtrlF1 + 5, 0, nullptr, 1},
    {"Measures", 0, "", -1, 0, nullptr, 0},
    {"Comments", 0, "", -1, kMenuEllipsis, nullptr, 1},
};
// Nothing in it can be chosen; the enabled item is marked as a separator.
MenuItem g_dead[] = {
    {"Nothing", 0, "", -1, 0, nullptr, 0},
    {"-", -1, "", -1, 0, nullptr, 0},
    {"Line", 0, "", -1, kMenuSeparator, nullptr, 1},
};

MenuTitle g_titles[] = {
    {"File", g_file, 5, 2},
    {"Edit", g_edit, 5, 8},
    {"View", g_view, 4, 70},
};

// One look at the screen, taken each time the menu waits for input.
struct Look {
  int title, item;
  std::vector<std::string> rows;  // screen rows 0 .. 9 as UTF-8
  std::vector<std::vector<Cell>> cells;
};
std::vector<Look> g_looks;

void TakeLook(int title, int item) {
  Look look{title, item, {}, {}};
  for (int r = 0; r < 10; ++r) {
    look.rows.push_back(VirtualRowText(r));
    std::vector<Cell> row;
    for (int c = 0; c < 80; ++c) row.push_back(VirtualCell(r, c));
    look.cells.push_back(row);
  }
  g_looks.push_back(look);
}

const uint8_t kNormal = MakeAttribute(7, 0);   // the default menu colours
const uint8_t kHotkey = MakeAttribute(9, 0);
const uint8_t kReverse = MakeAttribute(0, 7);
const uint8_t kDim = MakeAttribute(kDimForeground, 0);  // a disabled item

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ResetColourSet();
    ASSERT_TRUE(StartMouse(true));
    ASSERT_TRUE(CreateMenuBar(&bar, g_titles, 3, 0, false));
    g_bar_window = bar.window;
    g_looks.clear();
    g_handler_calls = 0;
    g_menu_gone_in_handler = false;
    SetMenuHelpHook(TakeLook);
    g_titles[2].items = g_view;
    g_titles[2].count = 4;
  }
  void TearDown() override {
    DestroyMenuBar(&bar);
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }

  int RunKeys(int open_key, std::initializer_list<int> keys) {
    for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
    return RunMenuBar(&bar, open_key);
  }

  // Takes the first scripted mouse event as the caller would and runs the
  // bar with it; the rest of the script is for the menu.
  int RunMouse() {
    PushEventMask(kEventKey | kEventMouse);
    int key = WaitForEvent();
    PopEventMask();
    EXPECT_EQ(key, kMouseEventKey);
    return RunMenuBar(&bar, key);
  }

  static std::vector<int> Items() {
    std::vector<int> items;
    for (const Look& look : g_looks) items.push_back(look.item);
    return items;
  }
  static std::vector<int> Titles() {
    std::vector<int> titles;
    for (const Look& look : g_looks) titles.push_back(look.title);
    return titles;
  }

  // The menu has gone and the screen is as it was before it opened.
  void ExpectClosed() {
    EXPECT_EQ(FrontWindow(), bar.window);
    EXPECT_EQ(EventMaskDepth(), 0);
    EXPECT_EQ(EventMask(), kEventKey);
    for (int r = 1; r < 10; ++r) EXPECT_EQ(VirtualRowText(r), std::string(80, ' ')) << r;
    ExpectBarAtRest();
  }

  void ExpectBarAtRest() {
    EXPECT_EQ(VirtualRowText(0).substr(0, 12), "  File  Edit");
    for (int col : {2, 8, 70}) EXPECT_EQ(VirtualCell(0, col).attr, kHotkey) << col;
    for (int col : {3, 9, 71}) EXPECT_EQ(VirtualCell(0, col).attr, kNormal) << col;
  }

  MenuBar bar{};
};

TEST_F(MenuBarTest, TheBarAtRestShowsEveryTitleWithItsLetterInTheHotkeyColour) {
  EXPECT_EQ(VirtualRowText(0), "  File  Edit" + std::string(58, ' ') + "View      ");
  ExpectBarAtRest();
  EXPECT_EQ(bar.window->last_col, 79);
}

TEST_F(MenuBarTest, APulledDownMenuIsDrawnRowByRow) {
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyEscape}), kMenuClosed);
  ASSERT_EQ(g_looks.size(), 1u);
  const Look& look = g_looks[0];
  EXPECT_EQ(look.title, 0);
  EXPECT_EQ(look.item, 0);
  // Longest label "Open..." (7) + longest hotkey "Ctrl-F2" (7) + 6 columns.
  const char* expected[] = {
      "  ┌──────────────────┐",
      "  │ New              │",
      "  │ Open...       F3 │",
      "  │──────────────────│",
      "  │ Save     Ctrl-F2 │",
      "  │√Quit       Alt-X │",
      "  └──────────────────┘",
  };
  for (int r = 0; r < 7; ++r) EXPECT_EQ(look.rows[1 + r], std::string(expected[r]) + std::string(58, ' ')) << r;

  // The current item reversed, the others' letters lit only when enabled;
  // the disabled item dim from frame to frame, its hotkey too.
  const auto& cells = look.cells;
  for (int c = 3; c <= 20; ++c) EXPECT_EQ(cells[2][c].attr, kReverse) << c;
  EXPECT_EQ(cells[3][4].attr, kHotkey);   // O of Open
  EXPECT_EQ(cells[3][5].attr, kNormal);
  for (int c = 3; c <= 20; ++c) EXPECT_EQ(cells[5][c].attr, kDim) << c;  // Save
  EXPECT_EQ(cells[5][2].attr, kNormal);   // the frame beside it
  EXPECT_EQ(cells[6][4].attr, kHotkey);   // Q of Quit
  EXPECT_EQ(cells[4][2].attr, kNormal);   // the frame
  // On the bar only the open title's letter is lit.
  EXPECT_EQ(cells[0][2].attr, kHotkey);
  EXPECT_EQ(cells[0][8].attr, kNormal);
  EXPECT_EQ(cells[0][70].attr, kNormal);
  ExpectClosed();
}

TEST_F(MenuBarTest, TheCurrentItemsLetterIsNotLitAndAMnemonicInsideTheLabelIs) {
  EXPECT_EQ(RunKeys(AltLetterKey('E'), {kKeyDown, kKeyEscape}), kMenuClosed);
  ASSERT_EQ(g_looks.size(), 2u);
  const auto& cells = g_looks[1].cells;  // Cut current
  EXPECT_EQ(g_looks[1].rows[5].substr(8, 7), "│ Cut");
  EXPECT_EQ(cells[5][12].attr, kReverse);  // its t
  EXPECT_EQ(cells[6][10].attr, kHotkey);   // C of Clear
  EXPECT_EQ(cells[4][10].attr, kHotkey);   // C of Copy, no longer current
}

TEST_F(MenuBarTest, AMenuThatWouldPassTheRightEdgeMovesLeft) {
  MenuPlace place = MenuPlacement(&bar, 2);
  EXPECT_EQ(place.row, 1);
  EXPECT_EQ(place.rows, 6);
  EXPECT_EQ(place.cols, 11 + 7 + 6);  // "Comments..." and "Ctrl-F6"
  EXPECT_EQ(place.col, 80 - 24);
  EXPECT_EQ(MenuPlacement(&bar, 1).col, 8);

  EXPECT_EQ(RunKeys(AltLetterKey('V'), {kKeyEscape}), kMenuClosed);
  ASSERT_EQ(g_looks.size(), 1u);
  EXPECT_EQ(g_looks[0].rows[1].substr(0, 56), std::string(56, ' '));
  const char* expected[] = {
      "┌──────────────────────┐",
      "│√Tracks            F6 │",
      "│ Events       Ctrl-F6 │",
      "│ Measures             │",
      "│ Comments...          │",
      "└──────────────────────┘",
  };
  for (int r = 0; r < 6; ++r) EXPECT_EQ(g_looks[0].rows[1 + r], std::string(56, ' ') + expected[r]) << r;
  ExpectClosed();
}

TEST_F(MenuBarTest, LettersAndAltLettersOpenTheirTitlesAndOthersNone) {
  const struct {
    int key;
    int title;
  } cases[] = {
      {AltLetterKey('F'), 0}, {AltLetterKey('e'), 1}, {AltLetterKey('V'), 2}, {'f', 0},
      {'E', 1},               {AltLetterKey('X'), -1}, {kKeyF1, -1},          {'1', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MenuTitleForKey(&bar, c.key), c.title);
    g_looks.clear();
    VirtualScriptKey(kKeyEscape);
    EXPECT_EQ(RunMenuBar(&bar, c.key), kMenuClosed);
    if (c.title < 0) {
      EXPECT_TRUE(g_looks.empty());
      EXPECT_EQ(VirtualScriptLeft(), 1);  // the Escape was never asked for
      EXPECT_EQ(WaitForEvent(), kKeyEscape);
    } else {
      ASSERT_EQ(g_looks.size(), 1u);
      EXPECT_EQ(g_looks[0].title, c.title);
    }
    ExpectClosed();
  }
}

TEST_F(MenuBarTest, UpAndDownSkipSeparatorsAndDisabledItemsAndWrap) {
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyDown, kKeyDown, kKeyDown, kKeyUp, kKeyUp, kKeyEscape}), kMenuClosed);
  EXPECT_EQ(Items(), (std::vector<int>{0, 1, 4, 0, 4, 1}));
  EXPECT_EQ(VirtualBellCount(), 0);
}

TEST_F(MenuBarTest, EnterChoosesTheCurrentItem) {
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyDown, kKeyEnter}), 1);
  EXPECT_EQ(RunKeys(AltLetterKey('E'), {kKeyEnter}), 1 * 256 + 2);  // Undo is disabled: Copy is first
  EXPECT_EQ(g_handler_calls, 0);  // this bar does not run handlers
  ExpectClosed();
}

TEST_F(MenuBarTest, LeftAndRightMoveToTheNeighbouringTitlesAndWrap) {
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyLeft, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyEscape}),
            kMenuClosed);
  EXPECT_EQ(Titles(), (std::vector<int>{0, 2, 0, 1, 2, 0}));
  EXPECT_EQ(Items(), (std::vector<int>{0, 0, 0, 2, 0, 0}));
  // Each switch leaves one menu on the screen: the File menu's frame is gone
  // while Edit is open.
  EXPECT_EQ(g_looks[3].rows[1].substr(0, 14), std::string(8, ' ') + "┌─");
  ExpectClosed();
}

struct ChoiceCase {
  const char* name;
  int open;
  std::vector<int> keys;
  int result;
  int bells;
};

TEST_F(MenuBarTest, HotkeysAndLettersChooseEnabledItemsAndBeepOtherwise) {
  const ChoiceCase cases[] = {
      {"an item's key chooses it", AltLetterKey('F'), {kKeyF1 + 2}, 1, 0},
      {"an item's key that is not in the menu beeps", AltLetterKey('F'), {kKeyF1 + 1, kKeyEscape}, -1, 1},
      {"a disabled item's key beeps", AltLetterKey('F'), {kCtrlF2, kKeyEscape}, -1, 1},
      {"a disabled item's key beeps in any menu", AltLetterKey('E'), {kKeyAltF1, kKeyEscape}, -1, 1},
      {"an Alt key of an item chooses it", AltLetterKey('F'), {kAltX}, 4, 0},
      {"a letter chooses its item", AltLetterKey('F'), {'o'}, 1, 0},
      {"a letter of a disabled item beeps", AltLetterKey('F'), {'s', 'S', kKeyEscape}, -1, 2},
      {"a letter without an item beeps", AltLetterKey('E'), {'z', kKeyEscape}, -1, 1},
      {"a letter inside the label chooses", AltLetterKey('E'), {'T'}, 256 + 3, 0},
      {"a shared letter takes the next after the current", AltLetterKey('E'), {'c'}, 256 + 4, 0},
      {"a shared letter wraps to the first", AltLetterKey('E'), {kKeyDown, kKeyDown, 'c'}, 256 + 2, 0},
      {"the letter after the current wraps past the end", AltLetterKey('F'), {kKeyUp, 'n'}, 0, 0},
      {"other keys beep", AltLetterKey('F'), {kKeyHome, kKeyTab, kKeyEscape}, -1, 2},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    int bells = VirtualBellCount();
    for (int key : c.keys) VirtualScriptKey(static_cast<uint16_t>(key));
    EXPECT_EQ(RunMenuBar(&bar, c.open), c.result);
    EXPECT_EQ(VirtualBellCount() - bells, c.bells);
    EXPECT_EQ(VirtualScriptLeft(), 0);
    ExpectClosed();
  }
}

TEST_F(MenuBarTest, AMenuWithoutAChoosableItemHasNoCurrentItemAndEnterClosesIt) {
  g_titles[2].items = g_dead;
  g_titles[2].count = 3;
  EXPECT_EQ(RunKeys(AltLetterKey('V'), {kKeyDown, kKeyUp, 'l', kKeyEnter}), kMenuClosed);
  EXPECT_EQ(Items(), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(VirtualBellCount(), 1);  // the letter of the separator
  // "Nothing" (7) + 6 columns, moved left from column 70.
  const char* expected[] = {"┌───────────┐", "│ Nothing   │", "│───────────│", "│───────────│", "└───────────┘"};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(g_looks[0].rows[1 + r].substr(67), expected[r]) << r;
  for (int c = 1; c <= 11; ++c) EXPECT_EQ(g_looks[0].cells[2][67 + c].attr, kDim) << c;
  ExpectClosed();
}

TEST_F(MenuBarTest, HandlersRunAfterTheMenuHasGoneWhenTheBarRunsThem) {
  bar.run_handlers = true;
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyEnter}), 0);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_TRUE(g_menu_gone_in_handler);
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {'q'}), 4);  // Quit has no handler
  EXPECT_EQ(RunKeys(AltLetterKey('F'), {kKeyEscape}), kMenuClosed);
  EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(MenuBarTest, APressOnATitleOpensItAndAReleaseOnAnItemChoosesIt) {
  // Pressed on Edit, dragged over Undo (disabled: Copy stays current) and
  // Cut, released on Cut.
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 10);
  VirtualScriptMouse(MouseAction::kMotion, 1, 2, 12);
  VirtualScriptMouse(MouseAction::kMotion, 1, 5, 12);
  VirtualScriptMouse(MouseAction::kRelease, 1, 5, 12);
  EXPECT_EQ(RunMouse(), 256 + 3);
  EXPECT_EQ(Titles(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Items(), (std::vector<int>{2, 2, 3}));
  ExpectClosed();
}

struct MouseCase {
  const char* name;
  std::vector<MouseEvent> events;  // the first opens the menu
  int result;
  std::vector<int> titles;  // as the help hook saw them
};

TEST_F(MenuBarTest, TheMouseChoosesClosesAndSwitchesMenus) {
  const auto press = [](int row, int col) { return MouseEvent{MouseAction::kPress, 1, row, col}; };
  const auto release = [](int row, int col) { return MouseEvent{MouseAction::kRelease, 1, row, col}; };
  const auto move = [](int row, int col) { return MouseEvent{MouseAction::kMotion, 1, row, col}; };
  const MouseCase cases[] = {
      {"a release outside the menu closes it", {press(0, 3), move(12, 40), release(12, 40)}, -1, {0, 0}},
      {"a release on a disabled item closes", {press(0, 3), move(5, 5), release(5, 5)}, -1, {0, 0}},
      {"a release on the frame closes", {press(0, 3), release(7, 5)}, -1, {0}},
      {"moving onto another title switches",
       {press(0, 3), move(0, 9), move(4, 10), release(4, 10)},
       256 + 2,
       {0, 1, 1}},
      {"the last title reaches to the end of the bar", {press(0, 79), move(0, 40), release(12, 40)}, -1, {2, 1}},
      {"a click on the title leaves the menu open", {press(0, 3), release(0, 4), press(3, 6), release(3, 6)}, 1,
       {0, 0, 0}},
      {"a press and release outside an open menu close it", {press(0, 3), release(0, 3), press(20, 3), release(20, 3)},
       -1, {0, 0, 0}},
      {"moves while no button is down are not followed",
       {press(0, 3), release(0, 3), move(0, 9), press(3, 6), release(3, 6)},
       1,
       {0, 0, 0}},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_looks.clear();
    for (const MouseEvent& e : c.events) VirtualScriptMouse(e.action, e.button, e.row, e.col);
    int result = RunMouse();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Titles(), c.titles);
    ExpectClosed();
    // Whatever the menu did not ask for is dropped, as the caller would.
    PushEventMask(kEventMouse);
    while (VirtualScriptLeft() > 0) KeyWaiting();
    PopEventMask();
  }
}

TEST_F(MenuBarTest, OnlyAPressOnTheBarOpensAMenu) {
  const struct {
    MouseAction action;
    int row, col;
  } cases[] = {
      {MouseAction::kRelease, 0, 3},
      {MouseAction::kPress, 1, 3},  // below the bar
      {MouseAction::kPress, 0, 1},  // left of the first title
  };
  for (const auto& c : cases) {
    VirtualScriptMouse(c.action, 1, c.row, c.col);
    VirtualScriptKey(kKeyEscape);
    EXPECT_EQ(RunMouse(), kMenuClosed);
    EXPECT_TRUE(g_looks.empty());
    EXPECT_EQ(WaitForEvent(), kKeyEscape);  // left for the caller
    ExpectClosed();
  }
}

TEST_F(MenuBarTest, KeysStillWorkInAMenuOpenedWithTheMouse) {
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 8);
  VirtualScriptKey(kKeyDown);
  VirtualScriptKey(kKeyRight);
  VirtualScriptKey(kKeyEnter);
  EXPECT_EQ(RunMouse(), 2 * 256 + 0);
  EXPECT_EQ(Titles(), (std::vector<int>{1, 1, 2}));
  ExpectClosed();
}

}  // namespace
}  // namespace melo
