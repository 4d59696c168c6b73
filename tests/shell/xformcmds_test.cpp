// The transform commands, Search and Search Again through the virtual
// terminal: what their dialogs show, the settings they keep, and what the
// commands then do to the song, each followed by Undo and redo.
#include "shell/xformcmds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit/criteria.h"
#include "edit/search.h"
#include "edit/undo.h"
#include "platform/virtualterm.h"
#include "shell/menus.h"
#include "shell/procmd.h"
#include "shell/userhooks.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

using Screen = std::vector<std::string>;
using Times = std::vector<uint32_t>;
using Values = std::vector<int>;

// Every screen a wait for input found. A dialog that waits for more than
// the test scripted fails the test and is cancelled.
std::vector<Screen> g_screens;
// Installed as the idle hook, so it runs while a dialog waits for input. A screen equal to the
// last one kept is dropped, so g_screens holds changes rather than one entry per wait. The picture
// is taken before the check for remaining input, so even a starved dialog leaves its screen
// behind.
void TakeScreen() {
  Screen s;
  for (int r = 0; r < 25; ++r) s.push_back(VirtualRowCp437(r));
  if (g_screens.empty() || g_screens.back() != s) g_screens.push_back(s);
  if (VirtualScriptLeft() > 0) return;
  testing::EndStarvedWait("a dialog");
}

// Queues keys ahead of time. A test calls this before the command, because the command runs its
// dialogs to the end before it returns.
void Script(std::initializer_list<int> keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}
void Type(const char* text) { VirtualScriptText(text); }
int Alt(char letter) { return AltLetterKey(letter); }

// Replaces the track's events outright, freeing the old stream first. The ASSERT leaves only this
// helper when allocation fails; the calling test carries on. Events go in as given, so list them
// in time order.
void Fill(int track, const std::vector<Event>& events) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(events.size())), nullptr);
  for (size_t i = 0; i < events.size(); ++i) StreamEvents(s)[i] = events[i];
}
Event Note(uint32_t t, uint8_t key = 60, uint8_t velocity = 100) { return MakeEvent(t, 0x90, key, velocity, 10); }
const Event& At(uint32_t i) { return StreamEvents(g_song.tracks[0].events)[i]; }
Times TrackTimes() {
  Times v;
  for (uint32_t i = 0; i < g_song.tracks[0].events.count; ++i) v.push_back(EventTime(At(i)));
  return v;
}
Values Keys() {
  Values v;
  for (uint32_t i = 0; i < g_song.tracks[0].events.count; ++i) v.push_back(At(i).data1);
  return v;
}
Values Data2() {
  Values v;
  for (uint32_t i = 0; i < g_song.tracks[0].events.count; ++i) v.push_back(At(i).data2);
  return v;
}

// The screen row and column of a dialog's cell, the dialog centred as the
// dialog module places it.
struct Box {
  int rows, cols;
  // The halves are integer divisions, taken separately. For the 20 by 58 Quantize box, Row(0) is
  // 12 - 10 - 1 = 1 and Col(0) is 40 - 29 - 1 = 10, so its item at {2, 4} is looked for at row 3,
  // column 14.
  int Row(int r) const { return 25 / 2 - rows / 2 - 1 + r; }
  int Col(int c) const { return 80 / 2 - cols / 2 - 1 + c; }
};

