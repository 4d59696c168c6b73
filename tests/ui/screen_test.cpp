#include "ui/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/virtualterm.h"

namespace melo {
namespace {

// The characters of one window row, as stored in the window.
std::string WindowRow(const Window* w, int row) {
  std::string text;
  for (int c = 0; c <= w->last_col; ++c) text.push_back(static_cast<char>(w->rows[row][c].ch));
  return text;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualReset(25, 80);
    setenv("MELOTERM", "color", 1);
    background = InitialiseScreen(&VirtualTerminal(), 25);
    ASSERT_NE(background, nullptr);
  }
  void TearDown() override {
    ShutdownScreen();
    unsetenv("MELOTERM");
  }

  // A cleared window with its cursor at row, col.
  Window* Cleared(int rows, int cols, int screen_row, int screen_col) {
    Window* w = OpenWindow(rows, cols, screen_row, screen_col);
    EXPECT_NE(w, nullptr);
    if (w) ClearWindow(w);
    return w;
  }

  Window* background = nullptr;
};

struct OptionsCase {
  const char* words;
  bool mono;
  bool big_cursor;
  OutputMethod method;
};

TEST(DisplayOptionsTest, WordsPickDisplayCursorAndMethodInTheirPlaces) {
  const OptionsCase cases[] = {
      {nullptr, false, false, OutputMethod::kDump},
      {"mono,small,bios", true, false, OutputMethod::kBios},
      {"xterm-256color", false, false, OutputMethod::kSnow},
      {"mono", true, true, OutputMethod::kDump},
      {"color big ansi", false, true, OutputMethod::kAnsi},
      {"color/small/dump", false, false, OutputMethod::kDump},
      {"mono, , big", true, true, OutputMethod::kDump},
      {"bios", false, false, OutputMethod::kSnow},  // a method only counts third
      {"color,big,snow,extra", false, true, OutputMethod::kSnow},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.words ? c.words : "(none)");
    DisplayOptions options = ParseDisplayOptions(c.words);
    EXPECT_EQ(options.mono, c.mono);
    EXPECT_EQ(options.big_cursor, c.big_cursor);
    EXPECT_EQ(options.method, c.method);
  }
}

