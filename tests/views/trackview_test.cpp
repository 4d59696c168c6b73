/*
 * Drives the track view through its table of routines (open, run, refresh, leave) on a virtual
 * terminal, and checks the screen cells, the track table, the bells and the driver calls that
 * result. A test sets up tracks, opens the view in a window, queues keys and mouse events, then
 * calls run, which works through the queue until it meets something the view hands back. The song,
 * the view position, the selection and the input hooks are globals shared with the view, so the
 * fixture sets up the screen, input, heap and track table before a test touches them. Throughout,
 * the current track has to equal the top track plus the cursor row, and both count from 0 while
 * the screen shows numbers from 1.
 */
#include "views/trackview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "edit/trackcmds.h"
#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/song_recorders.h"
#include "support/starved_input.h"
#include "support/view_input.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/scrolllist.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

// A Ctrl key arrives as the place of its letter in the alphabet: A is 1, N is 14, T is 20 and Z is
// 26.
constexpr int kCtrlA = 1;
constexpr int kCtrlN = 14;
constexpr int kCtrlT = 20;
constexpr int kCtrlZ = 26;
constexpr int kAltZ = AltLetterKey('Z');
// A key the view hands back, ending each scripted run.
constexpr int kEndKey = testing::kViewEndKey;

// The view window stands where the main layout puts it: row 2, column 1.
constexpr int kWindowRow = 2;
constexpr int kWindowCol = 1;
// The header takes the first row of the window, so the first track stands on screen row 3.
constexpr int kFirstTrackScreenRow = kWindowRow + 1;
// The scroll bar takes the last of the window's 78 columns, right after the 77 characters of row
// text: 1 + 77 is screen column 78.
constexpr int kBarScreenCol = kWindowCol + 77;

// The order matters: the values are the cursor column kept in the view position and also the index
// into kColumnStart. The cursor stops at kPatch (10); kEvents is drawn but cannot be entered.
enum Column { kNum, kName, kName2, kStatus, kLoop, kKey, kVel, kOffset, kPort, kChannel, kPatch, kEvents };
// The first window column of each column, for clicks.
constexpr int kColumnStart[] = {1, 5, 21, 37, 39, 44, 49, 54, 61, 64, 67, 71};

// Holds the virtual screen, the track table and at most one open view window for a test, with
// helpers that script input and read the screen back. A test that closes its own window has to set
// window_ to null, and one that expects error boxes has to clear errors_ before it ends.
class TrackViewTest : public ::testing::Test {
 protected:
  // The track table is initialised only after the heap exists. A failed ASSERT here makes gtest
  // skip the test body, so a test does not run on a half-built screen or heap.
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(testing::StartViewInput());
    HeapSetDosMemory(4096);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    InitTrackTable();
    // These globals outlast a test and several tests leave them changed, for example with the song
    // still marked as playing. The current track and the view position are set together so that
    // they agree from the start.
    g_song.current_track = 0;
    g_song.playing = g_song.recording = false;
    g_song.changed = false;
    TrackViewPosition() = {0, 0, 0};
    SetTrackViewSpaceSelects(false);
  }

  // The view is stopped while the screen and the track table still exist, since both are taken
  // down after it.
  void TearDown() override {
    testing::StopView(TrackViewRoutines(), window_);
    ShutdownScreen();
    ClearTrackTable();
    // An error box that no test expected fails here, with its first message as the explanation.
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }

  // Opens the view in a window of 1 header row and `track_rows` rows, the
  // cursor on `top` + `row`.
  void Open(int top = 0, int row = 0, int column = 0, int track_rows = 15) {
    // The position and the current track have to be set together before opening. A refresh that
    // finds them apart takes it that another view moved the current track, and shifts the position
    // to follow it.
    TrackViewPosition() = {top, row, column};
    g_song.current_track = static_cast<uint16_t>(top + row);
    // The extra row is for the header. The width of 78 is the 77 characters of a track row and the
    // scroll bar.
    window_ = OpenWindow(track_rows + 1, 78, kWindowRow, kWindowCol);
    // An ASSERT in a helper leaves only the helper, so the test itself carries on after a failure
    // here.
    ASSERT_NE(window_, nullptr);
    window_->flags |= kWindowLeaveCursor;  // as the layout makes it
    ASSERT_TRUE(TrackViewRoutines().open(window_));
  }

  // Runs the view over the scripted input and the end key; the answer is
  // the key the view handed back.
  int Run(const std::vector<int>& keys = {}) {
    for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
    // The end key goes in last so that run has something to return on after the scripted input is
    // used up.
    VirtualScriptKey(kEndKey);
    const int key = TrackViewRoutines().run();
    // If the view handed back one of the earlier keys, the end key would still be waiting, so an
    // empty script shows that the whole input was consumed.
    EXPECT_EQ(VirtualScriptLeft(), 0);
    return key;
  }
  // Runs the view and expects it to hand back only the end key.
  void RunAll(const std::vector<int>& keys = {}) { EXPECT_EQ(Run(keys), kEndKey); }

  // Rows and columns are those of the screen, not of the window; TrackScreenRow and
  // ColumnScreenCol convert. Button 2 is the right one.
  void Press(int button, int row, int col) { VirtualScriptMouse(MouseAction::kPress, button, row, col); }
  void Release(int button, int row, int col) { VirtualScriptMouse(MouseAction::kRelease, button, row, col); }
  void Move(int button, int row, int col) { VirtualScriptMouse(MouseAction::kMotion, button, row, col); }
  // A full click, its release and then enough time that the next press is
  // no double click.
  void Click(int button, int row, int col) {
    Press(button, row, col);
    Release(button, row, col);
    VirtualScriptTicks(20);
  }
  static int TrackScreenRow(int window_track_row) { return kFirstTrackScreenRow + window_track_row; }
  static int ColumnScreenCol(int column) { return kWindowCol + kColumnStart[column]; }

  // The 77 characters of a track row, from the screen.
  static std::string RowText(int window_track_row) {
    // Code page 437 has one byte for a cell, so an index into the result is also a window column.
    // The 77 characters stop just before the scroll bar.
    return VirtualRowCp437(TrackScreenRow(window_track_row)).substr(kWindowCol, 77);
  }
  static uint8_t Attribute(int window_track_row, int window_col) {
    return VirtualCell(TrackScreenRow(window_track_row), kWindowCol + window_col).attr;
  }

  // The last check holds the link between the view and the song: the current track is the top
  // track plus the cursor row.
  void ExpectPosition(int top, int row, int column) {
    const TrackViewState& s = TrackViewPosition();
    EXPECT_EQ(s.top, top);
    EXPECT_EQ(s.row, row);
    EXPECT_EQ(s.column, column);
    EXPECT_EQ(g_song.current_track, top + row);
  }

  // Puts `count` note-on events into an empty track, their first values going up by ten: 0, 10,
  // 20. The status 0x93 carries the stored channel 3, shown as 4, which the patch test relies on.
  void Fill(int track, int count) {
    Event* e = AllocStream(g_song.tracks[track].events, uint32_t(count));
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < count; ++i) e[i] = MakeEvent(uint32_t(i * 10), 0x93, 60, 100, 5);
  }

  // Null while no window is open. Tests that loop over cases look at it to open the view only
  // once.
  Window* window_ = nullptr;
  // Collects the error boxes shown during the test; TearDown expects it to be empty.
  ErrorCapture errors_;
};

// Rows --------------------------------------------------------------------