// Only the row is range-checked. The column must lie within the row, since std::string::compare
// throws when the start is past the end.
bool ShownAt(const Screen& s, int row, int col, const std::string& text) {
  return row >= 0 && row < static_cast<int>(s.size()) && s[row].compare(col, text.size(), text) == 0;
}
// Looks through the screens gathered since g_screens was last cleared, one row at a time, so text
// that wraps onto a second row is not found.
bool AnyScreenShows(const std::string& text) {
  for (const Screen& s : g_screens)
    for (const std::string& row : s)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

// Gives each test an empty song, a virtual screen and default settings, with the markers at 0 and
// 100. Tests put events beyond 100 to show that a command leaves them alone.
class TransformCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong(1 << 14));
    EmptyClipboard();
    InitialiseUndo();
    ASSERT_TRUE(testing::StartVirtualScreen());
    InstallUserHooks();
    // Dialog settings, the shared filter and the search criteria outlive a command, so without
    // these three resets one test's choices would become the next test's defaults.
    ResetTransformCommandSettings();
    ResetEventFilter(SharedEditFilter());
    ForgetSearchCriteria();
    // Harmonic transposition counts in steps of the key, so its expected pitches depend on this.
    SetKeySignature(0);
    g_screens.clear();
    SetIdleHook(TakeScreen);
    g_song.current_track = 0;
    g_song.from = 0;
    g_song.thru = 100;
  }
  void TearDown() override {
    // Leftover input means a command closed its dialogs earlier than the script assumed, so it is
    // a failure in its own right.
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    // The hook comes off before the screen is shut down, so TakeScreen can't be called to read it
    // afterwards.
    SetIdleHook(nullptr);
    ResetInput();
    ShutdownScreen();
    ClearUndo();
    EmptyClipboard();
    ClearTrackTable();
  }
  // Undo gives the events back as they were, a second Undo redoes.
  template <typename Of>
  void UndoAndRedo(Of of, const char* label) {
    // Call this straight after the command: the current state is taken as the result to be
    // restored by the redo. The command must have changed what `of` reads, or the check after the
    // first Undo fails.
    const auto done = of();
    EXPECT_STREQ(UndoMenuLabel(), label);
    UndoCommand();
    EXPECT_NE(of(), done) << label << " undone";
    UndoCommand();
    EXPECT_EQ(of(), done) << label << " redone";
  }
  testing::ErrorCapture errors_;
};

// The dialogs ---------------------------------------------------------------------

TEST_F(TransformCommandsTest, EachDialogShowsItsItemsWithTheirDefaultsAndTheMarkers) {
  struct Item {
    int row, col;
    const char* text;
  };
  struct Case {
    void (*command)();
    const char* title;
    Box box;
    std::vector<Item> items;
  };
  // Positions are relative to the box. The literals are split after \xB3, the code page 437
  // vertical bar at a field's left edge, because a hex escape swallows every hex digit that
  // follows: "\xB3100" would be read as one oversized character.
  const Case cases[] = {
      {QuantizeCommand, "Quantize", {20, 58},
       {{2, 4, "Resolution:"}, {3, 3, "( ) Whole"}, {6, 3, "( ) 4: Quarter (3)"}, {11, 3, "(*) Thirty-second"},
        {13, 3, "( ) Other..."}, {2, 26, "[X] Starting times"}, {3, 26, "[ ] Durations"},
        {5, 26, "Percent strength:\xB3" "100"}, {8, 26, "[ ] Use event filter..."}, {10, 26, "From:"},
        {13, 26, "Thru:"}}},
      {SlideCommand, "Slide", {16, 60},
       {{3, 2, "Amount:\xB3" "0"}, {2, 26, "Units"}, {3, 25, "(*) Measures"}, {4, 25, "( ) Ticks"},
        {7, 2, "[ ] Use event filter..."}, {10, 2, "From:"}, {10, 25, "Thru:"}}},
      {VelocityScaleCommand, "Velocity scale", {15, 70},
       {{2, 3, "Starting velocity:\xB3" "64"}, {5, 3, "Ending velocity:  \xB3" "64"}, {2, 35, "From time:"},
        {5, 35, "Thru time:"}, {8, 35, "[ ] Use event filter..."}}},
      {ControllerFillCommand, "Controller fill", {20, 70},
       {{2, 3, "Controller # (or -1 for Pitch Wheel):\xB3" "0"}, {5, 3, "MIDI channel:\xB3" "1"},
        {8, 3, "Starting value:\xB3" "64"}, {11, 3, "Ending value:  \xB3" "64"}, {8, 35, "From time:"}, {11, 35, "Thru time:"}}},
      {TransposeCommand, "Transpose note pitches", {15, 60},
       {{3, 2, "Amount:\xB3" "0"}, {2, 30, "[ ] Harmonic math"}, {4, 30, "[ ] Use event filter"}, {7, 2, "From:"},
        {7, 30, "Thru:"}}},
      {LengthCommand, "Change event times", {18, 60},
       {{2, 2, "[X] Starting times"}, {3, 2, "[X] Durations (notes only)"}, {5, 2, "Percent of original value?\xB3" "100"},
        {7, 2, "[ ] Use event filter..."}, {11, 2, "From:"}, {11, 25, "Thru:"}}},
      {RetrogradeCommand, "Retrograde", {15, 35},
       {{2, 2, "[ ] Use event filter..."}, {5, 2, "From:"}, {8, 2, "Thru:"}}},
  };
  // At 120 ticks to the quarter and four quarters to the measure, 480 is the start of measure 2,
  // shown as 2:01:000. 1079 is 2 * 480 + 119, shown as 3:01:119. Measures and beats count from 1,
  // ticks from 0.
  g_song.from = 480;
  g_song.thru = 1079;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    g_screens.clear();
    // The tick before Escape gives the dialog a wait with no key ready, in which TakeScreen can
    // picture it.
    VirtualScriptTicks(1);
    Script({kKeyEscape});
    c.command();
    ASSERT_FALSE(g_screens.empty());
    const Screen& s = g_screens.front();
    const std::string title = std::string("\xB5") + c.title + "\xC6";
    EXPECT_NE(s[c.box.Row(0)].find(title), std::string::npos) << s[c.box.Row(0)];
    for (const Item& item : c.items)
      EXPECT_TRUE(ShownAt(s, c.box.Row(item.row), c.box.Col(item.col), item.text))
          << item.text << " in: " << s[c.box.Row(item.row)];
    // The whole screen is searched for the two times, so the test does not fix where their fields
    // stand.
    bool from_shown = false, thru_shown = false;
    for (const std::string& row : s) {
      from_shown = from_shown || row.find("2:01:000") != std::string::npos;
      thru_shown = thru_shown || row.find("3:01:119") != std::string::npos;
    }
    EXPECT_TRUE(from_shown && thru_shown) << "the fields start at the markers";
    EXPECT_EQ(g_song.tracks[0].events.count, 0);
  }
  EXPECT_FALSE(CanUndo()) << "cancelled dialogs do nothing";
}

