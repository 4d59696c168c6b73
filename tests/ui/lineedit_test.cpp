/*
 * Feeds scripted keys and mouse actions to the line, number and time entry fields on a virtual
 * screen, then checks the key returned, the buffer, the cursor, the bells and the cells shown. A
 * test queues its input first and then calls the entry, which eats the queue until some key ends
 * it, and teardown checks that nothing was left over. The number and time fixtures build on the
 * line fixture, sharing its window and captured error messages. Bells and errors add up within one
 * test, so tests that enter several times count from a baseline, clear the errors or expect
 * running totals. The time tests also set up a heap, global meter and tempo maps and the current
 * time format.
 */
#include "ui/lineedit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/helptopic.h"
#include "ui/input.h"

namespace melo {
namespace {

// A control key arrives as its letter's place in the alphabet: T is the twentieth letter, so
// Ctrl-T is 20.
constexpr int kCtrlA = 1;
constexpr int kCtrlF = 6;
constexpr int kCtrlT = 20;
constexpr int kCtrlU = 21;
// Function key codes run on from F1, so Fn is F1 plus n - 1.
constexpr int kKeyF5 = kKeyF1 + 4;
constexpr int kKeyF9 = kKeyF1 + 8;
constexpr int kKeyF10 = kKeyF1 + 9;

// The field sits at row 2, column 3 of a window whose top-left cell is
// screen row 10, column 20.
constexpr int kWindowRow = 10;
constexpr int kWindowCol = 20;
constexpr int kFieldRow = 2;
constexpr int kFieldCol = 3;

// An entry that runs out of scripted keys would wait for ever: the idle hook
// reports it and cancels the entry instead, giving up when even that fails.
void CancelWhenStarved() {
  // While scripted keys remain, an idle call is harmless and must not disturb the entry.
  if (VirtualScriptLeft() > 0) return;
  testing::EndStarvedWait("the entry");
}

// Keys through the keyboard hooks, noting the help topic each key meets.
std::vector<int> g_hook_keys;
std::vector<std::string> g_topics_seen;
bool HookKeyAvailable() { return !g_hook_keys.empty(); }
// Notes the topic before handing out the key, so the list shows what help was current while the
// entry waited. No topic is noted as an empty string.
int HookReadKey() {
  const char* topic = CurrentHelpTopic();
  g_topics_seen.push_back(topic ? topic : "");
  // The queue must not be empty here, as front() on an empty vector is undefined; HookKeyAvailable
  // tells the reader when a key may be taken.
  const int key = g_hook_keys.front();
  g_hook_keys.erase(g_hook_keys.begin());
  return key;
}

// Appends to the same queue as VirtualScriptText and VirtualScriptMouse, so mixed calls play back
// in the order written. Codes are narrowed to 16 bits and must fit them.
void Script(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}

class LineEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes the framework skip the test body, though TearDown still runs.
    ASSERT_TRUE(testing::StartVirtualScreen());
    SetIdleHook(CancelWhenStarved);
    window = OpenWindow(5, 40, kWindowRow, kWindowCol);
    ASSERT_NE(window, nullptr);
    ClearWindow(window);
    ShowWindow(window);
  }
  void TearDown() override {
    // Catches an entry that ended sooner than its script expected, which the returned key alone
    // might not show.
    EXPECT_EQ(VirtualScriptLeft(), 0) << "keys were left over";
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    // The environment belongs to the process, so the variable would otherwise carry over into the
    // next test.
    unsetenv("MELOTERM");
  }

  // What the screen shows in the field's columns.
  static std::string Field(int width) {
    // Window and field offsets add up to screen row 12, column 23. The row text must reach that
    // column, or substr throws.
    return VirtualRowText(kWindowRow + kFieldRow).substr(kWindowCol + kFieldCol, width);
  }
  // Counts from the field's first cell, so it compares directly with a cursor index in the text.
  // The row is not looked at.
  static int ScreenCursorInField() { return VirtualCursorState().col - (kWindowCol + kFieldCol); }

  // Edits text in place, so the buffer needs room for the field's width plus the terminator.
  // Returns the key that ended the entry, or 0 when Escape cancelled it. With a null cursor the
  // entry starts at the end of the text.
  int Edit(char* text, const LineEditOptions& options, int* cursor = nullptr) {
    return EditLine(window, text, kFieldRow, kFieldCol, options, cursor);
  }

  Window* window = nullptr;
  // The framework builds a new fixture object for each test, so the capture starts afresh every
  // time.
  testing::ErrorCapture errors;
};

// Everything not set here keeps its default; tests change single options on the returned copy.
LineEditOptions TextOptions(int width) {
  LineEditOptions options;
  options.width = width;
  options.end_keys = kTextEndKeys;
  return options;
}

// Line editing ---------------------------------------------------------------

struct EditCase {
  // The state before the key. A cursor equal to the text's length stands just past the last
  // character.
  const char* text;
  int cursor;
  int key;
  const char* want_text;
  int want_cursor;
};