TEST_F(TrackViewTest, TheHeaderAndTheRowsStandAsTheFormatDrawsThem) {
  // Port and channel are stored counting from 0 and shown counting from 1, so port 2 reads as 3
  // and channel 9 as 10. The patch is shown as stored, and 0 is a real patch, not an empty cell.
  Track& t = g_song.tracks[1];
  SetTrackName(t.name, "Piano");
  SetTrackName(t.name2, "Left hand");
  t.flags = 0;
  t.loop_count = 12;
  t.key_plus = -5;
  t.vel_plus = 20;
  t.time_offset = -300;
  t.port = 2;
  t.forced_channel = 9;
  t.patch = 0;
  Fill(1, 3);
  Track& archived = g_song.tracks[2];
  // Both flags are set to show which one wins: the status letter is the a of an archived track,
  // not the m of a muted one.
  archived.flags = kTrackArchived | kTrackMuted;
  // The cell holds 15 characters, so the name is cut to "A name longer t". The values after it are
  // the widest their columns have to fit.
  SetTrackName(archived.name, "A name longer than the column");
  archived.loop_count = 9999;
  archived.key_plus = 127;
  archived.vel_plus = -127;
  archived.time_offset = 32767;
  archived.port = 7;
  archived.forced_channel = 15;
  archived.patch = 127;
  Open();
  EXPECT_EQ(VirtualRowCp437(kWindowRow).substr(kWindowCol, 78),
            " Num Name            Name2           P Loop Key+ Vel+ Offset Pt Ch Pat Events ");
  // An untouched track is muted, loops once, and has no forced channel or patch, both stored as -1
  // and drawn as dashes. The marks at its two ends show that it is the current track.
  EXPECT_EQ(RowText(0), "\x1a  1 --------------- --------------- m    1   +0   +0     +0  1 -- ---     0\x1b");
  EXPECT_EQ(RowText(1), "   2 Piano           Left hand       P   12   -5  +20   -300  3 10   0     3 ");
  EXPECT_EQ(RowText(2), "   3 A name longer t --------------- a 9999 +127 -127 +32767  8 16 127     0 ");
}

// The marks are the first and last of the 77 characters, index 0 and 76. Track 3 is both selected
// and current, to show which pair of marks is drawn when both apply.
TEST_F(TrackViewTest, MarksShowTheSelectedTracksAndTheCurrentOne) {
  SelectTrack(1, true);
  SelectTrack(3, true);
  Open(0, 3);
  struct Case {
    int row;
    char lead, trail;
  } cases[] = {
      {0, ' ', ' '},        // neither
      {1, '\x10', '\x11'},  // selected
      {2, ' ', ' '},
      {3, '\x10', '\x11'},  // selected and current: the selection wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowText(c.row)[0], c.lead) << c.row;
    EXPECT_EQ(RowText(c.row)[76], c.trail) << c.row;
  }
  // With the selection gone, the marks of the current track appear in place of the selection
  // marks. The change is made outside run, so the test asks for the redraw itself.
  SelectTrack(3, false);
  TrackViewRoutines().refresh();
  EXPECT_EQ(RowText(3)[0], '\x1a');
  EXPECT_EQ(RowText(3)[76], '\x1b');
}

TEST_F(TrackViewTest, SelectedAndCurrentRowsAreHighlightedAndTheCursorCellReversed) {
  SelectTrack(1, true);
  Open(0, 2, kVel);
  const uint8_t normal = RoleAttribute(kViewColours);
  const uint8_t highlight = RoleHighlightAttribute(kViewColours);
  const uint8_t cursor = RoleReverseAttribute(kViewColours);
  // If the two attributes were equal, the checks below would pass even with no highlighting drawn.
  ASSERT_NE(normal, highlight);
  EXPECT_EQ(Attribute(0, 10), normal);
  EXPECT_EQ(Attribute(1, 10), highlight);
  EXPECT_EQ(Attribute(2, 10), highlight);
  // The Vel+ cell is four characters wide, window columns 49 to 52. The gaps on both sides, 48 and
  // 53, keep the row's highlight.
  for (int col = 49; col < 53; ++col) EXPECT_EQ(Attribute(2, col), cursor) << col;
  EXPECT_EQ(Attribute(2, 48), highlight);
  EXPECT_EQ(Attribute(2, 53), highlight);
  EXPECT_EQ(Attribute(1, 50), highlight);  // only the current row has the cursor
}

// Keys through the keyboard hooks, noting the help topic each key meets.
std::vector<std::string> g_topics_seen;
// Reports a key as ready each time, so the view goes straight on to read one.
bool HookKeyAvailable() { return true; }
// Notes the topic in force at the moment of reading and hands back the end key, so one run makes
// one read. A null topic is noted as an empty string, because a std::string cannot be made from a
// null pointer.
int HookReadKey() {
  const char* topic = CurrentHelpTopic();
  g_topics_seen.push_back(topic ? topic : "");
  return kEndKey;
}

TEST_F(TrackViewTest, TheHelpTopicIsTheTrackViewsWhileItRuns) {
  Open();
  g_topics_seen.clear();
  SetKeyAvailableHook(HookKeyAvailable);
  SetReadKeyHook(HookReadKey);
  EXPECT_EQ(TrackViewRoutines().run(), kEndKey);
  // The hooks are global and would otherwise feed the end key to the tests that follow.
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  ASSERT_EQ(g_topics_seen.size(), 1u);
  EXPECT_EQ(g_topics_seen[0], "TRACK VIEW");
  // The topic holds only while run is active; once it returns there is none.
  EXPECT_EQ(CurrentHelpTopic(), nullptr);
}

// Keys --------------------------------------------------------------------

struct MoveCase {
  const char* name;
  // The top is the track, counted from 0, on the first track row of the window, and the row counts
  // down from there, so top 10 and row 5 is track 15, shown as 16.
  int top, row, column;
  int key;
  int want_top, want_row, want_column;
};

// With 256 tracks and 15 rows the last possible top is 241. A page down from 226 lands exactly
// there and keeps the row, while one from 227 would need 242 and so becomes End: top 241, row 14.
// Likewise a page up from 14 would give -1 and becomes Home. Home and End keep the column.
TEST_F(TrackViewTest, MovementKeysFollowTheWindowEdgeRules) {
  // A window of 15 track rows.
  const MoveCase cases[] = {
      {"Up inside the window", 10, 5, 0, kKeyUp, 10, 4, 0},
      {"Up on the top row scrolls", 10, 0, 0, kKeyUp, 9, 0, 0},
      {"Up on track 1 does nothing", 0, 0, 0, kKeyUp, 0, 0, 0},
      {"Down inside the window", 0, 5, 0, kKeyDown, 0, 6, 0},
      {"Down on the last row scrolls", 0, 14, 0, kKeyDown, 1, 14, 0},
      {"Down on track 256 does nothing", 241, 14, 0, kKeyDown, 241, 14, 0},
      {"PgUp near the top is Home", 14, 3, 0, kKeyPgUp, 0, 0, 0},
      {"PgUp moves a window height", 15, 3, 0, kKeyPgUp, 0, 3, 0},
      {"PgDn moves a window height", 0, 3, 0, kKeyPgDn, 15, 3, 0},
      {"PgDn just fitting", 226, 3, 0, kKeyPgDn, 241, 3, 0},
      {"PgDn near the end is End", 227, 3, 0, kKeyPgDn, 241, 14, 0},
      {"Home", 100, 5, 4, kKeyHome, 0, 0, 4},
      {"End", 100, 5, 4, kKeyEnd, 241, 14, 4},
      {"Left", 0, 0, 4, kKeyLeft, 0, 0, 3},
      {"Left on the first column", 0, 0, 0, kKeyLeft, 0, 0, 0},
      {"Right", 0, 0, 4, kKeyRight, 0, 0, 5},
      {"Right stops before Events", 0, 0, 10, kKeyRight, 0, 0, 10},
      {"Ctrl-Z scrolls down, the row stays", 0, 3, 0, kCtrlZ, 1, 3, 0},
      {"Ctrl-Z at the end", 241, 3, 0, kCtrlZ, 241, 3, 0},
      {"Alt-Z scrolls up, the row stays", 5, 3, 0, kAltZ, 4, 3, 0},
      {"Alt-Z at the top", 0, 3, 0, kAltZ, 0, 3, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.top, c.row, c.column);
    RunAll({c.key});
    ExpectPosition(c.want_top, c.want_row, c.want_column);
    // A key that can go no further is ignored without a bell.
    EXPECT_EQ(VirtualBellCount(), 0);
    // Each case starts from its own position in a new window, so the old one is left and closed
    // first. Setting window_ to null keeps TearDown from stopping a window that is already gone.
    TrackViewRoutines().leave();
    CloseWindow(window_);
    window_ = nullptr;
  }
}