TEST(DisplayOptionsTest, MelotermIsReadBeforeTerm) {
  const char* term = std::getenv("TERM");
  std::string saved = term ? term : "";
  setenv("TERM", "mono,big,ansi", 1);
  setenv("MELOTERM", "color,small,bios", 1);
  EXPECT_FALSE(ReadDisplayOptions().mono);
  EXPECT_EQ(ReadDisplayOptions().method, OutputMethod::kBios);
  unsetenv("MELOTERM");
  EXPECT_TRUE(ReadDisplayOptions().mono);
  EXPECT_EQ(ReadDisplayOptions().method, OutputMethod::kAnsi);
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

struct AttributeCase {
  int foreground;
  int background;
  uint8_t colour;
  uint8_t mono;
};

TEST(ColourAttributeTest, MapsColourPairsForColourAndMonochromeDisplays) {
  const AttributeCase cases[] = {
      {7, 0, 0x07, 0x07},    {1, 0, 0x01, 0x01},   // blue stays underlined
      {2, 0, 0x02, 0x07},    {0, 0, 0x00, 0x00},    {9, 0, 0x09, 0x09},  // bright blue: underline + intensity
      {14, 0, 0x0E, 0x0F},   {7, 1, 0x17, 0x70},    {1, 7, 0x71, 0x70},  // any background: reverse video
      {14, 1, 0x1E, 0x78},   {0x87, 0, 0x87, 0x87}, {0x8F, 4, 0xCF, 0xF8},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    EXPECT_EQ(ColourAttribute(c.foreground, c.background, false), c.colour);
    EXPECT_EQ(ColourAttribute(c.foreground, c.background, true), c.mono);
  }
}

TEST(ScreenInitTest, MonochromeWordsGiveTheMonochromeMappingAndTheSmallCursor) {
  VirtualReset(25, 80);
  setenv("MELOTERM", "mono,small,bios", 1);
  Window* w = InitialiseScreen(&VirtualTerminal(), 25);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(ScreenOptions().mono);
  EXPECT_EQ(ScreenOptions().method, OutputMethod::kBios);
  SetWindowColours(w, 14, 1);
  EXPECT_EQ(w->attr, 0x78);
  ShowWindow(w);
  EXPECT_FALSE(VirtualCursorState().big);
  ShutdownScreen();
  unsetenv("MELOTERM");
}

TEST(ScreenInitTest, AcceptsOnlyTheKnownRowCountsAndClosesTheTerminalAtShutdown) {
  for (int rows : {24, 26, 0}) {
    VirtualReset(25, 80);
    EXPECT_EQ(InitialiseScreen(&VirtualTerminal(), rows), nullptr) << rows;
    EXPECT_FALSE(VirtualIsOpen());
  }
  for (int rows : {25, 43, 50}) {
    VirtualReset(rows, 80);
    Window* w = InitialiseScreen(&VirtualTerminal(), rows);
    ASSERT_NE(w, nullptr) << rows;
    EXPECT_EQ(VirtualRows(), rows);
    EXPECT_EQ(w->last_row, rows - 1);
    ShutdownScreen();
    EXPECT_FALSE(VirtualIsOpen());
  }
}

TEST_F(ScreenTest, BackgroundIsAClearedLightGreyOnBlackFullScreenWindow) {
  EXPECT_EQ(BackgroundWindow(), background);
  EXPECT_EQ(background->last_row, 24);
  EXPECT_EQ(background->last_col, 79);
  EXPECT_EQ(background->attr, 7);
  EXPECT_EQ(VirtualCell(24, 79), (Cell{' ', 7}));
  EXPECT_EQ(ScreenCell(12, 40), (Cell{' ', 7}));
  CloseWindow(background);  // never closed
  EXPECT_EQ(FrontWindow(), background);
}

struct OpenCase {
  int rows, cols, row, col;
  bool opens;
  int last_row, last_col;
};

TEST_F(ScreenTest, OpenGivesWindowsThatFitAndZeroSizesReachTheEdges) {
  const OpenCase cases[] = {
      {0, 0, 5, 10, true, 19, 69},    // to the bottom-right corner
      {20, 70, 5, 10, true, 19, 69},  // exactly to the corner
      {21, 10, 5, 10, false, 0, 0},   // past the bottom
      {5, 71, 5, 10, false, 0, 0},    // past the right edge
      {-1, 5, 0, 0, false, 0, 0},     {5, -1, 0, 0, false, 0, 0},
      {0, 0, 25, 0, false, 0, 0},     // nothing left below row 24
      {1, 1, 24, 79, true, 0, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " at " + std::to_string(c.row) + "," +
                 std::to_string(c.col));
    Window* w = OpenWindow(c.rows, c.cols, c.row, c.col);
    ASSERT_EQ(w != nullptr, c.opens);
    if (!w) continue;
    EXPECT_EQ(w->last_row, c.last_row);
    EXPECT_EQ(w->last_col, c.last_col);
    EXPECT_EQ(w->screen_row, c.row);
    EXPECT_EQ(w->screen_col, c.col);
    EXPECT_EQ(w->flags, kWindowScroll);
    EXPECT_EQ(w->attr, 7);
    EXPECT_EQ(FrontWindow(), w);
    CloseWindow(w);
    EXPECT_EQ(FrontWindow(), background);
  }
}

TEST_F(ScreenTest, TheCharacterAfterTheLastColumnGoesOnTheNextRow) {
  Window* w = Cleared(3, 80, 0, 0);
  std::string text(80, 'x');
  text += 'y';
  PutString(w, text.c_str());
  EXPECT_EQ(WindowRow(w, 0), std::string(80, 'x'));
  EXPECT_EQ(WindowRow(w, 1)[0], 'y');
  EXPECT_EQ(w->cursor_row, 1);
  EXPECT_EQ(w->cursor_col, 1);
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrollsOnlyWithTheScrollFlag) {
  Window* w = Cleared(2, 10, 0, 0);
  PutString(w, "one\ntwo\nthree");
  EXPECT_EQ(WindowRow(w, 0), "two       ");
  EXPECT_EQ(WindowRow(w, 1), "three     ");

  w->flags &= static_cast<uint8_t>(~kWindowScroll);
  PutString(w, "\n");
  EXPECT_EQ(w->cursor_row, 1);
  EXPECT_EQ(w->cursor_col, 0);
  EXPECT_EQ(WindowRow(w, 0), "two       ");
  PutString(w, "four");
  EXPECT_EQ(WindowRow(w, 1), "foure     ");
}

struct CursorCase {
  int row, col;
  int cols;  // of the window
  int expected_row, expected_col;
};

TEST_F(ScreenTest, TabMovesToTheNextMultipleOfEightOrTheNextRow) {
  const CursorCase cases[] = {
      {0, 3, 80, 0, 8}, {0, 0, 80, 0, 8}, {0, 8, 80, 0, 16}, {0, 71, 80, 0, 72},
      {0, 77, 80, 1, 0}, {0, 72, 80, 1, 0}, {2, 8, 10, 3, 0},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + " of " + std::to_string(c.cols));
    Window* w = Cleared(5, c.cols, 0, 0);
    ASSERT_TRUE(SetWindowCursor(w, c.row, c.col));
    PutChar(w, '\t');
    EXPECT_EQ(w->cursor_row, c.expected_row);
    EXPECT_EQ(w->cursor_col, c.expected_col);
    CloseWindow(w);
  }
}