TEST_F(LineEditTest, EditingKeysMoveAndDeleteAsTheTableSays) {
  // Ctrl-A in "hello, world" at 7 is already at the start of "world", so it goes back over the
  // blank and the comma to 0. Ctrl-T at 0 in "ab,,cd" takes "ab" and one comma, leaving ",cd"; at
  // 1 in "a,,b" there is no word under the cursor, so just one comma goes.
  const EditCase cases[] = {
      // Moves by one character, and to the ends.
      {"hello", 3, kKeyLeft, "hello", 2},
      {"hello", 0, kKeyLeft, "hello", 0},
      {"hello", 3, kKeyRight, "hello", 4},
      {"hello", 5, kKeyRight, "hello", 5},
      {"hello", 3, kKeyHome, "hello", 0},
      {"hello", 1, kKeyEnd, "hello", 5},
      // To the start of the previous word.
      {"hello world", 11, kKeyCtrlLeft, "hello world", 6},
      {"hello world", 8, kKeyCtrlLeft, "hello world", 6},
      {"hello world", 6, kKeyCtrlLeft, "hello world", 0},
      {"hello, world", 7, kCtrlA, "hello, world", 0},
      {"hello", 0, kCtrlA, "hello", 0},
      // Past blanks and punctuation, then to the end of the word.
      {"hello world", 0, kKeyCtrlRight, "hello world", 5},
      {"hello world", 2, kCtrlF, "hello world", 5},
      {"hello world", 5, kKeyCtrlRight, "hello world", 11},
      {"a, b.", 1, kCtrlF, "a, b.", 4},
      {"a, ", 1, kCtrlF, "a, ", 3},
      // Deleting.
      {"hello", 5, kKeyBackspace, "hell", 4},
      {"hello", 2, kKeyBackspace, "hllo", 1},
      {"hello", 0, kKeyBackspace, "hello", 0},
      {"hello", 1, kKeyDelete, "hllo", 1},
      {"hello", 5, kKeyDelete, "hello", 5},
      {"hello", 3, kCtrlU, "", 0},
      // Ctrl-T: through the end of the word and the one character after it.
      {"hello world", 0, kCtrlT, "world", 0},
      {"hello world", 2, kCtrlT, "heworld", 2},
      {"hello world", 6, kCtrlT, "hello ", 6},
      {"ab,,cd", 0, kCtrlT, ",cd", 0},
      {"a,,b", 1, kCtrlT, "a,b", 1},
      {"a  b", 1, kCtrlT, "a b", 1},
      {"hello", 5, kCtrlT, "hello", 5},
      // Typing inserts at the cursor.
      {"hello", 2, 'X', "heXllo", 3},
      {"hello", 5, '!', "hello!", 6},
      {"", 0, ' ', " ", 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.cursor) + ", key " + std::to_string(c.key));
    char text[32];
    std::strcpy(text, c.text);
    int cursor = c.cursor;
    // Enter follows the key under test because the caller's text and cursor are updated when the
    // entry is accepted.
    Script({c.key, kKeyEnter});
    // One fixture serves the whole table, so the bell count is compared with its value before this
    // case.
    const int bells = VirtualBellCount();
    EXPECT_EQ(Edit(text, TextOptions(20), &cursor), kKeyEnter);
    EXPECT_STREQ(text, c.want_text);
    EXPECT_EQ(cursor, c.want_cursor);
    // A key with nothing to do, such as Left at 0 or Delete at the end, stays silent; it is not a
    // refused key.
    EXPECT_EQ(VirtualBellCount(), bells);
    // The wanted text is padded with blanks to the full width, so a character left on screen after
    // a deletion fails the check.
    EXPECT_EQ(Field(20), (std::string(c.want_text) + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(ScreenCursorInField(), c.want_cursor);
  }
}

TEST_F(LineEditTest, AFullFieldOverwritesTheCharacterUnderTheCursor) {
  char text[8] = "abcde";
  int cursor = 2;
  // All five columns are taken, so X replaces c at 2 and Y replaces d at 3, leaving the cursor at
  // 4.
  Script({'X', 'Y', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(5), &cursor), kKeyEnter);
  EXPECT_STREQ(text, "abXYe");
  EXPECT_EQ(cursor, 4);

  // Past the last column there is nothing to overwrite.
  cursor = 5;
  const int bells = VirtualBellCount();
  Script({'Z', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(5), &cursor), kKeyEnter);
  EXPECT_STREQ(text, "abXYe");
  EXPECT_EQ(VirtualBellCount(), bells + 1);
}

TEST_F(LineEditTest, TypingFillsTheFieldThenOverwritesAtTheCursor) {
  char text[8] = "";
  int cursor = 0;
  // a, b and c fill the three columns; Home goes to 0, where X has no room to be inserted and
  // replaces a.
  Script({'a', 'b', 'c', kKeyHome, 'X', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(3), &cursor), kKeyEnter);
  EXPECT_STREQ(text, "Xbc");
  EXPECT_EQ(cursor, 1);
}

TEST_F(LineEditTest, TheFirstKeyReplacesTheTextOnlyWhenAskedAndOnlyFirst) {
  LineEditOptions options = TextOptions(10);
  options.replace_on_first_key = true;
  char text[16] = "old";
  // n clears "old", and the keys after it are added normally. If the replacement stayed armed,
  // only "w" would be left.
  Script({'n', 'e', 'w', kKeyEnter});
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_STREQ(text, "new");

  // A move first: the key that follows is typed into the text.
  std::strcpy(text, "old");
  // Home uses up the replacement, so X is inserted before "old" instead of clearing it.
  Script({kKeyHome, 'X', kKeyEnter});
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_STREQ(text, "Xold");

  // Without replacement the first key is inserted at the end.
  std::strcpy(text, "old");
  Script({'!', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(10)), kKeyEnter);
  EXPECT_STREQ(text, "old!");
}

TEST_F(LineEditTest, AKeyTheFieldRefusesBeepsAndKeepsTheReplacementForTheNext) {
  LineEditOptions options = TextOptions(6);
  options.type = EntryType::kNumber;
  options.replace_on_first_key = true;
  char text[8] = "12";
  // The letter, PgUp and F1 are each refused with a bell and leave the replacement armed, so 7
  // clears "12". Had a refused key used it up, the text would end as "127".
  Script({'a', kKeyPgUp, kKeyF1, '7', kKeyEnter});
  const int bells = VirtualBellCount();
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_STREQ(text, "7");
  EXPECT_EQ(VirtualBellCount(), bells + 3);
}

struct TypeCase {
  EntryType type;
  char key;
  bool accepted;
};

TEST_F(LineEditTest, EachEntryTypeAcceptsItsOwnCharacters) {
  const TypeCase cases[] = {
      {EntryType::kAnyText, 'a', true},   {EntryType::kAnyText, ' ', true},
      {EntryType::kAnyText, '~', true},   {EntryType::kAnyText, '\x7f', false},
      {EntryType::kAnyText, '\x01', false}, {EntryType::kNumber, '7', true},
      {EntryType::kNumber, '+', true},    {EntryType::kNumber, '-', true},
      {EntryType::kNumber, 'a', false},   {EntryType::kNumber, ' ', false},
      {EntryType::kNumber, '.', false},   {EntryType::kTime, ':', true},
      {EntryType::kTime, '.', true},      {EntryType::kTime, '|', true},
      {EntryType::kTime, ' ', true},      {EntryType::kTime, '9', true},
      {EntryType::kTime, '-', false},     {EntryType::kTime, 'x', false},
  };
  for (const TypeCase& c : cases) {
    // The key is traced as a number because some of the cases are not printable.
    SCOPED_TRACE(std::string("key ") + std::to_string(int(c.key)));
    LineEditOptions options = TextOptions(10);
    options.type = c.type;
    char text[16] = "";
    // Ctrl-A is a word move, so the control character case uses another.
    const int key = c.key == '\x01' ? 2 : static_cast<unsigned char>(c.key);
    Script({key, kKeyEnter});
    const int bells = VirtualBellCount();
    EXPECT_EQ(Edit(text, options), kKeyEnter);
    // The field starts empty, so an accepted key is the whole text and a refused one leaves it
    // empty.
    EXPECT_EQ(std::string(text), c.accepted ? std::string(1, static_cast<char>(key)) : std::string());
    EXPECT_EQ(VirtualBellCount(), bells + (c.accepted ? 0 : 1));
  }
}

TEST_F(LineEditTest, AShortTextCannotEndTheEntry) {
  LineEditOptions options = TextOptions(10);
  options.min_length = 3;
  char text[16] = "";
  // With "ab" in the field, Enter and Tab each just beep; c brings the length to 3, and the next
  // Tab ends the entry.
  Script({'a', 'b', kKeyEnter, kKeyTab, 'c', kKeyTab});
  EXPECT_EQ(Edit(text, options), kKeyTab);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(VirtualBellCount(), 2);
}

TEST_F(LineEditTest, EndKeysAreTheListAnyAltLetterAndTheMouse) {
  char text[16] = "x";
  Script({kKeyUp});
  EXPECT_EQ(Edit(text, TextOptions(10)), kKeyUp);
  // Two entries share this script: each takes one key and leaves the rest queued. The letter's
  // case makes no difference to the key code.
  Script({AltLetterKey('q'), AltLetterKey('Z')});
  EXPECT_EQ(Edit(text, TextOptions(10)), AltLetterKey('Q'));
  EXPECT_EQ(Edit(text, TextOptions(10)), AltLetterKey('z'));

  // A key outside the list is refused.
  Script({kKeyLeft, kKeyPgDn, kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(10)), kKeyEnter);
  // Left moves the cursor in a text field, so the one bell comes from PgDn.
  EXPECT_EQ(VirtualBellCount(), 1);

  // Without a list only Alt+letters and the mouse end it.
  LineEditOptions bare = TextOptions(10);
  bare.end_keys = nullptr;
  Script({kKeyEnter, AltLetterKey('x')});
  EXPECT_EQ(Edit(text, bare), AltLetterKey('x'));
  // Without a list even Enter is refused, which adds the second bell.
  EXPECT_EQ(VirtualBellCount(), 2);
}

TEST_F(LineEditTest, AMouseActionEndsTheEntryAndKeepsTheText) {
  ASSERT_TRUE(StartMouse(true));
  // Lets mouse events through beside the keys. The mask is a stack, so this push is matched by the
  // pop at the end of the test.
  PushEventMask(kEventKey | kEventMouse);
  char text[16] = "ab";
  int cursor = 1;
  VirtualScriptText("X");
  VirtualScriptMouse(MouseAction::kPress, 1, 4, 7);
  EXPECT_EQ(Edit(text, TextOptions(10), &cursor), kMouseEventKey);
  EXPECT_STREQ(text, "aXb");
  EXPECT_EQ(cursor, 2);
  const MouseReport report = LastMouseEvent();
  EXPECT_EQ(report.kind, kEventPress1);
  EXPECT_EQ(report.row, 4);
  EXPECT_EQ(report.col, 7);

  // Too short, the mouse is refused like any end key.
  LineEditOptions options = TextOptions(10);
  // The text is "aXb", one short of 4. The first press beeps, c is added at the end, and the
  // second press ends the entry.
  options.min_length = 4;
  VirtualScriptMouse(MouseAction::kPress, 1, 4, 7);
  VirtualScriptText("c");
  VirtualScriptMouse(MouseAction::kPress, 1, 5, 8);
  EXPECT_EQ(Edit(text, options), kMouseEventKey);
  EXPECT_STREQ(text, "aXbc");
  EXPECT_EQ(VirtualBellCount(), 1);
  // Row 5 belongs to the second press, proving that it was the one that ended the entry.
  EXPECT_EQ(LastMouseEvent().row, 5);
  PopEventMask();
}

TEST_F(LineEditTest, EscapeCancelsAndLeavesTextAndCursorAlone) {
  char text[16] = "keep";
  int cursor = 2;
  // The text goes from "keXep" back to "keep" and then to "kep", so at Escape the edited text
  // really differs from the caller's.
  Script({'X', kKeyBackspace, kKeyBackspace, kKeyEscape});
  EXPECT_EQ(Edit(text, TextOptions(10), &cursor), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(cursor, 2);
  // Cancelling also redraws the field, so the screen agrees with the unchanged buffer.
  EXPECT_EQ(Field(10), "keep      ");
}

TEST_F(LineEditTest, EscapeOnlyBeepsWhenItIsDisabled) {
  LineEditOptions options = TextOptions(10);
  options.escape_disabled = true;
  char text[16] = "ab";
  Script({kKeyEscape, 'c', kKeyEnter});
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(VirtualBellCount(), 1);
}

TEST_F(LineEditTest, TheCursorStartsWhereAskedWithinTheTextAndComesBack) {
  char text[16] = "abc";
  // Past the end, the start is pulled back to the text's length, 3, so X is appended.
  int cursor = 99;
  Script({'X', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(10), &cursor), kKeyEnter);
  EXPECT_STREQ(text, "abcX");
  EXPECT_EQ(cursor, 4);

  // A negative start becomes 0: Y goes in front, leaving the cursor at 1, and Right moves it to 2.
  cursor = -3;
  Script({'Y', kKeyRight, kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(10), &cursor), kKeyEnter);
  EXPECT_STREQ(text, "YabcX");
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(ScreenCursorInField(), 2);
  EXPECT_EQ(VirtualCursorState().row, kWindowRow + kFieldRow);

  // Without a cursor of the caller's the entry starts at the end.
  Script({'Z', kKeyEnter});
  EXPECT_EQ(Edit(text, TextOptions(10)), kKeyEnter);
  EXPECT_STREQ(text, "YabcXZ");
}

TEST_F(LineEditTest, TheTextFieldKeepsItsCursorBetweenCalls) {
  char text[16] = "one";
  Script({'s', kKeyEnter});
  EXPECT_EQ(EditTextField(window, text, kFieldRow, kFieldCol, 10, 0, kTextEndKeys), kKeyEnter);
  EXPECT_STREQ(text, "ones");

  int cursor = 1;
  // Right moves from 1 to 2 and that is stored on Tab, so in the next call the dash lands between
  // "on" and "es".
  Script({kKeyRight, kKeyTab});
  EXPECT_EQ(EditTextFieldAt(window, text, kFieldRow, kFieldCol, 10, 0, kTextEndKeys, &cursor), kKeyTab);
  EXPECT_EQ(cursor, 2);
  Script({'-', kKeyTab});
  EXPECT_EQ(EditTextFieldAt(window, text, kFieldRow, kFieldCol, 10, 0, kTextEndKeys, &cursor), kKeyTab);
  EXPECT_STREQ(text, "on-es");
  EXPECT_EQ(cursor, 3);
}

TEST_F(LineEditTest, AMaskedFieldShowsStarsAndNeverTheText) {
  LineEditOptions options = TextOptions(12);
  options.masked = true;
  char text[16] = "secret";
  Script({'x', kKeyEscape});
  EXPECT_EQ(Edit(text, options), 0);
  EXPECT_STREQ(text, "secret");
  // One star per character: the star for the typed x has gone again after Escape.
  EXPECT_EQ(Field(12), "******      ");

  Script({'x', 'y', kKeyEnter});
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_STREQ(text, "secretxy");
  EXPECT_EQ(Field(12), "********    ");
  // Looks at whole rows, not just the field, so text echoed anywhere on the screen is found. The x
  // was typed but never part of the old text, so it shows up echoed keys.
  for (int row = 0; row < 25; ++row) {
    const std::string shown = VirtualRowText(row);
    EXPECT_EQ(shown.find("secret"), std::string::npos) << "row " << row;
    EXPECT_EQ(shown.find('x'), std::string::npos) << "row " << row;
  }
}

TEST_F(LineEditTest, WidthsBeyondTheLimitAreCutAndTextIsCutToTheWidth) {
  LineEditOptions options = TextOptions(200);
  char text[kMaxLineWidth + 8];
  // Four characters more than the limit, so the entry has something to cut; the buffer still has
  // room for the terminator.
  std::memset(text, 'a', kMaxLineWidth + 4);
  text[kMaxLineWidth + 4] = '\0';
  Script({'b', kKeyEnter});
  // The field is full at the limit, and the cursor at its end cannot type.
  EXPECT_EQ(Edit(text, options), kKeyEnter);
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(kMaxLineWidth));
  // The cursor starts past the last column, where b has nothing to overwrite, so it beeps.
  EXPECT_EQ(VirtualBellCount(), 1);

  char small[8] = "abcdefg";
  // Enter alone, with no edit, is enough to write the shortened text back.
  Script({kKeyEnter});
  EXPECT_EQ(Edit(small, TextOptions(4)), kKeyEnter);
  EXPECT_STREQ(small, "abcd");
}

TEST_F(LineEditTest, TheEndKeyListsAreTheDialogs) {
  // The counts take in the closing 0, which ends a list. Number fields also list Left and Right,
  // so there those keys leave the field instead of moving the cursor.
  const std::vector<int> number(kNumberEndKeys, kNumberEndKeys + 8);
  const std::vector<int> text(kTextEndKeys, kTextEndKeys + 6);
  EXPECT_EQ(number, (std::vector<int>{kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, 0}));
  EXPECT_EQ(text, (std::vector<int>{kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, 0}));
}

// Numbers ----------------------------------------------------------------

struct WidthCase {
  int low, high;
  int width;
};

TEST(NumberFieldWidthTest, IsTheDigitsOfTheLargerBoundPlusOneForANegativeLow) {
  // The bound with the larger magnitude sets the digits: -5..99 needs two plus a sign column, 3,
  // while -999..5 needs three plus a sign, 4. Zero still takes one digit.
  const WidthCase cases[] = {
      {-127, 127, 4}, {0, 127, 3}, {-5, 99, 3},  {-999, 5, 4},       {1, 32767, 5},
      {-32768, 32767, 6}, {0, 0, 1}, {0, 9, 1}, {-1, 0, 2}, {INT16_MIN, 0, 6},
  };
  for (const WidthCase& c : cases) EXPECT_EQ(SignedFieldWidth(c.low, c.high), c.width) << c.low << ".." << c.high;
  EXPECT_EQ(UnsignedFieldWidth(65535), 5);
  EXPECT_EQ(UnsignedFieldWidth(255), 3);
  EXPECT_EQ(UnsignedFieldWidth(9), 1);
  EXPECT_EQ(UnsignedFieldWidth(0), 1);
}

class NumberEntryTest : public LineEditTest {
 protected:
  // The variable changes when an entry is accepted; Escape returns 0 and leaves it as it was.
  int Signed(int16_t* value, int low, int high, bool escape_disabled = false) {
    return EnterSignedNumber(window, value, kFieldRow, kFieldCol, low, high, escape_disabled, kNumberEndKeys);
  }
  int Unsigned(uint16_t* value, unsigned low, unsigned high) {
    return EnterUnsignedNumber(window, value, kFieldRow, kFieldCol, low, high, false, kNumberEndKeys);
  }
};

TEST_F(NumberEntryTest, AnOutOfRangeEntryShowsTheRangeAndBringsTheOldValueBack) {
  int16_t value = 5;
  // 200 is refused; the field then holds 5 again, which Enter accepts.
  VirtualScriptText("200");
  Script({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Signed(&value, -127, 127), kKeyEnter);
  EXPECT_EQ(value, 5);
  // An ASSERT, because the lines after it index the list and must not run when it is empty.
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "ERROR");
  EXPECT_EQ(errors.errors()[0].line1, "Invalid number");
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is -127 thru 127");
  EXPECT_EQ(Field(5), "5    ");
}

TEST_F(NumberEntryTest, TheFieldIsAsWideAsTheBoundsAndTheFirstKeyReplaces) {
  int16_t value = -127;
  // Four columns: the fifth digit is refused.
  VirtualScriptText("-1234");
  Script({kKeyBackspace, kKeyBackspace, kKeyTab});
  EXPECT_EQ(Signed(&value, -127, 127), kKeyTab);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(VirtualBellCount(), 1);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Field(5), "-1   ");
}