TEST_F(TrackViewTest, TheRowsFollowTheWindowWhenItScrolls) {
  Open(0, 14);
  // Two steps down from the last row move the top from 0 to 2, so the first row shows track 3 and
  // the last, 2 + 14 counted from 0, shows 17.
  RunAll({kKeyDown, kKeyDown});
  EXPECT_EQ(RowText(0).substr(0, 4), "   3");
  EXPECT_EQ(RowText(14).substr(0, 4), "\x1a 17");
}

// Track 250 is index 249. With 20 rows the last top is 256 - 20 = 236, which puts the cursor on
// row 249 - 236 = 13.
TEST_F(TrackViewTest, GoToTrack250InATwentyRowWindowShowsTrack237OnTop) {
  Open(0, 0, kNum, 20);
  RunAll({kKeyEnter, '2', '5', '0', kKeyEnter});
  ExpectPosition(236, 13, kNum);
  EXPECT_EQ(RowText(0).substr(0, 4), " 237");
  // The literal is in two pieces because the hex escape would otherwise take the digits 250 as
  // part of its own number.
  EXPECT_EQ(RowText(13).substr(0, 4), "\x1a" "250");
}

// The view tries to keep the cursor row. For track 100, index 99, row 3 gives top 96. For track 5,
// index 4, row 10 would need top -6, so the top is 0 and the row 4. Track 243, index 242, would
// fit with top 239, but a target among the last 15 tracks shows the last page instead: top 241,
// row 1.
TEST_F(TrackViewTest, GoToTrackPlacesTheCursorByTheRowItWasOn) {
  struct Case {
    int top, row, track;
    int want_top, want_row;
  } cases[] = {
      {50, 10, 5, 0, 4},      // below the cursor row: the top becomes track 1
      {0, 3, 100, 96, 3},     // in the middle: the row stays
      {0, 3, 243, 241, 1},    // in the last window height
      {100, 0, 256, 241, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    Open(c.top, c.row, kNum);
    std::vector<int> keys = {kKeyEnter};
    for (char ch : std::to_string(c.track)) keys.push_back(ch);
    keys.push_back(kKeyEnter);
    RunAll(keys);
    ExpectPosition(c.want_top, c.want_row, kNum);
    TrackViewRoutines().leave();
    CloseWindow(window_);
    window_ = nullptr;
  }
}

// The comma toggles the current track without moving the cursor, Ctrl-A selects all tracks, Ctrl-N
// none, Ctrl-T inverts the selection and the full stop clears it. The stored count has to stay in
// step with the selection of the single tracks.
TEST_F(TrackViewTest, SelectionKeysChangeTheSelectionAndItsCount) {
  Open(0, 2);
  RunAll({','});
  EXPECT_TRUE(TrackSelected(2));
  EXPECT_EQ(g_song.settings.selected_count, 1);
  RunAll({','});
  EXPECT_FALSE(TrackSelected(2));
  EXPECT_EQ(g_song.settings.selected_count, 0);
  RunAll({kCtrlA});
  EXPECT_EQ(g_song.settings.selected_count, 256);
  RunAll({kCtrlN});
  EXPECT_EQ(g_song.settings.selected_count, 0);
  // Tracks 2 and 4 are selected, then the selection is inverted, which leaves 256 - 2 = 254
  // tracks.
  RunAll({',', kKeyDown, kKeyDown, ',', kCtrlT});
  EXPECT_EQ(g_song.settings.selected_count, 254);
  EXPECT_FALSE(TrackSelected(2));
  EXPECT_FALSE(TrackSelected(4));
  EXPECT_TRUE(TrackSelected(3));
  RunAll({'.'});
  EXPECT_EQ(g_song.settings.selected_count, 0);
  // Selecting tracks does not count as a change to the song.
  EXPECT_FALSE(g_song.changed);
}

TEST_F(TrackViewTest, SpaceGoesToTheMainLoopUnlessOptionBMakesItSelect) {
  Open(0, 1);
  // Scripted by hand because Run expects the script to be used up in one go: with the option off,
  // the first run hands back the space and the end key stays for the second.
  VirtualScriptKey(' ');
  VirtualScriptKey(kEndKey);
  EXPECT_EQ(TrackViewRoutines().run(), ' ');
  EXPECT_EQ(TrackViewRoutines().run(), kEndKey);
  EXPECT_FALSE(TrackSelected(1));
  SetTrackViewSpaceSelects(true);
  RunAll({' '});
  EXPECT_TRUE(TrackSelected(1));
  RunAll({' '});
  EXPECT_FALSE(TrackSelected(1));
}

// The solo number is the track's index from 0, and -1 means that no track is solo.
TEST_F(TrackViewTest, SlashSolosTheCurrentTrackAndStarUnsolos) {
  Open(0, 4);
  RunAll({'/'});
  EXPECT_EQ(SoloTrackNumber(), 4);
  RunAll({'*'});
  EXPECT_EQ(SoloTrackNumber(), -1);
}

TEST_F(TrackViewTest, KeysTheViewDoesNotHandleAreHandedBack) {
  const int keys[] = {'x', 'P', kKeyF1, kKeyTab, kKeyEscape, AltLetterKey('F'), kKeyCtrlHome, 7};
  Open(0, 3, kLoop);
  for (int key : keys) {
    SCOPED_TRACE(key);
    // No end key is needed here: the key itself makes run return, and a view that swallowed it
    // would not give the expected answer.
    VirtualScriptKey(static_cast<uint16_t>(key));
    EXPECT_EQ(TrackViewRoutines().run(), key);
  }
  ExpectPosition(0, 3, kLoop);
  EXPECT_EQ(VirtualBellCount(), 0);
}

// Cell editing ---------------------------------------------------------------

struct Field {
  // The number a track stores, not the one shown: port and channel are stored one lower than they
  // appear. The setter narrows to the type of the track's own member, so a test value has to fit
  // that type.
  int column;
  std::function<void(Track&, int)> set;
  std::function<int(const Track&)> get;
};

// Finds the accessors for a numeric column. The number, name and status columns are not in the
// table, and a column that is not there gets the loop count's entry, so callers should pass only
// the columns listed.
const Field& FieldOf(int column) {
  static const std::vector<Field> fields = {
      {kLoop, [](Track& t, int v) { t.loop_count = uint16_t(v); }, [](const Track& t) { return int(t.loop_count); }},
      {kKey, [](Track& t, int v) { t.key_plus = int8_t(v); }, [](const Track& t) { return int(t.key_plus); }},
      {kVel, [](Track& t, int v) { t.vel_plus = int8_t(v); }, [](const Track& t) { return int(t.vel_plus); }},
      {kOffset, [](Track& t, int v) { t.time_offset = int16_t(v); },
       [](const Track& t) { return int(t.time_offset); }},
      {kPort, [](Track& t, int v) { t.port = uint8_t(v); }, [](const Track& t) { return int(t.port); }},
      {kChannel, [](Track& t, int v) { t.forced_channel = int8_t(v); },
       [](const Track& t) { return int(t.forced_channel); }},
      {kPatch, [](Track& t, int v) { t.patch = int8_t(v); }, [](const Track& t) { return int(t.patch); }},
  };
  for (const Field& f : fields)
    if (f.column == column) return f;
  return fields[0];
}

// One key pressed on a cell with a known stored value. Where `want` equals `value`, the key has to
// leave both the track and the song's changed flag alone.
struct StepCase {
  int column;
  int value;  // as stored
  int key;
  int want;
};

// Plus and minus step by 1, the brackets by 10, or by 12 on Key+, which is an octave in semitones.
// A big step that would pass a limit is handled by column: Key+ at 120 stays at 120, as 132 is too
// high, while Vel+ at 126 stops at 127. Loop and Offset differ by direction: 9989 stays on the way
// up, but 10 goes down to 1. On Port the brackets do nothing.
TEST_F(TrackViewTest, StepKeysKeepEachColumnWithinItsLimits) {
  const StepCase cases[] = {
      {kLoop, 5, '+', 6},          {kLoop, 9999, '+', 9999},      {kLoop, 2, '-', 1},
      {kLoop, 1, '-', 1},          {kLoop, 25, '[', 15},          {kLoop, 10, '[', 1},
      {kLoop, 4, '[', 1},          {kLoop, 9988, ']', 9998},      {kLoop, 9989, ']', 9989},
      {kKey, 126, '+', 127},       {kKey, 127, '+', 127},         {kKey, -127, '-', -127},
      {kKey, 114, ']', 126},       {kKey, 120, ']', 120},         {kKey, -114, '[', -126},
      {kKey, -120, '[', -120},     {kVel, 0, '+', 1},             {kVel, -127, '-', -127},
      {kVel, 116, ']', 126},       {kVel, 117, ']', 127},         {kVel, 126, ']', 127},
      {kVel, -116, '[', -126},     {kVel, -117, '[', -127},       {kVel, -125, '[', -127},
      {kOffset, 0, '+', 1},        {kOffset, 32767, '+', 32767},  {kOffset, -32767, '-', -32767},
      {kOffset, 32757, ']', 32767}, {kOffset, 32758, ']', 32758}, {kOffset, 100, '[', 90},
      {kOffset, -32760, '[', -32767},  // the big step stops at the bottom of the range
      {kPort, 0, '+', 1},          {kPort, 7, '+', 7},            {kPort, 0, '-', 0},
      {kPort, 3, ']', 3},          {kPort, 3, '[', 3},            {kChannel, -1, '+', 0},
      {kChannel, 15, '+', 15},     {kChannel, 0, '-', -1},        {kChannel, -1, '-', -1},
      {kChannel, 2, '[', -1},      {kChannel, 12, '[', 2},        {kChannel, 4, ']', 14},
      {kChannel, 5, ']', 15},      {kChannel, 9, ']', 15},        {kPatch, -1, '+', 0},
      {kPatch, 127, '+', 127},     {kPatch, -1, '-', -1},         {kPatch, 9, '[', -1},
      {kPatch, 50, '[', 40},       {kPatch, 116, ']', 126},       {kPatch, 117, ']', 127},
  };
  Open(0, 0);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " at " << c.value << " key " << char(c.key));
    const Field& f = FieldOf(c.column);
    f.set(g_song.tracks[0], c.value);
    // Cleared for each case, so that the check below sees only what this key did.
    g_song.changed = false;
    // The view reads its position from this shared state, so a test can move the cursor to another
    // column between runs without opening the window again.
    TrackViewPosition().column = c.column;
    RunAll({c.key});
    EXPECT_EQ(f.get(g_song.tracks[0]), c.want);
    // The song counts as changed only if the value really moved; a step stopped at its limit
    // leaves the flag clear.
    EXPECT_EQ(g_song.changed, c.want != c.value);
  }
  // Reaching a limit is silent, unlike a key that is refused because the song is running.
  EXPECT_EQ(VirtualBellCount(), 0);
}