TEST_F(ScreenTest, BackspaceAtColumnZeroGoesToThePreviousRowAndScrollsDownAboveTheFirst) {
  Window* w = Cleared(3, 10, 0, 0);
  PutString(w, "abc\ndef");
  SetWindowCursor(w, 1, 0);
  PutChar(w, 8);
  EXPECT_EQ(w->cursor_row, 0);
  EXPECT_EQ(w->cursor_col, 9);

  SetWindowCursor(w, 0, 0);
  PutChar(w, 8);
  EXPECT_EQ(w->cursor_row, 0);
  EXPECT_EQ(w->cursor_col, 9);
  EXPECT_EQ(WindowRow(w, 0), "          ");
  EXPECT_EQ(WindowRow(w, 1), "abc       ");
  EXPECT_EQ(WindowRow(w, 2), "def       ");

  w->flags = 0;
  SetWindowCursor(w, 0, 0);
  PutChar(w, 8);
  EXPECT_EQ(w->cursor_row, 0);
  EXPECT_EQ(w->cursor_col, 0);
  EXPECT_EQ(WindowRow(w, 1), "abc       ");
}

TEST_F(ScreenTest, OtherControlCharactersBeepScrollReturnOrAreIgnored) {
  Window* w = Cleared(3, 10, 0, 0);
  PutString(w, "top\nmid\a\f");
  EXPECT_EQ(VirtualBellCount(), 1);
  EXPECT_EQ(w->cursor_col, 3);  // 12 changed nothing
  PutString(w, "\rM");
  EXPECT_EQ(WindowRow(w, 1), "Mid       ");
  PutChar(w, 11);
  EXPECT_EQ(WindowRow(w, 0), "Mid       ");
  EXPECT_EQ(WindowRow(w, 2), "          ");
  EXPECT_EQ(w->cursor_row, 1);
}

TEST_F(ScreenTest, TextTakesTheWindowsAttribute) {
  Window* w = Cleared(2, 10, 3, 4);
  SetWindowColours(w, 14, 1);
  PutString(w, "Hi");
  SwapWindowColours(w);
  PutChar(w, '!');
  ShowWindow(w);
  EXPECT_EQ(VirtualRowText(3).substr(4, 3), "Hi!");
  EXPECT_EQ(VirtualCell(3, 4).attr, 0x1E);
  EXPECT_EQ(VirtualCell(3, 6).attr, 0x61);  // swapped: yellow background only keeps 0-7
  EXPECT_EQ(VirtualCell(3, 7).attr, 7);     // cleared in light grey on black
}

struct BoxCase {
  char style;
  uint8_t horizontal;
  const char* top;  // CP437 bytes of the three rows
  const char* middle;
  const char* bottom;
};

