#include "ui/notepad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kCtrlEnter = 10;
constexpr int kCtrlY = 25;
constexpr int kCtrlU = 21;
constexpr int kKeyF2 = kKeyF1 + 1;
constexpr int kKeyF10 = kKeyF1 + 9;

// The editor used by most tests: 20 rows at the top of a 25-row screen, so
// 18 lines of text show (window rows 1-18) and a page is 17 lines.
constexpr int kRows = 20;

// What the screen showed when the editor had used up the scripted keys; the
// editor is then left with Escape.
struct Seen {
  std::vector<std::string> rows;  // CP437 bytes
  VirtualCursor cursor;
  std::string help;
  bool taken = false;
};
Seen g_seen;

// The input keeps only a few dozen keys ahead of the program, so long
// scripts are handed over in parts, each when the one before is used up.
std::vector<std::vector<int>> g_parts;
constexpr size_t kPartKeys = 32;

void ScriptPart(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}

void LeaveWhenStarved() {
  if (VirtualScriptLeft() > 0) return;
  if (!g_parts.empty()) {
    ScriptPart(g_parts.front());
    g_parts.erase(g_parts.begin());
    return;
  }
  if (!g_seen.taken) {
    for (int r = 0; r < 25; ++r) g_seen.rows.push_back(VirtualRowCp437(r));
    g_seen.cursor = VirtualCursorState();
    g_seen.help = CurrentHelpTopic() ? CurrentHelpTopic() : "";
    g_seen.taken = true;
  }
  testing::EndStarvedWait("the notepad", true);
}

// "line 0\nline 1\n..." with n lines.
std::string Numbered(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

class NotepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    g_seen = Seen{};
    g_parts.clear();
    SetIdleHook(LeaveWhenStarved);
  }
  void TearDown() override {
    EXPECT_EQ(HelpTopicDepth(), 0);
    EXPECT_EQ(FrontWindow(), BackgroundWindow());
    EXPECT_EQ(EventMaskDepth(), 0);
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }

  // A block holding the lines (each ending in LF) and the closing NUL.
  void Load(const std::string& lines) {
    length = static_cast<uint16_t>(lines.size() + 1);
    block = HeapAlloc(length);
    ASSERT_NE(block, kNullHandle);
    std::memcpy(HeapAddress(block), lines.c_str(), length);
  }

  // Runs the editor over the keys, then Escape, and keeps the new length.
  void Run(const std::vector<int>& keys, int rows = kRows) {
    Script(keys);
    length = EditNotepad(block, length, 0, rows, "Test");
  }
  void Type(const std::string& text, int rows = kRows) { Run(std::vector<int>(text.begin(), text.end()), rows); }

  static void Script(const std::vector<int>& keys) {
    for (size_t at = 0; at < keys.size(); at += kPartKeys)
      g_parts.emplace_back(keys.begin() + at, keys.begin() + std::min(keys.size(), at + kPartKeys));
    if (g_parts.empty()) return;
    ScriptPart(g_parts.front());
    g_parts.erase(g_parts.begin());
  }

  // The text without its closing NUL, which Text checks is there.
  std::string Text() const {
    const char* bytes = static_cast<const char*>(HeapAddress(block));
    EXPECT_EQ(bytes[length - 1], '\0');
    return std::string(bytes, length - 1);
  }

  // Characters of a screen row from a column, as the editor left them.
  static std::string Shown(int row, int col, int count) { return g_seen.rows.at(row).substr(col, count); }

  Handle block = kNullHandle;
  uint16_t length = 0;
  testing::ErrorCapture errors;
};

TEST_F(NotepadTest, ThreeLettersTypedIntoTheEmptyTextReplaceItsFirstLine) {
  Load("\n");
  Type("abc");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(Text(), "abc\n");
  EXPECT_EQ(VirtualBellCount(), 0);
  EXPECT_TRUE(errors.empty());
}

struct EditCase {
  const char* name;
  std::string before;
  std::vector<int> keys;
  std::string after;
  int bells;
};

class NotepadEditTest : public NotepadTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(NotepadEditTest, KeysChangeTheTextAsExpected) {
  const EditCase& c = GetParam();
  Load(c.before);
  Run(c.keys);
  EXPECT_EQ(Text(), c.after);
  EXPECT_EQ(length, c.after.size() + 1);
  EXPECT_EQ(VirtualBellCount(), c.bells);
  EXPECT_TRUE(errors.empty());
}