// Channel 2 less 10 stops at -1, no forced channel, drawn as two dashes. Three steps up give the
// stored 2, which the cell shows as 3.
TEST_F(TrackViewTest, TheShownCellFollowsTheChangedValue) {
  g_song.tracks[0].forced_channel = 2;
  Open(0, 0, kChannel);
  RunAll({'['});
  EXPECT_EQ(RowText(0).substr(64, 2), "--");
  RunAll({'+', '+', '+'});
  EXPECT_EQ(RowText(0).substr(64, 2), " 3");
}

// The user types the number as the column shows it: port 3 is stored as 2, channel 16 as 15, and
// channel 0 means none and is stored as -1. A patch is stored just as typed, -1 included.
TEST_F(TrackViewTest, ReturnEntersANumberForTheCell) {
  struct Case {
    int column;
    const char* typed;
    int want;
  } cases[] = {
      {kLoop, "250", 250}, {kKey, "-12", -12},    {kVel, "40", 40}, {kOffset, "-1000", -1000},
      {kPort, "3", 2},     {kChannel, "0", -1},   {kChannel, "16", 15},
      {kPatch, "-1", -1},  {kPatch, "100", 100},
  };
  Open(0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " typed " << c.typed);
    TrackViewPosition().column = c.column;
    std::vector<int> keys = {kKeyEnter};
    // The typed digits do not join on to the number already there: the last case takes the patch
    // from -1 to 100.
    for (const char* p = c.typed; *p; ++p) keys.push_back(*p);
    keys.push_back(kKeyEnter);
    RunAll(keys);
    EXPECT_EQ(FieldOf(c.column).get(g_song.tracks[0]), c.want);
  }
}

TEST_F(TrackViewTest, EscapeLeavesTheCellAsItWas) {
  g_song.tracks[0].loop_count = 7;
  Open(0, 0, kLoop);
  RunAll({kKeyEnter, '3', '0', kKeyEscape});
  EXPECT_EQ(g_song.tracks[0].loop_count, 7);
  EXPECT_FALSE(g_song.changed);
}

// What the view showed when an entry waited after its error box.
struct RetryLook {
  // Set at the first look, so the idle hook can tell that wait from a later one.
  bool taken = false;
  std::string cell;
  VirtualCursor cursor{};
};
// Global because the idle hook is a plain function without arguments and has no other way to reach
// the test.
RetryLook g_retry;
// Runs while the view waits for input. It does nothing until the typed keys are used up; the next
// wait is then the fresh entry after the error box, which it records before queuing Escape and the
// end key. If the view runs dry again, EndViewWhenStarved takes over, so that a second retry does
// not leave the test waiting.
void LookThenEscape() {
  if (VirtualScriptLeft() > 0) return;
  if (g_retry.taken) return testing::EndViewWhenStarved();
  g_retry.taken = true;
  g_retry.cursor = VirtualCursorState();
  g_retry.cell = VirtualRowCp437(kFirstTrackScreenRow);
  VirtualScriptKey(kKeyEscape);
  VirtualScriptKey(kEndKey);
}