TEST_F(ScreenTest, BoxDrawsDoubleSingleOrGivenCharacters) {
  const BoxCase cases[] = {
      {'d', 0, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {'D', 0, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {'s', 0, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
      {'S', 0, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
      {'|', '-', "|--|", "|  |", "|--|"},
      {'#', 0, "####", "#  #", "####"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.style);
    Window* w = Cleared(3, 4, 10, 20);
    ASSERT_TRUE(DrawBox(w, c.style, c.horizontal));
    ShowWindow(w);
    EXPECT_EQ(VirtualRowCp437(10).substr(20, 4), c.top);
    EXPECT_EQ(VirtualRowCp437(11).substr(20, 4), c.middle);
    EXPECT_EQ(VirtualRowCp437(12).substr(20, 4), c.bottom);
    CloseWindow(w);
  }
}

TEST_F(ScreenTest, BoxInsideAWindowFramesOnlyItsRectangle) {
  Window* w = Cleared(5, 10, 0, 0);
  EXPECT_TRUE(DrawBox(w, 1, 3, 2, 5, 's'));
  EXPECT_EQ(WindowRow(w, 0), "          ");
  EXPECT_EQ(WindowRow(w, 1), "  \xDA\xC4\xC4\xBF    ");
  EXPECT_EQ(WindowRow(w, 2), "  \xB3  \xB3    ");
  EXPECT_FALSE(DrawBox(w, 1, 5, 0, 9, 'd'));  // past the last row
  EXPECT_EQ(WindowRow(w, 4), "          ");
}

TEST_F(ScreenTest, RefreshComposesOpenWindowsOldestFirstAndLeavesHiddenOnesOut) {
  Window* a = Cleared(3, 6, 2, 2);
  PutString(a, "AAAAAA");
  Window* b = Cleared(1, 4, 2, 4);
  PutString(b, "BBBB");
  Window* hidden = Cleared(1, 3, 2, 0);
  PutString(hidden, "HHH");
  hidden->flags |= kWindowHidden;
  RefreshScreen();
  EXPECT_EQ(VirtualRowText(2).substr(0, 10), "  AABBBB  ");

  CloseWindow(b);
  RefreshScreen();
  EXPECT_EQ(VirtualRowText(2).substr(0, 10), "  AAAAAA  ");

  hidden->flags &= static_cast<uint8_t>(~kWindowHidden);
  RefreshScreen();
  EXPECT_EQ(VirtualRowText(2).substr(0, 10), "HHHAAAAA  ");
}

TEST_F(ScreenTest, ShowComposesVisibleChildrenOverTheirParent) {
  Window* parent = Cleared(3, 10, 5, 5);
  PutString(parent, "parent----");
  Window* child = Cleared(1, 3, 5, 7);
  PutString(child, "kid");
  Window* hidden = Cleared(1, 2, 5, 12);
  PutString(hidden, "no");
  hidden->flags |= kWindowHidden;
  ASSERT_TRUE(AdoptWindow(parent, child));
  ASSERT_TRUE(AdoptWindow(parent, hidden));
  EXPECT_FALSE(AdoptWindow(child, parent));
  EXPECT_EQ(FrontWindow(), parent);
  ShowWindow(parent);
  EXPECT_EQ(VirtualRowText(5).substr(5, 10), "pakidt----");

  CloseWindow(child);
  ShowWindow(parent);
  EXPECT_EQ(VirtualRowText(5).substr(5, 10), "parent----");
  CloseWindow(parent);  // frees the hidden child with it
  EXPECT_EQ(FrontWindow(), background);
}

TEST_F(ScreenTest, ShowWritesOnlyTheChangedCellsAndPlacesTheCursor) {
  Window* w = Cleared(5, 20, 10, 30);
  SetWindowColours(w, 15, 1);
  ClearWindow(w);
  ShowWindow(w);
  EXPECT_EQ(VirtualCellsWritten(), 5 * 20);
  PutString(w, "abc");
  ShowWindow(w);
  EXPECT_EQ(VirtualCellsWritten(), 3);
  EXPECT_EQ(VirtualCursorState().row, 10);
  EXPECT_EQ(VirtualCursorState().col, 33);

  w->flags |= kWindowLeaveCursor;
  PutString(w, "\n");
  ShowWindow(w);
  EXPECT_EQ(VirtualCellsWritten(), 0);
  EXPECT_EQ(VirtualCursorState().row, 10);
}

TEST_F(ScreenTest, CursorHidesWhileTheCounterIsBelowZero) {
  ShowWindow(background);
  HideCursor();
  HideCursor();
  EXPECT_FALSE(VirtualCursorState().visible);
  ShowCursor();
  EXPECT_FALSE(VirtualCursorState().visible);
  ShowCursor();
  EXPECT_TRUE(VirtualCursorState().visible);
  SetCursorShape(true);
  EXPECT_TRUE(VirtualCursorState().big);
}

TEST_F(ScreenTest, SetCursorRefusesPositionsOutsideTheWindow) {
  Window* w = Cleared(3, 10, 0, 0);
  ASSERT_TRUE(SetWindowCursor(w, 2, 9));
  const std::pair<int, int> outside[] = {{3, 0}, {0, 10}, {-1, 0}, {0, -1}};
  for (auto [row, col] : outside) {
    EXPECT_FALSE(SetWindowCursor(w, row, col));
    EXPECT_EQ(w->cursor_row, 2);
    EXPECT_EQ(w->cursor_col, 9);
  }
}

TEST_F(ScreenTest, DeleteAndInsertMoveCharactersAndRowsAtTheCursor) {
  Window* w = Cleared(3, 6, 0, 0);
  PutString(w, "abcdef111111222222");
  SetWindowCursor(w, 0, 2);
  DeleteChar(w);
  EXPECT_EQ(WindowRow(w, 0), "abdef ");
  InsertChar(w);
  InsertChar(w);
  EXPECT_EQ(WindowRow(w, 0), "ab  de");

  SetWindowCursor(w, 0, 0);
  DeleteRow(w);
  EXPECT_EQ(WindowRow(w, 0), "111111");
  EXPECT_EQ(WindowRow(w, 1), "222222");
  EXPECT_EQ(WindowRow(w, 2), "      ");
  InsertRow(w);
  EXPECT_EQ(WindowRow(w, 0), "      ");
  EXPECT_EQ(WindowRow(w, 1), "111111");
  EXPECT_EQ(WindowRow(w, 2), "222222");
}

TEST_F(ScreenTest, ScrollAndClearWorkOnTheWindowOnly) {
  Window* w = Cleared(4, 3, 0, 0);
  PutString(w, "aaabbbcccddd");
  ScrollUp(w, 2);
  EXPECT_EQ(WindowRow(w, 0), "ccc");
  EXPECT_EQ(WindowRow(w, 3), "   ");
  ScrollDown(w, 3);
  EXPECT_EQ(WindowRow(w, 2), "   ");
  EXPECT_EQ(WindowRow(w, 3), "ccc");
  ScrollUp(w, 9);
  EXPECT_EQ(WindowRow(w, 3), "   ");

  SetWindowCursor(w, 0, 0);
  PutString(w, "xyzxyzxyz");
  SetWindowCursor(w, 0, 1);
  ClearToEndOfLine(w);
  EXPECT_EQ(WindowRow(w, 0), "x  ");
  EXPECT_EQ(WindowRow(w, 1), "xyz");
  SetWindowCursor(w, 1, 2);
  ClearToEndOfWindow(w);
  EXPECT_EQ(WindowRow(w, 1), "xy ");
  EXPECT_EQ(WindowRow(w, 2), "   ");
}

TEST_F(ScreenTest, PrintWritesFormattedTextInsideTheWindowWithoutControls) {
  Window* w = Cleared(2, 8, 0, 0);
  EXPECT_EQ(PrintAt(w, 1, 2, "%d\t%s", 42, "abcdef"), 6);  // cut at the row's end
  EXPECT_EQ(WindowRow(w, 1), std::string("  42\tabc"));
  EXPECT_EQ(w->cursor_row, 0);
  EXPECT_EQ(PrintAt(w, 2, 0, "x"), -1);
  EXPECT_EQ(PrintAt(w, 0, 8, "x"), -1);
  EXPECT_EQ(WindowRow(w, 0), "        ");
}

}  // namespace
}  // namespace melo