struct NumberCase {
  const char* typed;
  int low, high;
  bool accepted;
  // Read only for accepted entries; for refused ones the test expects the old value, 3.
  int want;
};

TEST_F(NumberEntryTest, ASignWithDigitsOnlyIsANumberAndALoneSignIsZero) {
  // A lone sign counts as 0 and must still lie within the bounds, so "-" fails for 1..10. "1-2"
  // and "--" are made of characters the field accepts, and are refused only when the whole text is
  // read as a number.
  const NumberCase cases[] = {
      {"-", -10, 10, true, 0},      {"+", -10, 10, true, 0},    {"-", 1, 10, false, 0},
      {"+7", -10, 10, true, 7},     {"-10", -10, 10, true, -10}, {"-11", -10, 10, false, 0},
      {"1-2", -10, 10, false, 0},   {"--", -10, 10, false, 0},  {"+-1", -10, 10, false, 0},
      {"007", 0, 100, true, 7},     {"32767", -32768, 32767, true, 32767},
      {"-32768", -32768, 32767, true, -32768}, {"99999", 0, 32767, false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.low) + ".." + std::to_string(c.high));
    // The error count below is per case, while the fixture is shared by the table.
    errors.clear();
    int16_t value = 3;
    VirtualScriptText(c.typed);
    // A refused entry brings 3 back, which Enter then stores.
    Script(c.accepted ? std::vector<int>{kKeyEnter} : std::vector<int>{kKeyEnter, kKeyEnter});
    EXPECT_EQ(Signed(&value, c.low, c.high), kKeyEnter);
    EXPECT_EQ(value, c.accepted ? c.want : 3);
    EXPECT_EQ(errors.errors().size(), c.accepted ? 0u : 1u);
  }
}