// The program runs with the terminal's cursor hidden. A value out of range
// shows the range, then the old value in a fresh entry that the cursor
// marks; one Escape leaves it with the value unchanged.
TEST_F(TrackViewTest, AnInvalidNumberShowsTheRangeThenTheOldValueInAFreshEntry) {
  struct Case {
    int column;
    const char* typed;
    const char* range;
    int field_col;      // where the entry stands in the window
    const char* shown;  // the old value in the entry
  } cases[] = {
      {kNum, "300", "Acceptable range is 1 thru 256", 1, "1"},
      {kLoop, "0", "Acceptable range is 1 thru 9999", 39, "7"},
      {kKey, "200", "Acceptable range is -127 thru 127", 44, "3"},
      {kVel, "-200", "Acceptable range is -127 thru 127", 49, "-5"},
      {kOffset, "40000", "Acceptable range is -32767 thru 32767", 54, "100"},
      {kPort, "9", "Acceptable range is 1 thru 8", 62, "3"},
      {kChannel, "40", "Acceptable range is 0 thru 16", 64, "5"},
      {kPatch, "200", "Acceptable range is -1 thru 127", 66, "10"},
  };
  Track& t = g_song.tracks[0];
  t.loop_count = 7, t.key_plus = 3, t.vel_plus = -5, t.time_offset = 100, t.port = 2, t.forced_channel = 4;
  t.patch = 10;
  // Keeps the numbers for the comparison at the end, as none of the refused entries may alter
  // them.
  const Track before = t;
  Open(0, 0);
  HideCursor();
  SetIdleHook(LookThenEscape);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The look and the captured errors are reset so that each case is judged on its own retry and
    // its own single error box.
    g_retry = RetryLook{};
    errors_.clear();
    TrackViewPosition().column = c.column;
    std::vector<int> keys = {kKeyEnter};
    for (const char* p = c.typed; *p; ++p) keys.push_back(*p);
    keys.push_back(kKeyEnter);
    // Queued here and not through Run, which would add the end key at once. The fresh entry would
    // then take that key as input, and the script would never be empty at the moment the hook has
    // to look.
    for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
    EXPECT_EQ(TrackViewRoutines().run(), kEndKey);
    ASSERT_EQ(errors_.errors().size(), 1u);
    EXPECT_EQ(errors_.errors()[0].line1, "Invalid number");
    EXPECT_EQ(errors_.errors()[0].line2, c.range);
    ASSERT_TRUE(g_retry.taken);
    const int col = kWindowCol + c.field_col;
    // The recorded cell is the whole screen row, so the window's column is added to the field's
    // place in the window.
    EXPECT_EQ(g_retry.cell.substr(col, std::strlen(c.shown)), c.shown);
    EXPECT_TRUE(g_retry.cursor.visible);
    EXPECT_EQ(g_retry.cursor.row, kFirstTrackScreenRow);
    // The cursor stands just after the old value: for the patch "10" at window column 66 that is
    // screen column 1 + 66 + 2 = 69.
    EXPECT_EQ(g_retry.cursor.col, col + int(std::strlen(c.shown)));
    // The entry shows the cursor only for itself; it has to be hidden again once the view goes on.
    EXPECT_FALSE(VirtualCursorState().visible);
    ExpectPosition(0, 0, c.column);
  }
  for (int column : {kLoop, kKey, kVel, kOffset, kPort, kChannel, kPatch})
    EXPECT_EQ(FieldOf(column).get(t), FieldOf(column).get(before)) << column;
  EXPECT_FALSE(g_song.changed);
  // The errors were expected, and TearDown would fail on what the last case left.
  errors_.clear();
}

TEST_F(TrackViewTest, AChangeSetsTheWorkChangedFlagAndAsksForTheRedraw) {
  RedrawRecorder redraws;
  Open(0, 0, kKey);
  RunAll({'+'});
  EXPECT_TRUE(g_song.changed);
  // Tests one bit only, so the view is free to ask for other parts of the screen as well.
  EXPECT_TRUE(redraws.bits() & kRedrawFileName);
}

// While the song plays or records, the Loop and Port keys tried here are refused. Offset can be
// raised but not lowered, and not typed, since a typed number could lower it. Key+, Vel+, channel
// and patch stay open to change.
TEST_F(TrackViewTest, SomeColumnsRefuseTheirKeysWhilePlayingOrRecording) {
  struct Case {
    int column;
    int key;
    bool refused;
  } cases[] = {
      {kLoop, '+', true},    {kLoop, '-', true},     {kLoop, '[', true},     {kLoop, ']', true},
      {kLoop, kKeyEnter, true}, {kPort, '+', true},  {kPort, kKeyEnter, true}, {kOffset, kKeyEnter, true},
      {kOffset, '-', true},  {kOffset, '[', true},   {kOffset, '+', false},  {kOffset, ']', false},
      {kKey, '+', false},    {kVel, '-', false},     {kChannel, '+', false}, {kPatch, '+', false},
  };
  for (bool recording : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "column " << c.column << " key " << c.key << " recording " << recording);
      const Field& f = FieldOf(c.column);
      // The value 3 lies inside the range of each of these columns and away from its limits, so a
      // key that is allowed has to change it.
      f.set(g_song.tracks[0], 3);
      if (!window_) Open(0, 0);
      TrackViewPosition().column = c.column;
      // Just one of the two flags is set in each pass, which shows that either alone is enough for
      // a refusal.
      g_song.playing = !recording;
      g_song.recording = recording;
      const int bells = VirtualBellCount();
      RunAll({c.key});
      if (c.refused) {
        EXPECT_EQ(f.get(g_song.tracks[0]), 3);
        // The bell count runs on through the loop, so a refusal is measured as one more than
        // before the key.
        EXPECT_EQ(VirtualBellCount(), bells + 1);
      } else {
        EXPECT_NE(f.get(g_song.tracks[0]), 3);
        EXPECT_EQ(VirtualBellCount(), bells);
      }
    }
  }
}

// Return toggles the mute, minus mutes and plus unmutes, so a second minus changes nothing. An
// archived track refuses both keys tried on it, with a bell for each and its flags untouched.
TEST_F(TrackViewTest, TheStatusColumnMutesUnmutesAndRefusesAnArchivedTrack) {
  Track& t = g_song.tracks[0];
  t.flags = kTrackMuted;
  Open(0, 0, kStatus);
  RunAll({kKeyEnter});
  EXPECT_EQ(t.flags & kTrackMuted, 0);
  EXPECT_EQ(RowText(0)[37], 'P');
  RunAll({'-'});
  EXPECT_EQ(t.flags & kTrackMuted, kTrackMuted);
  RunAll({'-'});
  EXPECT_EQ(t.flags & kTrackMuted, kTrackMuted);
  RunAll({'+'});
  EXPECT_EQ(t.flags & kTrackMuted, 0);
  g_song.playing = true;  // muting is allowed while the song plays
  RunAll({kKeyEnter});
  EXPECT_EQ(t.flags & kTrackMuted, kTrackMuted);
  EXPECT_EQ(VirtualBellCount(), 0);
  t.flags = kTrackArchived;
  RunAll({kKeyEnter, '-'});
  EXPECT_EQ(t.flags, kTrackArchived);
  EXPECT_EQ(VirtualBellCount(), 2);
}

TEST_F(TrackViewTest, APatchChangeIsSentAtOnceOnlyWhenTheSongIsIdle) {
  DriverRecorder driver;
  Track& t = g_song.tracks[0];
  t.forced_channel = 2;
  t.port = 1;
  t.patch = 4;
  Open(0, 0, kPatch);
  RunAll({'+'});
  ASSERT_EQ(driver.calls().size(), 1u);
  // The parts are the stored port, the MIDI program change status with its channel, 192 + 2 = 194,
  // and the new patch, 4 + 1 = 5.
  EXPECT_EQ(driver.calls()[0], "send 1 194 5");
  driver.clear();
  g_song.playing = true;
  // While the song plays the new patch is stored in the track but not sent.
  RunAll({'+'});
  EXPECT_EQ(t.patch, 6);
  EXPECT_TRUE(driver.calls().empty());
}

TEST_F(TrackViewTest, WithoutAForcedChannelAChangedPatchGoesOnTheChannelOfTheFirstEvent) {
  DriverRecorder driver;
  Fill(0, 2);  // on channel 4 (stored 3)
  g_song.tracks[0].port = 2;
  g_song.tracks[0].patch = 4;
  Open(0, 0, kPatch);
  RunAll({'+'});
  // The status is 192 + 3 = 195, the 3 coming from the low four bits of the first event's status
  // 0x93.
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"send 2 195 5"}));
  // An empty track without a forced channel has no channel to send it on.
  driver.clear();
  // The two steps take the next track's patch from -1 through 0 to 1, so the value changes even
  // though nothing can be sent.
  RunAll({kKeyDown, '+', '+'});
  EXPECT_EQ(g_song.tracks[1].patch, 1);
  EXPECT_TRUE(driver.calls().empty());
}