const std::string k70(70, 'a');
const std::string k76(76, 'a');
const std::string k77(77, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, NotepadEditTest,
    ::testing::Values(
        // Enter splits at the cursor; at column 0 the new empty line is above.
        EditCase{"EnterAtColumnZero", "abc\n", {kKeyEnter, 'x'}, "\nxabc\n", 0},
        EditCase{"EnterInTheMiddle", "abcdef\n", {kKeyRight, kKeyRight, kKeyRight, kKeyEnter, 'X'}, "abc\nXdef\n", 0},
        EditCase{"EnterAtTheEnd", "ab\ncd\n", {kKeyEnd, kKeyEnter, 'X'}, "ab\nX\ncd\n", 0},
        EditCase{"TypingThenEnterKeepsTheTyping", "\n", {'a', 'b', kKeyLeft, kKeyEnter}, "a\nb\n", 0},
        // Ctrl-Enter pulls the next line up while the line stays within 76.
        EditCase{"CtrlEnterStopsAt76", k70 + "\nbcdefghijkl\nz\n", {kCtrlEnter}, k70 + "bcdefg\nhijkl\nz\n", 0},
        EditCase{"CtrlEnterPullsAWholeShortLine", "ab\ncd\nef\n", {kCtrlEnter}, "abcd\n\nef\n", 0},
        EditCase{"CtrlEnterOnAFullLineBeeps", k76 + "\nbc\n", {kCtrlEnter}, k76 + "\nbc\n", 1},
        EditCase{"CtrlEnterOnTheLastLineBeeps", "ab\ncd\n", {kKeyDown, kCtrlEnter}, "ab\ncd\n", 1},
        // Ctrl-Y deletes the line; the last line stays.
        EditCase{"CtrlYDeletesTheLine", "a\nb\nc\n", {kKeyDown, kCtrlY, 'X'}, "a\nXc\n", 0},
        EditCase{"CtrlYOnTheLastLineBeeps", "a\nb\n", {kKeyDown, kCtrlY}, "a\nb\n", 1},
        EditCase{"CtrlYOnTheOnlyLineBeeps", "abc\n", {kCtrlY}, "abc\n", 1},
        // Moving.
        EditCase{"TheColumnIsCutToTheNewLine", "abcdef\nxy\n", {kKeyEnd, kKeyDown, 'Z'}, "abcdef\nxyZ\n", 0},
        EditCase{"EachLineKeepsItsEditing", "ab\ncd\n", {'X', kKeyDown, 'Y'}, "Xab\ncYd\n", 0},
        EditCase{"UpOnTheFirstLineBeeps", "ab\n", {kKeyUp, 'X'}, "Xab\n", 1},
        EditCase{"DownOnTheLastLineBeeps", "ab\ncd\n", {kKeyDown, kKeyDown, 'X'}, "ab\nXcd\n", 1},
        EditCase{"CtrlEndAndCtrlHome", "a\nb\nc\n", {kKeyCtrlEnd, 'X', kKeyCtrlHome, 'Y'}, "aY\nb\nXc\n", 0},
        EditCase{"PgDnInAShortTextGoesToTheLastLine", "a\nb\nc\n", {kKeyPgDn, 'X'}, "a\nb\nXc\n", 0},
        EditCase{"PgUpAtTheTopGoesToTheFirstLine", "a\nb\nc\n", {kKeyDown, kKeyDown, kKeyPgUp, 'X'}, "Xa\nb\nc\n", 0},
        // The line editor's own keys.
        EditCase{"BackspaceAndDelete", "abcd\n", {kKeyRight, kKeyRight, kKeyBackspace, kKeyDelete}, "ad\n", 0},
        EditCase{"CtrlUClearsTheLine", "abc\nd\n", {kCtrlU}, "\nd\n", 0},
        // Keys that are neither editing nor commands.
        EditCase{"AFunctionKeyBeeps", "ab\n", {kKeyF2}, "ab\n", 1},
        EditCase{"AnAltLetterBeeps", "ab\n", {static_cast<int>(AltLetterKey('x'))}, "ab\n", 1}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(NotepadTest, ALineHoldsAtMost77Characters) {
  Load("\n");
  Type(std::string(80, 'z'));
  EXPECT_EQ(Text(), std::string(77, 'z') + "\n");
  EXPECT_EQ(VirtualBellCount(), 3);
}

TEST_F(NotepadTest, EditingALongLineKeepsTheCharactersBeyondTheField) {
  std::string line;
  for (int i = 0; i < 90; ++i) line += static_cast<char>('a' + i % 26);
  Load(line + "\nnext\n");
  // The field is full, so the typed key takes the place of the first one.
  Run({'X'});
  EXPECT_EQ(Text(), "X" + line.substr(1) + "\nnext\n");
}

TEST_F(NotepadTest, F10LeavesLikeEscape) {
  Load("\n");
  Run({'h', 'i', kKeyF10});
  EXPECT_EQ(Text(), "hi\n");
  EXPECT_FALSE(g_seen.taken);  // left by the scripted key itself
}

// Drawing ----------------------------------------------------------------

TEST_F(NotepadTest, TheWindowShowsTitleLinesEndMarkAndBottomText) {
  Load("first\nsecond\n");
  Run({kKeyDown, kKeyEnd});
  ASSERT_TRUE(g_seen.taken);
  EXPECT_EQ(g_seen.help, "NOTEPAD");
  EXPECT_EQ(Shown(0, 0, 2), "\xc9\xcd");  // double frame
  EXPECT_EQ(Shown(0, 2, 15), "\xb5NOTEPAD: Test\xc6");
  EXPECT_EQ(Shown(1, 0, 8), "\xba" "first  ");
  EXPECT_EQ(Shown(2, 1, 6), "second");
  EXPECT_EQ(Shown(3, 1, 2), "\x15 ");
  EXPECT_EQ(Shown(4, 1, 1), " ");
  const std::string bottom = g_seen.rows.at(kRows - 1);
  EXPECT_EQ(bottom.substr(0, 1), "\xc8");
  EXPECT_NE(bottom.find("\xb5Press ESCAPE or F10 to exit\xc6"), std::string::npos);
  EXPECT_EQ(bottom.substr(79, 1), "\xbc");
  EXPECT_EQ(Shown(kRows, 0, 1), " ");  // nothing below the window
  EXPECT_EQ(g_seen.cursor.row, 2);
  EXPECT_EQ(g_seen.cursor.col, 7);
  EXPECT_TRUE(g_seen.cursor.visible);
  EXPECT_EQ(CurrentHelpTopic(), nullptr);
}

TEST_F(NotepadTest, TheWindowOpensAtTheGivenRow) {
  Load("text\n");
  VirtualScriptKey('!');
  length = EditNotepad(block, length, 3, 6, "Low");
  ASSERT_TRUE(g_seen.taken);
  EXPECT_EQ(Shown(3, 2, 14), "\xb5NOTEPAD: Low\xc6");
  EXPECT_EQ(Shown(4, 1, 5), "!text");
  EXPECT_EQ(Shown(5, 1, 1), "\x15");
  EXPECT_EQ(Shown(8, 0, 1), "\xc8");
  EXPECT_EQ(Shown(2, 0, 1), " ");
  EXPECT_EQ(g_seen.cursor.row, 4);
  EXPECT_EQ(g_seen.cursor.col, 2);
}

// Scrolling --------------------------------------------------------------

struct ScrollCase {
  const char* name;
  std::vector<int> keys;
  int top_line;     // the line shown on window row 1
  int cursor_line;  // the line the cursor is on
};

class NotepadScrollTest : public NotepadTest, public ::testing::WithParamInterface<ScrollCase> {};

// 30 lines in a window that shows 18.
TEST_P(NotepadScrollTest, TheLinesShownFollowTheCursor) {
  const ScrollCase& c = GetParam();
  Load(Numbered(30));
  Run(c.keys);
  ASSERT_TRUE(g_seen.taken);
  const std::string top = "line " + std::to_string(c.top_line);
  EXPECT_EQ(Shown(1, 1, top.size() + 1), top + " ");
  const int cursor_row = 1 + c.cursor_line - c.top_line;
  EXPECT_EQ(g_seen.cursor.row, cursor_row);
  const std::string current = "line " + std::to_string(c.cursor_line);
  EXPECT_EQ(Shown(cursor_row, 1, current.size() + 1), current + " ");
  // The end mark shows only once the last line is on the window.
  const int end_row = 1 + 30 - c.top_line;
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(Shown(row, 1, 1) == "\x15", row == end_row) << "row " << row;
  EXPECT_EQ(Text(), Numbered(30));
}

std::vector<int> Repeat(int key, int n) { return std::vector<int>(n, key); }
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotepadScrollTest,
    ::testing::Values(ScrollCase{"DownToTheLastRowShown", Repeat(kKeyDown, 17), 0, 17},
                      ScrollCase{"DownPastTheLastRowShownScrollsOneLine", Repeat(kKeyDown, 18), 1, 18},
                      ScrollCase{"UpAboveTheFirstRowShownScrollsBack",
                                 Then(Repeat(kKeyDown, 20), Repeat(kKeyUp, 18)), 2, 2},
                      // The page down stops where the end mark comes into view.
                      ScrollCase{"PgDnMovesAPage", {kKeyPgDn}, 13, 17},
                      ScrollCase{"PgDnPastTheEndGoesToTheLastLine", {kKeyPgDn, kKeyPgDn}, 13, 29},
                      ScrollCase{"PgUpMovesAPage", Then(Repeat(kKeyDown, 20), {kKeyPgUp}), 0, 3},
                      ScrollCase{"PgUpNearTheTopGoesToTheFirstLine", {kKeyPgDn, kKeyDown, kKeyPgUp, kKeyPgUp}, 0, 0},
                      ScrollCase{"CtrlEndShowsTheLastLineAndTheEndMark", {kKeyCtrlEnd}, 13, 29},
                      ScrollCase{"CtrlHomeGoesBackToTheTop", {kKeyCtrlEnd, kKeyCtrlHome}, 0, 0}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// The program runs with the terminal's cursor hidden; the editor shows it
// where typing goes and hides it again when it leaves.
TEST_F(NotepadTest, TheTerminalsCursorShowsWhereTypingGoesWhileTheEditorRuns) {
  HideCursor();
  Load("ab\ncdef\n");
  Run({kKeyDown, kKeyEnd});
  ASSERT_TRUE(g_seen.taken);
  EXPECT_TRUE(g_seen.cursor.visible);
  EXPECT_EQ(g_seen.cursor.row, 2);
  EXPECT_EQ(g_seen.cursor.col, 1 + 4);
  EXPECT_FALSE(VirtualCursorState().visible);
}

TEST_F(NotepadTest, EnterOnTheLastRowShownScrollsTheNewLineIntoView) {
  Load(Numbered(18));
  Run(Then(Repeat(kKeyDown, 17), {kKeyEnter}));
  ASSERT_TRUE(g_seen.taken);
  EXPECT_EQ(Shown(1, 1, 7), "line 1 ");
  EXPECT_EQ(g_seen.cursor.row, 18);
  EXPECT_EQ(g_seen.cursor.col, 1);
  EXPECT_EQ(Shown(17, 1, 2), "  ");
  EXPECT_EQ(Shown(18, 1, 8), "line 17 ");
  EXPECT_EQ(Text(), Numbered(17) + "\nline 17\n");
}

// Memory -----------------------------------------------------------------

// Takes every byte the heap has left.
void FillHeap() {
  for (int i = 0; i < 1000; ++i) {
    if (HeapAlloc(HeapLargestFree(true)) == kNullHandle) return;
  }
}

TEST_F(NotepadTest, ABlockThatCannotGrowKeepsItsTextAndSaysNotEnoughMemory) {
  Load("abcdefghijklmn\nxyz\n");  // 20 bytes: two paragraphs, 12 bytes spare
  FillHeap();
  ASSERT_FALSE(HeapResize(block, 33));
  // Twelve characters still fit into the block; the thirteenth does not.
  Run({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B', kKeyDown, '!', kKeyDown, kKeyEnter});
  EXPECT_EQ(Text(), "1234567890ABabcdefghijklmn\nxyz\n");
  EXPECT_EQ(length, 32);
  EXPECT_EQ(errors.messages(), std::vector<std::string>({"Not enough memory", "Not enough memory"}));
  EXPECT_EQ(errors.errors()[0].kind, "ERROR");
  // Shrinking needs no memory.
  errors.clear();
  Run({kCtrlY});
  EXPECT_EQ(Text(), "xyz\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(NotepadTest, ATextAtItsLimitCannotGrow) {
  Load("abc\n");
  VirtualScriptText("x");
  length = EditNotepad(block, length, 0, kRows, "Test", 5);
  EXPECT_EQ(Text(), "abc\n");
  EXPECT_EQ(errors.messages(), std::vector<std::string>({"Not enough memory"}));
  errors.clear();
  VirtualScriptKey(kKeyDelete);
  length = EditNotepad(block, length, 0, kRows, "Test", 5);
  EXPECT_EQ(Text(), "bc\n");
  EXPECT_TRUE(errors.empty());
}

// Misuse -----------------------------------------------------------------

TEST_F(NotepadTest, ANullHandleIsAnInternalError) {
  EXPECT_EQ(EditNotepad(kNullHandle, 2, 0, kRows, "Test"), 2);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "INTERNAL ERROR");
  EXPECT_EQ(errors.errors()[0].line1, "Null handle in notepad");
  EXPECT_EQ(errors.errors()[0].module, "notepad");
}

TEST_F(NotepadTest, ATextWithoutItsClosingLineEndIsRefused) {
  for (const std::string& bad : {std::string("abc", 4), std::string("a\0b\n", 5), std::string("\n", 1)}) {
    errors.clear();
    block = HeapAlloc(static_cast<uint32_t>(bad.size()));
    ASSERT_NE(block, kNullHandle);
    std::memcpy(HeapAddress(block), bad.data(), bad.size());
    // "\n" alone is one byte short of its NUL.
    EXPECT_EQ(EditNotepad(block, static_cast<uint16_t>(bad.size()), 0, kRows, "Test"), bad.size());
    EXPECT_EQ(errors.messages(), std::vector<std::string>({"Bad text in notepad"}));
    EXPECT_EQ(std::string(static_cast<const char*>(HeapAddress(block)), bad.size()), bad);
  }
  EXPECT_FALSE(g_seen.taken);
}

}  // namespace
}  // namespace melo