// The commands --------------------------------------------------------------------

TEST_F(TransformCommandsTest, QuantizeToSixteenthsKeepsTheResolutionAndUndoes) {
  // With a 30 tick grid the turning point is 15: 14 goes down to 0 and 16 goes up to 30. 200 would
  // move to 210 if it were inside the markers.
  Fill(0, {Note(14), Note(16), Note(200)});
  Script({kKeyUp, kKeyUp, kKeyEnter});  // Sixteenth: 30 ticks
  QuantizeCommand();
  EXPECT_EQ(TrackTimes(), (Times{0, 30, 200})) << "200 lies after Thru";
  EXPECT_TRUE(g_song.changed);
  UndoAndRedo(TrackTimes, "Undo 'Quantize'");

  // Opens the dialog a second time only to see which resolution is marked, then cancels.
  g_screens.clear();
  VirtualScriptTicks(1);
  Script({kKeyEscape});
  QuantizeCommand();
  EXPECT_TRUE(AnyScreenShows("(*) Sixteenth"));
}

TEST_F(TransformCommandsTest, QuantizeOtherAsksForTheTicksAndRemembersThem) {
  // On a 7 tick grid, 4 is nearer to 7 than to 0, and 60 lies between 56 and 63, nearer to 63.
  Fill(0, {Note(4), Note(60)});
  VirtualScriptTicks(1);
  // End moves to the last choice, "Other...", and Enter then brings up the second dialog that asks
  // for the ticks.
  Script({kKeyEnd, kKeyEnter});
  // These ticks separate the keys of the two dialogs, so that the second one is waiting on the
  // screen during one of them and gets pictured.
  for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
  Type("7\r");
  QuantizeCommand();
  EXPECT_TRUE(AnyScreenShows("Enter resolution in ticks..."));
  EXPECT_EQ(TrackTimes(), (Times{7, 63}));

  g_screens.clear();
  // Enter alone is enough here, as "Other..." is still chosen from the first run. The second Enter
  // accepts the offered 7.
  Script({kKeyEnter});
  for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
  Script({kKeyEnter});
  QuantizeCommand();
  bool seven = false;
  for (const Screen& s : g_screens)
    for (const std::string& row : s)
      seven = seven || row.find("Enter resolution in ticks...\xB3" "7") != std::string::npos;
  EXPECT_TRUE(seven) << "the last resolution is offered again";
}