// The card's thread reads the play parameters while the song plays: every
// change the view allows then goes in with the interrupt held.
TEST_F(TrackViewTest, WhatTheViewChangesWhilePlayingIsWrittenWithTheInterruptHeld) {
  g_song.playing = true;
  Track& t = g_song.tracks[0];
  // A new track starts out muted, so the flags are cleared to make the mute key a real change.
  t.flags = 0;
  Open(0, 0, kStatus);
  // Created after the view is open, so that it records only what the keys do.
  DriverRecorder driver;
  // Mute; key+ up; vel+ up by ten; offset up; channel up; patch up; then the
  // selection and a solo of track 2 and its end.
  RunAll({'-', kKeyRight, kKeyRight, '+', kKeyRight, ']', kKeyRight, '+', kKeyRight, kKeyRight, '+', kKeyRight, '+',
          ',', kCtrlA, kCtrlT, kKeyDown, '/', '*', kCtrlA});
  EXPECT_EQ(t.flags & kTrackMuted, kTrackMuted);
  EXPECT_EQ(t.key_plus, 1);
  EXPECT_EQ(t.vel_plus, 10);
  EXPECT_EQ(t.time_offset, 1);
  EXPECT_EQ(t.forced_channel, 0);
  EXPECT_EQ(t.patch, 0);
  EXPECT_TRUE(TrackSelected(200));
  EXPECT_EQ(driver.unheld_changes(), std::vector<std::string>{});
  // Twelve of the scripted keys change something: six cell values, four selections and the solo on
  // and off. The lower bound leaves open how the view groups its holds.
  EXPECT_GE(driver.holds(), 10);
  EXPECT_TRUE(driver.calls().empty());  // no patch goes out while playing
}

// Blanks at both ends are dropped when the entry is accepted, so two blanks, Bass and one blank
// are stored as "Bass", and the cell is filled up with blanks to its 15 characters.
TEST_F(TrackViewTest, NamesAreEditedInPlaceAndTrimmed) {
  Open(0, 0, kName);
  RunAll({kKeyEnter, ' ', ' ', 'B', 'a', 's', 's', ' ', kKeyEnter});
  ASSERT_NE(g_song.tracks[0].name, nullptr);
  EXPECT_STREQ(g_song.tracks[0].name, "Bass");
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(RowText(0).substr(5, 15), "Bass           ");
  TrackViewPosition().column = kName2;
  RunAll({kKeyEnter, 'L', 'o', 'w', kKeyEnter});
  ASSERT_NE(g_song.tracks[0].name2, nullptr);
  EXPECT_STREQ(g_song.tracks[0].name2, "Low");
  // The field starts with the old text; clearing it removes the name.
  TrackViewPosition().column = kName;
  RunAll({kKeyEnter, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyEnter});
  // A cleared name is stored as a null pointer, not as an empty string, and the cell shows dashes
  // again.
  EXPECT_EQ(g_song.tracks[0].name, nullptr);
  EXPECT_EQ(RowText(0).substr(5, 15), "---------------");
}

// Unlike a number entry, a name entry goes on from the old text, so three backspaces remove "Old"
// first. Of the 17 letters typed the last two, P and Q, are not taken.
TEST_F(TrackViewTest, ANameEntryTakesAtMostFifteenCharactersAndEscapeKeepsTheOld) {
  SetTrackName(g_song.tracks[0].name, "Old");
  Open(0, 0, kName);
  std::vector<int> keys = {kKeyEnter, kKeyBackspace, kKeyBackspace, kKeyBackspace};
  for (char ch : std::string("ABCDEFGHIJKLMNOPQ")) keys.push_back(ch);
  keys.push_back(kKeyEnter);
  RunAll(keys);
  EXPECT_STREQ(g_song.tracks[0].name, "ABCDEFGHIJKLMNO");
  RunAll({kKeyEnter, 'x', kKeyEscape});
  EXPECT_STREQ(g_song.tracks[0].name, "ABCDEFGHIJKLMNO");
}

// The expansion switch the shell hands the view, faked: each key the view
// reads is noted with the switch's state at that moment.
bool g_expansion_on = true;
// Counts the calls of the switch; one name entry should make exactly two, off at its start and on
// at its end.
int g_expansion_switches = 0;
std::vector<std::pair<int, bool>> g_reads;
void FakeExpansionSwitch(bool on) {
  g_expansion_on = on;
  ++g_expansion_switches;
}
// Notes the state next to the key just read, which shows for each single key whether expansion was
// on while the view or its entry field took it.
int ReadNotingExpansion() {
  const int key = ReadKey();
  g_reads.push_back({key, g_expansion_on});
  return key;
}

// Adds the faked switch and the noting read hook around the base fixture. They go in after the
// base has started the view's input and come out before the base stops the view.
class TrackViewExpansionTest : public TrackViewTest {
 protected:
  void SetUp() override {
    TrackViewTest::SetUp();
    g_expansion_on = true;
    g_expansion_switches = 0;
    g_reads.clear();
    SetTrackViewExpansionSwitch(FakeExpansionSwitch);
    SetReadKeyHook(ReadNotingExpansion);
  }
  void TearDown() override {
    SetReadKeyHook(nullptr);
    SetTrackViewExpansionSwitch(nullptr);
    TrackViewTest::TearDown();
  }
};