TEST_F(NumberEntryTest, ALetterBeepsAndEscapeLeavesTheValue) {
  int16_t value = 42;
  // The letter beeps without using up the replacement, 7 then replaces "42", and Escape brings
  // "42" back.
  Script({'a', '7', kKeyEscape});
  EXPECT_EQ(Signed(&value, 0, 99), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(VirtualBellCount(), 1);
  EXPECT_EQ(Field(3), "42 ");

  // The same keys with Escape disabled: 7 replaced the value.
  Script({'a', '7', kKeyEscape, kKeyDown});
  EXPECT_EQ(Signed(&value, 0, 99, true), kKeyDown);
  EXPECT_EQ(value, 7);
  // The letter and the disabled Escape add two bells to the one counted above.
  EXPECT_EQ(VirtualBellCount(), 3);
  EXPECT_TRUE(errors.empty());
}

TEST_F(NumberEntryTest, BoundsBeyondTheVariableAreCutToIt) {
  int16_t value = 0;
  // 99999 lies within the bounds passed in but not within 16 bits, so it is refused and the second
  // Enter stores the old 0.
  VirtualScriptText("99999");
  Script({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Signed(&value, -100000, 100000), kKeyEnter);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is -32768 thru 32767");
}

TEST_F(NumberEntryTest, AValueOutsideItsBoundsIsShownWholeAndMustBeMended) {
  int16_t value = 1000;
  // Bounds of 0..99 alone would give two columns, yet all four digits are shown. Enter on the
  // untouched value is refused with a message, and Escape is the way out that keeps 1000.
  Script({kKeyEnter, kKeyEscape});
  EXPECT_EQ(Signed(&value, 0, 99), 0);
  EXPECT_EQ(value, 1000);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(Field(5), "1000 ");
}

TEST_F(NumberEntryTest, AnEmptyUnsignedEntryIsRefusedWithABeep) {
  uint16_t value = 12;
  // Ctrl-U empties the field. Enter on nothing beeps without the range message, and the entry goes
  // on to take 3.
  Script({kCtrlU, kKeyEnter, '3', kKeyEnter});
  EXPECT_EQ(Unsigned(&value, 1, 16), kKeyEnter);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(VirtualBellCount(), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(NumberEntryTest, UnsignedEntriesTakeTheirOwnRangeAndWidth) {
  uint16_t value = 12;
  // The minus is accepted as a character, but -5 is out of range and must not wrap to a large
  // unsigned value. After each refusal 12 is back with the replacement armed, so "17" and "16" are
  // not added to older digits.
  VirtualScriptText("-5");
  Script({kKeyEnter});
  VirtualScriptText("17");
  Script({kKeyEnter});
  VirtualScriptText("16");
  Script({kKeyRight});
  EXPECT_EQ(Unsigned(&value, 1, 16), kKeyRight);
  EXPECT_EQ(value, 16);
  ASSERT_EQ(errors.errors().size(), 2u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is 1 thru 16");
  EXPECT_EQ(errors.errors()[1].line2, "Acceptable range is 1 thru 16");

  // The whole 16-bit range, five columns wide: a sixth digit is refused.
  VirtualScriptText("655350");
  Script({kKeyEnter});
  EXPECT_EQ(Unsigned(&value, 0, 65535), kKeyEnter);
  EXPECT_EQ(value, 65535);
  EXPECT_EQ(VirtualBellCount(), 1);

  // A lone sign is 0 here too.
  Script({'-', kKeyEnter});
  EXPECT_EQ(Unsigned(&value, 0, 10), kKeyEnter);
  EXPECT_EQ(value, 0);
}

TEST_F(NumberEntryTest, AByteEntryChecksItsBounds) {
  uint8_t value = 64;
  VirtualScriptText("128");
  Script({kKeyEnter});
  VirtualScriptText("127");
  Script({kKeyTab});
  EXPECT_EQ(EnterByte(window, &value, kFieldRow, kFieldCol, 0, 127, false, kNumberEndKeys), kKeyTab);
  EXPECT_EQ(value, 127);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is 0 thru 127");

  // Bounds past 8 bits cannot store a wrapped value.
  VirtualScriptText("256");
  Script({kKeyEnter, kKeyEscape});
  // The upper bound of 1000 is cut to 255, so 256 is refused; stored in eight bits it would have
  // become 0.
  EXPECT_EQ(EnterByte(window, &value, kFieldRow, kFieldCol, 0, 1000, false, kNumberEndKeys), 0);
  EXPECT_EQ(value, 127);
  ASSERT_EQ(errors.errors().size(), 2u);
  EXPECT_EQ(errors.errors()[1].line2, "Acceptable range is 0 thru 255");
}

// Times ------------------------------------------------------------------

class TimeEntryTest : public LineEditTest {
 protected:
  void SetUp() override {
    LineEditTest::SetUp();
    HeapSetDosMemory(4096);
    // The meter and tempo maps take their blocks from this heap, so it must exist before they are
    // reset below.
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    ASSERT_TRUE(StoreTimeBase(120));
    InitTrackTable();
    // The blocks of an earlier test belong to a heap that is gone.
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(ResetMeterMap(g_meter, false));
    ASSERT_TRUE(ResetTempoMap(g_tempo, false));
    // The format is global, and the expected ticks and field texts in most tests below depend on
    // it.
    ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
  }
  void TearDown() override {
    // The hooks are global too; left in place, they would make later tests read the hook queue
    // instead of the script.
    SetKeyAvailableHook(nullptr);
    SetReadKeyHook(nullptr);
    ASSERT_TRUE(SelectTimeFormat(kFormatMbt));
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    // Checked after every time test, so an entry that leaves its help topic behind fails whichever
    // key ended it.
    EXPECT_EQ(HelpTopicDepth(), 0);
    LineEditTest::TearDown();
  }
  int Time(int32_t* time, const int* extra = kTextEndKeys) {
    return EnterTime(window, time, kFieldRow, kFieldCol, extra);
  }
};

// 4/4 at 120 ticks a quarter: 480 ticks a measure.
TEST_F(TimeEntryTest, ATypedTimeIsReadInTheCurrentFormat) {
  int32_t time = 480;
  VirtualScriptText("3:2:10");
  Script({kKeyEnter});
  EXPECT_EQ(Time(&time), kKeyEnter);
  // Measures and beats count from 1 and ticks from 0, so 3:2:10 is two whole measures, one beat
  // and ten ticks: 960 + 120 + 10 = 1090.
  EXPECT_EQ(time, 2 * 480 + 120 + 10);
  EXPECT_EQ(VirtualBellCount(), 0);
  // On leaving, the field is redrawn from the stored time, so the typed text appears padded and
  // right-aligned.
  EXPECT_EQ(Field(12), "    3:02:010");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TimeEntryTest, TheFieldShowsTheTimeAndTheFirstKeyReplacesIt) {
  // Goes through the hooks rather than the script because the topic has to be read while the entry
  // is waiting for a key.
  g_hook_keys = {'5', kKeyEnter};
  g_topics_seen.clear();
  SetKeyAvailableHook(HookKeyAvailable);
  SetReadKeyHook(HookReadKey);
  int32_t time = 480;
  EXPECT_EQ(Time(&time), kKeyEnter);
  // A single number is a measure: the start of measure 5 is four measures in, at 1920.
  EXPECT_EQ(time, 4 * 480);
  EXPECT_EQ(g_topics_seen, (std::vector<std::string>{"TIME STRINGS", "TIME STRINGS"}));
  EXPECT_EQ(CurrentHelpTopic(), nullptr);
}

TEST_F(TimeEntryTest, TheMarkerKeysPutNowFromAndThruIntoTheField) {
  // The fixture does not reset the song, so a test that checks a marker sets it first.
  g_song.settings.now = 7;
  g_song.from = 1234;
  g_song.thru = 99999;
  const struct {
    int key;
    int32_t want;
  } cases[] = {{kKeyF5, 7}, {kKeyF9, 1234}, {kKeyF10, 99999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t time = 480;
    Script({c.key, kKeyEnter});
    EXPECT_EQ(Time(&time), kKeyEnter);
    // The marker must survive being shown and read back: 1234 is 2 * 480 + 2 * 120 + 34, shown as
    // measure 3, beat 3, tick 34.
    EXPECT_EQ(time, c.want);
    EXPECT_EQ(Field(12), std::string(FormatTime(g_tempo, g_meter, c.want)));
  }
}

TEST_F(TimeEntryTest, AMarkerKeyShowsTheMarkerAndTypingReplacesItAgain) {
  g_song.from = 1234;
  int32_t time = 0;
  // F9 arms the replacement again, so 2 clears the marker's text and means the start of measure 2,
  // at 480.
  Script({kKeyF9, '2', kKeyEnter});
  EXPECT_EQ(Time(&time), kKeyEnter);
  EXPECT_EQ(time, 480);
}

TEST_F(TimeEntryTest, EscapeCancelsAndShowsTheOldTime) {
  int32_t time = 480;
  VirtualScriptText("9:1");
  Script({kKeyEscape});
  EXPECT_EQ(Time(&time), 0);
  EXPECT_EQ(time, 480);
  EXPECT_EQ(Field(12), "    2:01:000");
  EXPECT_EQ(HelpTopicDepth(), 0);
}

TEST_F(TimeEntryTest, ATimeTooLargeToHoldIsRefusedAndTheOldValueComesBack) {
  int32_t time = 480;
  // Eleven digits are more than a 32-bit time can hold. The entry is refused, 480 returns to the
  // field, and the second Enter accepts it.
  VirtualScriptText("99999999999:");
  Script({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Time(&time), kKeyEnter);
  EXPECT_EQ(time, 480);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Invalid time string format");
  EXPECT_EQ(errors.errors()[0].line2, "Please re-enter");
}

TEST_F(TimeEntryTest, TheCallersKeysEndItUpToSixteenOfThem) {
  // Sixteen distinct keys: F1..F4 and Shift-, Ctrl- and Alt-F1..F4.
  int keys[18];
  for (int i = 0; i < 4; ++i) {
    keys[i] = kKeyF1 + i;
    keys[4 + i] = kKeyShiftF1 + i;
    keys[8 + i] = kKeyCtrlF1 + i;
    keys[12 + i] = kKeyAltF1 + i;
  }
  keys[16] = kKeyPgUp;  // one too many: not an end key
  keys[17] = 0;
  int32_t time = 0;
  // PgUp is seventeenth in the list and beeps; Alt-F4 is the sixteenth and still ends the entry.
  Script({kKeyPgUp, kKeyAltF1 + 3});
  EXPECT_EQ(Time(&time, keys), kKeyAltF1 + 3);
  EXPECT_EQ(VirtualBellCount(), 1);

  // With no list, F10 still fetches its marker silently, Enter is refused with a bell, and the Alt
  // letter ends the entry.
  Script({kKeyF10, kKeyEnter, AltLetterKey('g')});
  EXPECT_EQ(Time(&time, nullptr), AltLetterKey('g'));
  EXPECT_EQ(VirtualBellCount(), 2);
}

TEST_F(TimeEntryTest, AnSmpteFormatReadsAndShowsTimeCode) {
  ASSERT_TRUE(SelectTimeFormat(kFormatSmpte25));
  int32_t time = 0;
  VirtualScriptText("0:0:2:0");
  Script({kKeyEnter});
  EXPECT_EQ(Time(&time), kKeyEnter);
  EXPECT_EQ(Field(12), " 00:00:02:00");
  // The tick count for two seconds depends on the tempo, so the stored time is checked by
  // formatting it back instead of against a fixed number.
  EXPECT_EQ(std::string(FormatTime(g_tempo, g_meter, static_cast<uint32_t>(time))), " 00:00:02:00");
  EXPECT_GT(time, 0);
}

}  // namespace
}  // namespace melo