TEST_F(TransformCommandsTest, QuantizeWithTheFilterBoxAsksWhichEventsAndCancelDoesNothing) {
  Fill(0, {Note(40), MakeEvent(50, 0xB0, 7, 1)});
  // Alt+U ticks the filter box, so Enter leads to the filter dialog instead of quantizing at once.
  // Escape there abandons the whole command, not just the filter.
  Script({Alt('U'), kKeyEnter});
  for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
  Script({kKeyEscape});
  QuantizeCommand();
  EXPECT_TRUE(AnyScreenShows("Indicate which events to quantize"));
  EXPECT_EQ(TrackTimes(), (Times{40, 50}));
  EXPECT_FALSE(CanUndo());

  // The box stays ticked; notes out, controllers in.
  Script({kKeyEnter, Alt('N'), kKeyEnter});
  // The thirty-second grid is 15 ticks, so the controller at 50 goes to 45. The note at 40 would
  // also have gone to 45, so its staying put shows that the filter held it back.
  QuantizeCommand();
  EXPECT_EQ(TrackTimes(), (Times{40, 45})) << "to the thirty-second offered first";
}

TEST_F(TransformCommandsTest, EveryOtherCommandRunsItsWorkerWithTheDialogsValuesAndUndoes) {
  struct Case {
    const char* label;
    void (*command)();
    std::function<void()> keys;
    std::function<Values()> of;
    Values want;
    const char* kept;  // what the dialog offers the next time
  };
  // Turns the unsigned times into Values, so that one `of` type serves times, pitches, velocities
  // and the controller fill's mixed list.
  const auto times = [] {
    Values v;
    for (uint32_t t : TrackTimes()) v.push_back(static_cast<int>(t));
    return v;
  };
  // Slide by one measure adds 480. The velocity line from 10 to 110 over ticks 0..100 gives 20 at
  // tick 10 and 50 at tick 40. Two harmonic steps take 60 to 64 and 62 to 65, where two semitones
  // give 62 and 64. Retrograde mirrors times between the markers: 100 - 40 = 60 and 100 - 10 = 90.
  // The fill from 64 to 64 needs a single event, placed ahead of the three notes, hence a count of
  // 4; channel 2 gives status 0xB1.
  const Case cases[] = {
      {"Undo 'Slide'", SlideCommand, [] { Type("1\r"); }, times, {490, 520, 800}, "Amount:\xB3" "1 "},
      {"Undo 'Slide'", SlideCommand, [] { Type("5\t"); Script({kKeyDown, kKeyEnter}); }, times, {15, 45, 800},
       "(*) Ticks"},
      {"Undo 'Velocity scale'", VelocityScaleCommand, [] { Type("10\t110\r"); }, Data2, {20, 50, 100},
       "Ending velocity:  \xB3" "110"},
      {"Undo 'Pitch transpose'", TransposeCommand, [] { Type("2\r"); }, Keys, {62, 64, 64}, "Amount:\xB3" "2 "},
      {"Undo 'Pitch transpose'", TransposeCommand, [] { Type("2"); Script({Alt('H'), kKeyEnter}); }, Keys,
       {64, 65, 64}, "[X] Harmonic math"},
      {"Undo 'Length'", LengthCommand, [] { Script({Alt('P')}); Type("50\r"); }, times, {5, 20, 800},
       "Percent of original value?\xB3" "50 "},
      {"Undo 'Retrograde'", RetrogradeCommand, [] { Script({kKeyEnter}); }, times, {60, 90, 800}, nullptr},
      {"Undo 'Controller fill'", ControllerFillCommand, [] { Type("7\t2\r"); },
       [] { return Values{g_song.tracks[0].events.count, At(0).status, At(0).data1, At(0).data2}; },
       {4, 0xB1, 7, 64}, "MIDI channel:\xB3" "2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The events are laid out afresh for each case, since the one before ended with its change
    // redone. The note at 800 lies past Thru and has to keep its values.
    Fill(0, {Note(10, 60, 10), Note(40, 62, 50), Note(800, 64, 100)});
    c.keys();
    c.command();
    EXPECT_EQ(c.of(), c.want);
    UndoAndRedo(c.of, c.label);
    ClearUndo();
    // Retrograde has no setting to look for, so its case ends here, without the second opening or
    // the reset.
    if (c.kept == nullptr) continue;
    g_screens.clear();
    VirtualScriptTicks(1);
    Script({kKeyEscape});
    c.command();
    // The blank that ends some of the kept texts stops "1 " from matching a longer number such as
    // 10.
    EXPECT_TRUE(AnyScreenShows(c.kept)) << c.kept;
    // Back to the defaults for the next case.
    ResetTransformCommandSettings();
  }
}

TEST_F(TransformCommandsTest, ControllerFillAsksAgainUntilTheValuesFitAController) {
  // Two tabs pass over the channel to the starting value. 200 is too large for a controller, so
  // the dialog comes back after the message, and the Escape below is there to close it.
  Type("7\t\t200\r");
  Script({kKeyEscape});
  ControllerFillCommand();
  ASSERT_EQ(errors_.messages(), (std::vector<std::string>{"Valid controller values are 0..127"}));
  EXPECT_EQ(errors_.errors()[0].line2, "");
  EXPECT_EQ(g_song.tracks[0].events.count, 0);
  // The values typed are offered again; the wheel takes them.
  g_screens.clear();
  VirtualScriptTicks(1);
  // -1 selects the pitch wheel. Three tabs skip the channel and the starting value, which still
  // holds 200, and reach the ending value. Equal ends again make one event.
  Type("-1\t\t\t200\r");
  ControllerFillCommand();
  EXPECT_TRUE(AnyScreenShows("Starting value:\xB3" "200"));
  ASSERT_EQ(g_song.tracks[0].events.count, 1);
  EXPECT_EQ(At(0).status, 0xE0);
  // Wheel values are entered as offsets from the centre, 8192, so 200 is stored as 8392 in two
  // 7-bit halves.
  EXPECT_EQ(Join14(At(0).data1, At(0).data2), 8192 + 200);
}

TEST_F(TransformCommandsTest, LengthWithNeitherBoxSaysThereIsNothingToDo) {
  Fill(0, {Note(10)});
  // Both boxes start ticked, so the two Alt keys clear them. No Escape follows: the command has to
  // end after its message, as a dialog opened again would run out of input and fail the test.
  Script({Alt('S'), Alt('D'), kKeyEnter});
  LengthCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Nothing for me to do");
  EXPECT_EQ(errors_.errors()[0].line2, "(Thanks for the break!)");
  EXPECT_FALSE(CanUndo());
}

// Search and replace --------------------------------------------------------------

TEST_F(TransformCommandsTest, SearchAsksForCriteriaKeepsThemAndSearchAgainMovesOn) {
  // The tables must be filled before Dispatch can find the command behind a function key, here the
  // fifth Alt function key for Search Again.
  FillMenuTables();
  Fill(0, {MakeEvent(10, 0xB0, 7, 1), Note(20), Note(30)});
  g_song.settings.now = 5;
  // Controllers out.
  VirtualScriptTicks(1);
  Script({Alt('C'), kKeyEnter});
  SearchCommand();
  EXPECT_TRUE(AnyScreenShows("Please enter search criteria..."));
  // Searching from 5, the controller at 10 would come first, but Alt+C has taken controllers out
  // of the criteria, so the note at 20 is the match. The wrap below passes over 10 for the same
  // reason.
  EXPECT_EQ(g_song.settings.now, 20u);
  EXPECT_TRUE(Dispatch(kKeyAltF1 + 4));
  EXPECT_EQ(g_song.settings.now, 30u);
  EXPECT_TRUE(Dispatch(kKeyAltF1 + 4));
  EXPECT_EQ(g_song.settings.now, 20u) << "wrapped within the track";
  EXPECT_EQ(SearchCriteria().kinds & kFilterControls, 0);

  // Escape ends the command where it is.
  Script({kKeyEscape});
  SearchCommand();
  EXPECT_EQ(g_song.settings.now, 20u);
  // Nothing to find.
  g_song.current_track = 3;
  Script({kKeyEnter});
  SearchCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"No matches found in selected tracks"}));
}