// The first Return is read by the view's own loop with expansion still on. The keys of the entry,
// including the Return or Escape that closes it, have to be read with it off, or typed letters
// could be expanded as hotkeys.
TEST_F(TrackViewExpansionTest, HotkeysDoNotExpandWhileATrackNameIsTypedAndDoAgainAfterwards) {
  struct Case {
    const char* name;
    int column;
    std::vector<int> keys;  // the first is read with the switch on, the rest off
  };
  const Case cases[] = {
      {"name, Return", kName, {kKeyEnter, 'a', 'b', kKeyEnter}},
      {"second name, Return", kName2, {kKeyEnter, 'c', kKeyEnter}},
      {"name, Escape", kName, {kKeyEnter, 'd', kKeyEscape}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reads.clear();
    g_expansion_switches = 0;
    if (!window_) Open(0, 0, c.column);
    TrackViewPosition().column = c.column;
    RunAll(c.keys);
    // One read for each scripted key and one for the end key that RunAll adds.
    ASSERT_EQ(g_reads.size(), c.keys.size() + 1);
    EXPECT_TRUE(g_reads[0].second);
    for (size_t i = 1; i < c.keys.size(); ++i) EXPECT_FALSE(g_reads[i].second) << i;
    // The key after the entry, read by the view's own loop, expands again.
    EXPECT_EQ(g_reads.back().first, kEndKey);
    EXPECT_TRUE(g_reads.back().second);
    EXPECT_EQ(g_expansion_switches, 2);
  }
  // The third case typed a d and then Escape, so the name from the first case is still there.
  EXPECT_STREQ(g_song.tracks[0].name, "ab");
  EXPECT_STREQ(g_song.tracks[0].name2, "c");
}

// The number 1 is valid in each of these columns, so no error box comes between the keys. Only
// name entries take free text, and the switch has to stay untouched here.
TEST_F(TrackViewExpansionTest, NumberEntriesAndStepKeysLeaveTheSwitchAlone) {
  const int columns[] = {kNum, kLoop, kKey, kVel, kOffset, kPort, kChannel, kPatch};
  Open(0, 0, kLoop);
  for (int column : columns) {
    SCOPED_TRACE(column);
    TrackViewPosition().column = column;
    RunAll({kKeyEnter, '1', kKeyEnter, '+', '-'});
  }
  EXPECT_EQ(g_expansion_switches, 0);
  for (const auto& read : g_reads) EXPECT_TRUE(read.second);
}

// Ins and Del ------------------------------------------------------------------

TEST_F(TrackViewTest, InsMovesTheTracksDownAndLeavesAnEmptyTrack) {
  // Inserting at index 2 moves the name from index 2 to 3 and the events from 3 to 4, and leaves
  // index 2 empty.
  SetTrackName(g_song.tracks[2].name, "Third");
  Fill(3, 2);
  Open(0, 2);
  RunAll({kKeyInsert});
  EXPECT_EQ(g_song.tracks[2].name, nullptr);
  ASSERT_NE(g_song.tracks[3].name, nullptr);
  EXPECT_STREQ(g_song.tracks[3].name, "Third");
  EXPECT_EQ(g_song.tracks[4].events.count, 2);
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(RowText(3).substr(5, 5), "Third");
}

// An insert moves the tracks down by one, and track 256 has nowhere to go. Events or either name
// there count as data and block the insert. In the playing case that track is empty, so only the
// running song can be the reason for the refusal.
TEST_F(TrackViewTest, InsIsRefusedWithDataOnTrack256OrWhileTheSongRuns) {
  struct Case {
    const char* name;
    bool playing;
    std::function<void()> fill_last;
  } cases[] = {
      {"events", false, [this] { Fill(255, 1); }},
      {"name", false, [] { SetTrackName(g_song.tracks[255].name, "Last"); }},
      {"second name", false, [] { SetTrackName(g_song.tracks[255].name2, "Last"); }},
      {"playing", true, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table between cases, so that only this case's data stands on the last track.
    ClearTrackTable();
    SetTrackName(g_song.tracks[0].name, "First");
    c.fill_last();
    g_song.playing = c.playing;
    g_song.changed = false;
    if (!window_) Open(0, 0);
    const int bells = VirtualBellCount();
    RunAll({kKeyInsert});
    EXPECT_EQ(VirtualBellCount(), bells + 1);
    // The name still being on the first track shows that nothing was moved before the refusal.
    ASSERT_NE(g_song.tracks[0].name, nullptr);
    EXPECT_STREQ(g_song.tracks[0].name, "First");
    EXPECT_EQ(g_song.tracks[1].name, nullptr);
    EXPECT_FALSE(g_song.changed);
  }
}

// The track under the cursor has neither events nor a name, so it goes at once and "Fourth" moves
// up from index 3 to 2.
TEST_F(TrackViewTest, DelOnAnEmptyUnnamedTrackDeletesWithoutAsking) {
  SetTrackName(g_song.tracks[3].name, "Fourth");
  Open(0, 2);
  // Had the view asked, the box would have taken the end key.
  RunAll({kKeyDelete});
  ASSERT_NE(g_song.tracks[2].name, nullptr);
  EXPECT_STREQ(g_song.tracks[2].name, "Fourth");
  EXPECT_TRUE(g_song.changed);
}

// N keeps the track; Y removes it and "Next" moves up from index 2 to 1. The last round names that
// track again and answers with Return alone.
TEST_F(TrackViewTest, DelOfATrackWithDataAsksAndNoKeepsIt) {
  struct Case {
    const char* name;
    std::function<void()> fill;
  } cases[] = {
      {"events", [this] { Fill(1, 4); }},
      {"name", [] { SetTrackName(g_song.tracks[1].name, "Kept"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrackTable();
    c.fill();
    SetTrackName(g_song.tracks[2].name2, "Next");
    if (!window_) Open(0, 1);
    RunAll({kKeyDelete, 'N'});
    // Each case fills either the events or the name, so one check serves both.
    EXPECT_TRUE(g_song.tracks[1].events.count == 4 || g_song.tracks[1].name != nullptr);
    EXPECT_STREQ(g_song.tracks[2].name2, "Next");
    RunAll({kKeyDelete, 'Y'});
    EXPECT_EQ(g_song.tracks[1].events.count, 0);
    ASSERT_NE(g_song.tracks[1].name2, nullptr);
    EXPECT_STREQ(g_song.tracks[1].name2, "Next");
    EXPECT_EQ(g_song.tracks[2].name2, nullptr);
    // The default answer is Yes.
    SetTrackName(g_song.tracks[1].name, "Gone");
    RunAll({kKeyDelete, kKeyEnter});
    EXPECT_EQ(g_song.tracks[1].name, nullptr);
  }
}

// The cursor is on an empty track, which would be deleted without asking. If the key were not
// refused, "Second" would move up to index 0.
TEST_F(TrackViewTest, DelIsRefusedWhileTheSongRuns) {
  SetTrackName(g_song.tracks[1].name, "Second");
  Open(0, 0);
  g_song.recording = true;
  RunAll({kKeyDelete});
  EXPECT_EQ(VirtualBellCount(), 1);
  EXPECT_STREQ(g_song.tracks[1].name, "Second");
}

// The mouse ------------------------------------------------------------------

TEST_F(TrackViewTest, AClickPutsTheCursorOnTheCellUnderThePointer) {
  struct Case {
    int row, col;  // in the window
    int want_column;
  } cases[] = {
      {3, kColumnStart[kVel], kVel},
      {3, kColumnStart[kVel] + 3, kVel},
      {0, 0, kNum},
      {5, kColumnStart[kName2] + 10, kName2},
      {6, kColumnStart[kPort], kPort},
      {7, kColumnStart[kEvents] + 2, kPatch},  // Events is shown only
      {14, 76, kPatch},
  };
  // With the top at 10, the clicks have to change only the row and column and leave the window
  // where it is.
  Open(10, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
    Click(1, TrackScreenRow(c.row), kWindowCol + c.col);
    RunAll();
    ExpectPosition(10, c.row, c.want_column);
  }
  EXPECT_EQ(VirtualBellCount(), 0);
}

// Steps are counted from the pointer's last row, not from the row first pressed: 10 goes up by two
// to 12, by one to 13, then down by four to 9.
TEST_F(TrackViewTest, DraggingUpAndDownStepsTheCellValue) {
  g_song.tracks[4].key_plus = 10;
  Open(0, 0);
  const int col = ColumnScreenCol(kKey);
  Press(1, TrackScreenRow(4), col);
  Move(1, TrackScreenRow(2), col);  // two rows up: + +
  Move(1, TrackScreenRow(1), col);  // +
  Move(1, TrackScreenRow(5), col);  // four rows down: - - - -
  Release(1, TrackScreenRow(5), col);
  RunAll();
  EXPECT_EQ(g_song.tracks[4].key_plus, 9);
  ExpectPosition(0, 4, kKey);  // the cursor stays on the pressed track
}

// The second press follows on the same cell with no ticks between, so it opens the name entry,
// which then takes the scripted letters.
TEST_F(TrackViewTest, ADoubleClickIsReturn) {
  Open(0, 0);
  const int row = TrackScreenRow(2);
  const int col = ColumnScreenCol(kName);
  Press(1, row, col);
  Release(1, row, col);
  Press(1, row, col);
  Release(1, row, col);
  RunAll({'D', 'r', 'u', 'm', 's', kKeyEnter});
  ASSERT_NE(g_song.tracks[2].name, nullptr);
  EXPECT_STREQ(g_song.tracks[2].name, "Drums");
}

TEST_F(TrackViewTest, TwoClicksFarApartOrOnDifferentCellsAreNoDoubleClick) {
  Open(0, 0);
  const int row = TrackScreenRow(2);
  Click(1, row, ColumnScreenCol(kName));
  // Click lets 20 ticks pass after each release, so these two are too far apart. The pair after
  // them is quick but falls on two different cells.
  Click(1, row, ColumnScreenCol(kName));
  Press(1, row, ColumnScreenCol(kStatus));
  Release(1, row, ColumnScreenCol(kStatus));
  Press(1, row, ColumnScreenCol(kName2));
  Release(1, row, ColumnScreenCol(kName2));
  // Had an entry opened, it would have taken the end key as text.
  RunAll();
  EXPECT_EQ(g_song.tracks[2].name, nullptr);
  // The single press on the status cell has not toggled it: the track is still muted, as a new
  // track is.
  EXPECT_EQ(g_song.tracks[2].flags, kTrackMuted);
  ExpectPosition(0, 2, kName2);
}

TEST_F(TrackViewTest, TheRightButtonPaintsTheSelectionOverThePassedTracks) {
  for (int t : {1, 2, 4, 7}) SelectTrack(t, true);
  Open(0, 0);
  const int col = ColumnScreenCol(kName);
  // Track 2 was selected: it and every selected track passed become unselected,
  // including those the pointer jumped over; track 4 stays unselected.
  Press(2, TrackScreenRow(1), col);
  // The pointer goes from row 1 straight to row 5, yet tracks 2 to 4 have to be painted too. Track
  // 7 lies beyond the drag and stays selected.
  Move(2, TrackScreenRow(5), col);
  Release(2, TrackScreenRow(5), col);
  RunAll();
  for (int t = 0; t < 7; ++t) EXPECT_FALSE(TrackSelected(t)) << t;
  EXPECT_TRUE(TrackSelected(7));
  EXPECT_EQ(g_song.settings.selected_count, 1);
  ExpectPosition(0, 0, kNum);  // the right button leaves the cursor alone
  VirtualScriptTicks(20);
  // An unselected track: the passed tracks become selected.
  Press(2, TrackScreenRow(9), col);
  Move(2, TrackScreenRow(8), col);
  Move(2, TrackScreenRow(6), col);
  Release(2, TrackScreenRow(6), col);
  RunAll();
  // Track 7 was already selected and was jumped over. It stays selected, which shows that the drag
  // gives each track the same state and does not toggle it.
  for (int t = 6; t <= 9; ++t) EXPECT_TRUE(TrackSelected(t)) << t;
  EXPECT_FALSE(TrackSelected(5));
  EXPECT_FALSE(TrackSelected(10));
}

// The earlier selection of 0, 5 and 9 is dropped. If each press simply toggled, track 3 would end
// up unselected; the double click leaves it as the only selected track.
TEST_F(TrackViewTest, ARightDoubleClickSelectsTheTrackAlone) {
  for (int t : {0, 5, 9}) SelectTrack(t, true);
  Open(0, 0);
  const int row = TrackScreenRow(3);
  const int col = ColumnScreenCol(kLoop);
  Press(2, row, col);
  Release(2, row, col);
  Press(2, row, col);
  Release(2, row, col);
  RunAll();
  EXPECT_EQ(g_song.settings.selected_count, 1);
  EXPECT_TRUE(TrackSelected(3));
}

// The arrows stand at track rows 0 and 14, which leaves rows 1 to 13 for the thumb. A press beside
// the thumb moves the top by the 15 rows of a page, as in 100 - 15 = 85, and keeps the cursor row.
// An arrow that cannot scroll further moves the cursor to the first or last track instead.
TEST_F(TrackViewTest, TheScrollBarScrollsPagesAndDragsTheTop) {
  Open(0, 3);
  const int up = TrackScreenRow(0);
  const int down = TrackScreenRow(14);
  EXPECT_EQ(VirtualCell(up, kBarScreenCol).ch, kScrollUpArrow);
  EXPECT_EQ(VirtualCell(down, kBarScreenCol).ch, kScrollDownArrow);
  EXPECT_EQ(VirtualCell(TrackScreenRow(1), kBarScreenCol).ch, kScrollMark);
  struct Case {
    const char* name;
    int start_top, start_row;
    int press_row;
    int want_top, want_row;
  } cases[] = {
      {"down arrow", 0, 3, down, 1, 3},
      {"up arrow", 5, 3, up, 4, 3},
      {"up arrow at the top goes Home", 0, 3, up, 0, 0},
      {"down arrow at the end goes End", 241, 3, down, 241, 14},
      {"below the thumb pages down", 0, 3, TrackScreenRow(10), 15, 3},
      {"above the thumb pages up", 100, 3, TrackScreenRow(2), 85, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackViewPosition() = {c.start_top, c.start_row, 0};
    g_song.current_track = uint16_t(c.start_top + c.start_row);
    Click(1, c.press_row, kBarScreenCol);
    RunAll();
    ExpectPosition(c.want_top, c.want_row, 0);
  }
  // Dragging the thumb to the last cell shows the last tracks, the cursor on top.
  TrackViewPosition() = {0, 5, 0};
  g_song.current_track = 5;
  // Draws the thumb for top 0, so that the press on the first bar cell lands on it.
  TrackViewRoutines().refresh();
  Press(1, TrackScreenRow(1), kBarScreenCol);
  Move(1, TrackScreenRow(7), kBarScreenCol);
  Move(1, TrackScreenRow(13), kBarScreenCol);
  Release(1, TrackScreenRow(13), kBarScreenCol);
  RunAll();
  // Unlike the arrows and page presses, a drag does not keep the cursor row: it goes from row 5 to
  // row 0.
  ExpectPosition(241, 0, 0);
  EXPECT_EQ(VirtualCell(TrackScreenRow(13), kBarScreenCol).ch, kScrollMark);
  EXPECT_EQ(RowText(0).substr(0, 4), "\x1a" "242");
}

TEST_F(TrackViewTest, APressOutsideTheWindowLeavesTheView) {
  Open(0, 0);
  // The window covers screen rows 2 to 17, so row 20 is below it and row 0 above it. The press
  // itself makes run return, and the event stays readable through LastMouseEvent for the caller to
  // act on.
  Press(1, 20, 10);
  EXPECT_EQ(TrackViewRoutines().run(), kMouseEventKey);
  EXPECT_EQ(LastMouseEvent().row, 20);
  Press(2, 0, 5);  // the menu bar
  EXPECT_EQ(TrackViewRoutines().run(), kMouseEventKey);
  ExpectPosition(0, 0, 0);
}

// The click is on the header of the Loop column, but neither the cursor row nor its column moves.
TEST_F(TrackViewTest, APressOnTheHeaderDoesNothing) {
  Open(0, 4);
  Click(1, kWindowRow, ColumnScreenCol(kLoop));
  RunAll();
  ExpectPosition(0, 4, 0);
}

// State -----------------------------------------------------------------------

TEST_F(TrackViewTest, TheStateSurvivesLeavingAndFollowsACurrentTrackMovedElsewhere) {
  Open(20, 4, kVel);
  TrackViewRoutines().leave();
  EXPECT_EQ(TrackViewPosition().top, 20);
  // Leaving neither closes the window nor clears the position, so the same window can be opened
  // again with the cursor where it was.
  ASSERT_TRUE(TrackViewRoutines().open(window_));
  ExpectPosition(20, 4, kVel);
  g_song.current_track = 100;  // another view moved it
  TrackViewRoutines().refresh();
  // The cursor keeps its row where it can: track 100 on row 4 gives top 96. For track 2 below, row
  // 4 would need top -2, so the top becomes 0 and the row 2.
  ExpectPosition(96, 4, kVel);
  g_song.current_track = 2;
  TrackViewRoutines().refresh();
  ExpectPosition(0, 2, kVel);
}

TEST_F(TrackViewTest, OpeningFailsWithoutAWindowWideEnoughForTheRows) {
  EXPECT_FALSE(TrackViewRoutines().open(nullptr));
  Window* narrow = OpenWindow(10, 60, 2, 1);
  ASSERT_NE(narrow, nullptr);
  EXPECT_FALSE(TrackViewRoutines().open(narrow));
  // The window was never given to window_, so TearDown knows nothing of it and the test has to
  // close it.
  CloseWindow(narrow);
}

}  // namespace
}  // namespace melo