TEST_F(TransformCommandsTest, InterpolateMapsTheSearchRangesOntoTheReplacementsAndEscapeGoesBack) {
  // The first three velocities lie between the markers and get remapped; the one at 200 is outside
  // and must remain 0.
  Fill(0, {Note(0, 60, 0), Note(10, 60, 100), Note(20, 60, 127), Note(200, 60, 0)});
  // Escape in the replacement box returns to the search box; Escape there ends.
  VirtualScriptTicks(1);
  // Enter accepts the search box and opens the replacement box. The two Escapes then close one box
  // each, so a missing return to the search box would leave a key over for TearDown to report.
  Script({kKeyEnter});
  for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
  Script({kKeyEscape, kKeyEscape});
  InterpolateCommand();
  EXPECT_EQ(Data2(), (Values{0, 100, 127, 0}));
  EXPECT_TRUE(AnyScreenShows("Enter search criteria...then hit <Return> for replacement box."));
  EXPECT_TRUE(AnyScreenShows("Use range fields only for replacements...<Esc> returns to search box."));
  EXPECT_FALSE(CanUndo());

  // Replacement velocities 64..127: on Note's row, the velocity minimum is
  // five fields to the right of the kind box.
  Script({kKeyEnter, Alt('N'), Alt('N'), kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight});
  // Alt+N was pressed twice to reach the Note row with its box ticked as before. The velocity
  // range 0..127 now maps onto 64..127: 0 becomes 64, 100 becomes 64 + 100 * 63 / 127 = 113 with
  // the fraction dropped, and 127 stays.
  Type("64\r");
  InterpolateCommand();
  EXPECT_EQ(Data2(), (Values{64, 113, 127, 0}));
  UndoAndRedo(Data2, "Undo 'Interpolate'");
}

// The menus ------------------------------------------------------------------------

TEST_F(TransformCommandsTest, TheMenuItemsOpenTheirDialogsAndAreRefusedWhilePlaying) {
  ASSERT_TRUE(BuildMenuBar());
  struct Item {
    char menu, letter;
    const char* title;
  };
  // Each entry has the letter that opens the menu with Alt, the letter that picks the item in it,
  // and text expected in the dialog that follows.
  const Item items[] = {{'E', 'Q', "Quantize"},       {'E', 'I', "Enter search criteria...then hit"},
                        {'E', 'L', "Change event times"}, {'E', 'R', "Retrograde"},
                        {'E', 't', "Transpose note pitches"}, {'E', 'V', "Velocity scale"},
                        {'E', 'n', "Controller fill"}, {'G', 'S', "Please enter search criteria..."}};
  for (const Item& item : items) {
    SCOPED_TRACE(item.title);
    g_screens.clear();
    VirtualScriptTicks(1);
    VirtualScriptKey(static_cast<uint16_t>(item.letter));
    for (int pause = 0; pause < 6; ++pause) VirtualScriptTicks(1);
    Script({kKeyEscape});
    // Dispatch returns only when the menu and the dialog it opened are finished, which is why the
    // item letter and the Escape are queued first.
    EXPECT_TRUE(Dispatch(Alt(item.menu)));
    EXPECT_TRUE(AnyScreenShows(item.title));
  }
  // Fit improvisation asks first; Yes fits the tempo to track 1.
  Fill(0, {Note(0), Note(240), Note(480)});
  // At tempo 120 the notes, 240 ticks or two quarters apart, come one second apart. Taking each
  // note as a beat gives 60.
  ASSERT_TRUE(SetTempo(g_tempo, 0, 120, false));
  Script({'F', 'y'});
  EXPECT_TRUE(Dispatch(Alt('E')));
  EXPECT_EQ(TempoAt(g_tempo, 0), 60);

  g_song.playing = true;
  // The bell count is read beforehand, as only a rise shows that this refusal rang it.
  const int bells = VirtualBellCount();
  EXPECT_FALSE(Dispatch(kKeyAltF1 + 4));
  EXPECT_GT(VirtualBellCount(), bells) << "Search Again while playing";
  // Playing was switched on by hand, so it is switched off again before the menu bar and the
  // fixture are taken down.
  g_song.playing = false;
  DestroyMainMenuBar();
}

}  // namespace
}  // namespace melo
