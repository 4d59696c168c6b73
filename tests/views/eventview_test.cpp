/*
 * Drives the Event view through its open, run and refresh routines on a virtual screen, feeding it
 * scripted keys, clock ticks and mouse actions, then checks the song's events, the screen text and
 * the view's position. The fixture starts from an empty song; a test adds events, opens the
 * window, then runs the view in short bursts that each end with a key the view does not take. The
 * view stays open between bursts, so a test can look at or change g_song and the position before
 * going on. That state is global, so setup resets it for each test, and teardown fails a test that
 * leaves a captured error behind.
 */
#include "views/eventview.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "edit/undo.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/song_recorders.h"
#include "support/starved_input.h"
#include "support/view_input.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

// The view hands this key back to its caller, which is how each scripted run comes to an end.
constexpr int kEndKey = testing::kViewEndKey;
constexpr int kCtrlL = 12;
constexpr int kWindowRow = 2;
constexpr int kWindowCol = 1;
// The window's first line holds the column titles, so event row 0 is one screen row further down,
// on row 3.
constexpr int kFirstEventScreenRow = kWindowRow + 1;
constexpr int kRows = 15;

// The order matters twice: it indexes kFieldStart and it is written straight into
// EventViewPosition().field, so it must match the view's own numbering of its fields.
enum Field { kTrk, kCh, kTime, kKind, kData1, kData2, kData3 };
// Columns counted from the window's left edge, not the screen's. With kWindowCol at 1, the TIME
// cell begins at screen column 29.
constexpr int kFieldStart[] = {19, 23, 28, 42, 50, 54, 58};

class EventViewTest : public ::testing::Test {
 protected:
  // The position and the Space option live outside the window and would carry over from the test
  // before. The follow-Now switch is not reset here, so a test that turns it off has to turn it on
  // again.
  void SetUp() override {
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(testing::StartViewInput());
    ASSERT_TRUE(testing::StartEmptySong());
    InitialiseUndo();
    g_song.current_track = 0;
    g_song.playing = g_song.recording = false;
    g_song.changed = false;
    g_song.settings.now = 0;
    g_song.from = 0;
    g_song.thru = 0;
    EventViewPosition() = {0, 0};
    SetEventViewSpaceAuditions(false);
  }

  // The view is stopped while the screen and the tracks it shows still exist. The last check makes
  // an unexpected error message fail the test, so a test that provokes one must call
  // errors_.clear() before it ends.
  void TearDown() override {
    testing::StopView(EventViewRoutines(), window_);
    ShutdownScreen();
    ClearUndo();
    ClearTrackTable();
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.messages()[0]);
  }

  // An event in its place in the track (after the events of its time).
  static void Add(int track, uint32_t time, uint8_t status, uint8_t d1, uint8_t d2, uint16_t duration = 0) {
    // A failed ASSERT returns from Add alone: the test is marked failed, but its body runs on.
    Stream& s = g_song.tracks[track].events;
    ASSERT_TRUE(InsertEvent(s, FindTimeEnd(s, time), MakeEvent(time, status, d1, d2, duration)));
    // The end row shows the song end and End moves Now to it, so it must be worked out again after
    // each insertion.
    ComputeSongEnd();
  }
  // Reads the stream directly with no range check, so the index must be below Count(track).
  static Event At(int track, uint32_t index) { return StreamEvents(g_song.tracks[track].events)[index]; }
  static uint32_t Count(int track) { return g_song.tracks[track].events.count; }

  // Asks for one line more than the event rows, for the titles. If the view refuses to open, the
  // window is closed here and window_ goes back to null, so that TearDown is not handed a closed
  // window.
  bool Open(int rows = kRows) {
    window_ = OpenWindow(rows + 1, 78, kWindowRow, kWindowCol);
    if (!window_) return false;
    if (EventViewRoutines().open(window_)) return true;
    CloseWindow(window_);
    window_ = nullptr;
    return false;
  }

  // Adds the end key itself, then checks that the whole script was used up. A view that left early
  // on one of the keys would leave the rest behind, where the next run would read it.
  int Run(const std::vector<int>& keys = {}) {
    for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
    VirtualScriptKey(kEndKey);
    const int key = EventViewRoutines().run();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    return key;
  }
  // For runs in which the view should take each key given: getting any other key back than the end
  // key means that it left too soon.
  void RunAll(const std::vector<int>& keys = {}) { EXPECT_EQ(Run(keys), kEndKey); }

  // Cuts out the 77 text columns; the window's 78th column belongs to the scroll bar.
  static std::string RowText(int row) { return VirtualRowCp437(kFirstEventScreenRow + row).substr(kWindowCol, 77); }
  // The text of one field's cell in a row.
  static std::string Cell(int row, int field, int width) { return RowText(row).substr(kFieldStart[field], width); }
  static uint8_t Attribute(int row, int col) { return VirtualCell(kFirstEventScreenRow + row, kWindowCol + col).attr; }

  // The current event as (track, index), or track -1 on the end row.
  static std::pair<int, uint32_t> Current() {
    const EventList& list = EventViewList();
    if (list.end_row) return {-1, 0};
    // The index is the event's place in its own track's stream, not its place in the merged list.
    return {list.entries[list.current].track, list.entries[list.current].position};
  }

  Window* window_ = nullptr;
  ErrorCapture errors_;
};

// The merged list ------------------------------------------------------------

TEST_F(EventViewTest, EventsAtOneTickListTheLowerTrackFirstInBothDirections) {
  // Track 4 is selected beside the current track 0, so both are listed. Its events are added first
  // at each tick, so the order expected below cannot come from the order of insertion.
  SelectTrack(4, true);
  Add(4, 0, 0x90, 60, 100, 10);
  Add(0, 0, 0x91, 62, 90, 10);
  Add(4, 120, 0x90, 64, 80, 10);
  Add(0, 120, 0xB0, 7, 100);
  Add(0, 240, 0xC0, 5, 0);
  ASSERT_TRUE(Open());
  EXPECT_EQ(Current(), std::make_pair(0, 0u));
  const std::vector<std::pair<int, uint32_t>> order = {{0, 0}, {4, 0}, {0, 1}, {4, 1}, {0, 2}};
  for (size_t i = 1; i < order.size(); ++i) {
    RunAll({kKeyDown});
    EXPECT_EQ(Current(), order[i]) << i;
  }
  RunAll({kKeyDown});
  EXPECT_EQ(Current().first, -1);  // the end row
  // Counts down with an unsigned index: the test sees i before the decrement, so the body runs for
  // 4 down to 0. The first Up leaves the end row for the last event.
  for (size_t i = order.size(); i-- > 0;) {
    RunAll({kKeyUp});
    EXPECT_EQ(Current(), order[i]) << i;
  }
  // Tracks are shown counted from 1, so tracks 0 and 4 read as 1 and 5.
  EXPECT_EQ(RowText(0).substr(19, 3), "  1");
  EXPECT_EQ(RowText(1).substr(19, 3), "  5");
}

TEST_F(EventViewTest, TheEndRowHoldsAndUpFromItShowsTheLastEvent) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 480, 0x90, 62, 100, 10);
  ASSERT_TRUE(Open());
  RunAll({kKeyEnd});
  EXPECT_EQ(Current().first, -1);
  EXPECT_EQ(g_song.settings.now, g_song.song_end);
  // Down on the end row has nowhere to go, and pressing it twice must not run past the list.
  RunAll({kKeyDown, kKeyDown});
  EXPECT_EQ(Current().first, -1);
  RunAll({kKeyUp});
  EXPECT_EQ(Current(), std::make_pair(0, 1u));
  EXPECT_EQ(g_song.settings.now, 480u);  // Now follows the current event
  RunAll({kKeyHome});
  EXPECT_EQ(Current(), std::make_pair(0, 0u));
  EXPECT_EQ(g_song.settings.now, 0u);
}

TEST_F(EventViewTest, OpeningStandsOnTheFirstEventAtOrAfterNow) {
  for (uint32_t t = 0; t < 10; ++t) Add(0, t * 10, 0x90, 60, 100, 5);
  // The events stand at 0, 10, 20 and so on up to 90. The first one not before 35 is at 40, which
  // is index 4, and it is placed on the window's top row.
  g_song.settings.now = 35;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Current(), std::make_pair(0, 4u));
  EXPECT_EQ(EventViewPosition().row, 0);
  EXPECT_EQ(Cell(0, kTime, 12), "    1:01:040");
}

TEST_F(EventViewTest, PagesStepOneWindowOfEvents) {
  for (uint32_t t = 0; t < 40; ++t) Add(0, t, 0x90, 60, 100, 5);
  ASSERT_TRUE(Open());
  RunAll({kKeyPgDn});
  EXPECT_EQ(Current(), std::make_pair(0, uint32_t(kRows)));
  // With 15 rows the pages go 0, 15, 30; the next would be 45, past the 40 events, so the view
  // stops on the end row. That row counts as place 40, hence PgUp lands on 40 - 15 = 25.
  RunAll({kKeyPgDn, kKeyPgDn});
  EXPECT_EQ(Current().first, -1);  // stops on the end row
  RunAll({kKeyPgUp});
  EXPECT_EQ(Current(), std::make_pair(0, 40u - kRows));
}

TEST_F(EventViewTest, NoChosenTrackShowsTheErrorAndTheViewIsNotEntered) {
  // One past the last track index, so no track is current.
  g_song.current_track = kTrackCount;  // no current track and nothing selected
  EXPECT_FALSE(Open());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "No tracks are selected.");
  EXPECT_EQ(errors_.errors()[0].line2, "Select at least one track.");
  errors_.clear();
}

// Rows ---------------------------------------------------------------------

TEST_F(EventViewTest, RowsShowEveryKindInItsFormatColourAndTheEndRow) {
  Add(0, 0, 0x90, 60, 100, 119);
  Add(0, 1, 0xA1, 61, 50);
  Add(0, 2, 0xB2, 7, 127);
  Add(0, 3, 0xC3, 5, 0);
  Add(0, 4, 0xD4, 33, 0);
  // Both data bytes 0 give a 14-bit value of 0, shown less the centre 8192 as -8192.
  Add(0, 5, 0xE5, 0, 0);  // the wheel's lowest value
  Add(0, 6, 0xF0, 12, 0);
  // The marks at both edges appear on the events from tick 2 to tick 4, with the last tick
  // included.
  g_song.from = 2;
  g_song.thru = 4;
  ASSERT_TRUE(Open());
  EXPECT_EQ(VirtualRowCp437(kWindowRow).substr(kWindowCol, 77),
            "                   TRK  CH  TIME                                             ");
  // Channels are shown counted from 1, and a Sysx row has N/A there. The end row bears the time of
  // the last event, which is the song end.
  const char* rows[] = {
      "                     1   1      1:01:000  Note    C 5 100   119",
      "                     1   2      1:01:001  KeyAft  C#5  50",
      "                 \x10   1   3      1:01:002  Contrl    7 127        \x11",
      "                 \x10   1   4      1:01:003  Patch     5            \x11",
      "                 \x10   1   5      1:01:004  ChnAft   33            \x11",
      "                     1   6      1:01:005  Wheel   -8192",
      "                     1 N/A      1:01:006  Sysx     12",
      "                                1:01:006  EndAll",
  };
  for (int r = 0; r < 8; ++r) {
    std::string want = rows[r];
    want.resize(77, ' ');
    EXPECT_EQ(RowText(r), want) << r;
  }
  const uint8_t background = Colours(kViewColours).background;
  const uint8_t colours[] = {7, 5, 2, 14, 9, 3, 4};
  // Column 43 lies inside the KIND field, so the attribute read is that of the kind's name.
  for (int r = 1; r < 7; ++r)  // row 0 carries the cursor
    EXPECT_EQ(Attribute(r, 43), ColourAttribute(colours[r], background, false)) << r;
  EXPECT_EQ(Attribute(0, 19), RoleReverseAttribute(kViewColours));  // the cursor on TRK
}

// Field editing ----------------------------------------------------------------

struct FieldCase {
  // The name is printed with each failed check, since all cases run in one loop. Next come the
  // event to start from, the field and key to apply, and the event expected afterwards.
  const char* name;
  uint8_t status, d1, d2;
  uint16_t duration;
  int field;
  int key;
  uint8_t want_status, want_d1, want_d2;
  uint16_t want_duration;
};

TEST_F(EventViewTest, EveryFieldStepsWithinItsLimits) {
  // The brackets take larger steps than + and -: 10 for a channel, velocity, controller or bank,
  // 12 for a key, 16 for a duration and 100 for the wheel. Some limits clamp and others refuse:
  // duration 65520 + 16 = 65536 is cut to 65535, while 65530 stays as it is. Changing KIND
  // replaces the high four bits of the status and keeps the low four, so 93h becomes A3h, and the
  // kinds wrap round between Sysx and Note.
  const FieldCase cases[] = {
      {"CH + at 16 stays", 0x9F, 60, 100, 10, kCh, '+', 0x9F, 60, 100, 10},
      {"CH - at 1 stays", 0x90, 60, 100, 10, kCh, '-', 0x90, 60, 100, 10},
      {"CH [ below 11 gives 1", 0x95, 60, 100, 10, kCh, '[', 0x90, 60, 100, 10},
      {"CH ] above 5 gives 16", 0x96, 60, 100, 10, kCh, ']', 0x9F, 60, 100, 10},
      {"CH ] from 2", 0x91, 60, 100, 10, kCh, ']', 0x9B, 60, 100, 10},
      {"KIND + Note gives KeyAft, bytes kept", 0x93, 60, 100, 10, kKind, '+', 0xA3, 60, 100, 10},
      {"KIND - Note gives Sysx", 0x93, 60, 100, 10, kKind, '-', 0xF3, 60, 100, 10},
      {"KIND Return Sysx gives Note", 0xF3, 60, 100, 10, kKind, kKeyEnter, 0x93, 60, 100, 10},
      {"KIND [ nothing", 0x93, 60, 100, 10, kKind, '[', 0x93, 60, 100, 10},
      {"key + at 127 stays", 0x90, 127, 100, 10, kData1, '+', 0x90, 127, 100, 10},
      {"key [ below 12 gives 0", 0x90, 11, 100, 10, kData1, '[', 0x90, 0, 100, 10},
      {"key ] up to 115", 0x90, 115, 100, 10, kData1, ']', 0x90, 127, 100, 10},
      {"key ] at 116 stays", 0x90, 116, 100, 10, kData1, ']', 0x90, 116, 100, 10},
      {"velocity + ", 0x90, 60, 100, 10, kData2, '+', 0x90, 60, 101, 10},
      {"velocity [ below 10 gives 0", 0x90, 60, 9, 10, kData2, '[', 0x90, 60, 0, 10},
      {"velocity ] only up to 117", 0x90, 60, 118, 10, kData2, ']', 0x90, 60, 118, 10},
      {"velocity ] at 117", 0x90, 60, 117, 10, kData2, ']', 0x90, 60, 127, 10},
      {"duration ] 65530 stays", 0x90, 60, 100, 65530, kData3, ']', 0x90, 60, 100, 65530},
      {"duration ] 65520", 0x90, 60, 100, 65520, kData3, ']', 0x90, 60, 100, 65535},
      {"duration - at 1 stays", 0x90, 60, 100, 1, kData3, '-', 0x90, 60, 100, 1},
      {"duration + at 65535 stays", 0x90, 60, 100, 65535, kData3, '+', 0x90, 60, 100, 65535},
      {"duration [ below 16 gives 1", 0x90, 60, 100, 15, kData3, '[', 0x90, 60, 100, 1},
      {"controller ] only up to 117", 0xB0, 118, 5, 0, kData1, ']', 0xB0, 118, 5, 0},
      {"controller [ below 10 gives 0", 0xB0, 7, 5, 0, kData1, '[', 0xB0, 0, 5, 0},
      {"wheel ] only below 8091", 0xE0, Low7(8091 + 8192), High7(8091 + 8192), 0, kData1, ']', 0xE0,
       Low7(8091 + 8192), High7(8091 + 8192), 0},
      {"wheel ] from 0", 0xE0, 0, 64, 0, kData1, ']', 0xE0, Low7(8292), High7(8292), 0},
      {"wheel + at 8191 stays", 0xE0, 127, 127, 0, kData1, '+', 0xE0, 127, 127, 0},
      {"wheel - at -8191 stays", 0xE0, 1, 0, 0, kData1, '-', 0xE0, 1, 0, 0},
      {"wheel [ near the bottom", 0xE0, 50, 0, 0, kData1, '[', 0xE0, 0, 0, 0},
      {"bank [ only above 9", 0xF0, 9, 0, 0, kData1, '[', 0xF0, 9, 0, 0},
      {"bank ] only below 54", 0xF0, 54, 0, 0, kData1, ']', 0xF0, 54, 0, 0},
      {"bank ] at 53", 0xF0, 53, 0, 0, kData1, ']', 0xF0, 63, 0, 0},
      {"bank + at 63 stays", 0xF0, 63, 0, 0, kData1, '+', 0xF0, 63, 0, 0},
  };
  ASSERT_TRUE(Open());
  for (const FieldCase& c : cases) {
    // Each case gets a track with a single event, so Home must land on it and At(0, 0) is the
    // event edited.
    FreeStream(g_song.tracks[0].events);
    Add(0, 240, c.status, c.d1, c.d2, c.duration);
    RunAll({kKeyHome});
    EventViewPosition().field = c.field;
    RunAll({c.key});
    const Event e = At(0, 0);
    EXPECT_EQ(e.status, c.want_status) << c.name;
    EXPECT_EQ(e.data1, c.want_d1) << c.name;
    EXPECT_EQ(e.data2, c.want_d2) << c.name;
    EXPECT_EQ(EventDuration(e), c.want_duration) << c.name;
  }
}

TEST_F(EventViewTest, ChannelOfASysxRowBeepsForEveryKey) {
  Add(0, 0, 0xF0, 3, 0);
  ASSERT_TRUE(Open());
  EventViewPosition().field = kCh;
  // The bell counter runs on from earlier beeps, so the difference is what counts: five keys, five
  // beeps, and no change to the event.
  const int bells = VirtualBellCount();
  RunAll({'+', '-', '[', ']', kKeyEnter});
  EXPECT_EQ(VirtualBellCount() - bells, 5);
  EXPECT_EQ(At(0, 0).status, 0xF0);
  EXPECT_FALSE(g_song.changed);
}

TEST_F(EventViewTest, ReturnEntersNumbersAndPitchesWithTheirLimits) {
  Add(0, 0, 0x90, 60, 100, 10);
  ASSERT_TRUE(Open());
  EventViewPosition().field = kData2;
  // The first Return opens the entry and the second accepts what was typed.
  RunAll({kKeyEnter, '6', '4', kKeyEnter});
  EXPECT_EQ(At(0, 0).data2, 64);
  // Out of range: the message, the old value again, Escape leaves it.
  RunAll({kKeyEnter, '2', '0', '0', kKeyEnter, kKeyEscape});
  EXPECT_EQ(At(0, 0).data2, 64);
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Invalid number"});
  errors_.clear();
  EventViewPosition().field = kCh;
  RunAll({kKeyEnter, '1', '6', kKeyEnter});
  // Typed counted from 1, stored counted from 0.
  EXPECT_EQ(EventChannel(At(0, 0)), 15);
  EventViewPosition().field = kData1;
  RunAll({kKeyEnter, 'D', '4', kKeyEnter});
  // Key 60 is written C 5, so D 4 is 48 + 2 = 50.
  EXPECT_EQ(At(0, 0).data1, 50);
  EventViewPosition().field = kData3;
  RunAll({kKeyEnter, '6', '5', '5', '3', '5', kKeyEnter});
  EXPECT_EQ(EventDuration(At(0, 0)), 65535);
}

// A MIDI keyboard for the key field: the notes played, one per look, and
// what the key's cell showed once they were all taken.
std::deque<int> g_played;
// The first counter goes up and down and must be back at 0 when the entry ends; the second counts
// the starts alone, to show that listening began exactly once.
int g_listening = 0;
int g_listened = 0;
std::string g_cell_seen;
bool BeginListening() {
  ++g_listening;
  ++g_listened;
  return true;
}
// Returns -1 when no note is waiting. The first such look also records the key cell of event row
// 0, which by then should show the last note taken; later looks leave the record alone.
int TakePlayed() {
  if (g_played.empty()) {
    if (g_cell_seen.empty())
      g_cell_seen = VirtualRowCp437(kFirstEventScreenRow).substr(kWindowCol + kFieldStart[kData1], 3);
    return -1;
  }
  const int note = g_played.front();
  g_played.pop_front();
  return note;
}
void EndListening() { --g_listening; }
constexpr MidiKeyInput kKeyboard = {BeginListening, TakePlayed, EndListening};

TEST_F(EventViewTest, ReturnOnAKeyTakesTheLastNotePlayedOrAPitchTypedFirst) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 10, 0xA0, 60, 30);
  SetMidiKeyInput(&kKeyboard);
  ASSERT_TRUE(Open());
  EventViewPosition().field = kData1;
  // The cases build on one another with the same event: Escape in the second must bring back the
  // 67 which the first one set.
  struct Case {
    const char* name;
    std::deque<int> played;
    std::vector<int> keys;  // after Return and a few looks at MIDI In
    int want;
  } cases[] = {
      {"the last note, other keys ignored", {64, 67}, {'x', kKeyEnter}, 67},
      {"Escape keeps the key", {72}, {kKeyEscape}, 67},
      {"a key first: the name typed", {}, {'D', '4', kKeyEnter}, 50},
  };
  for (const Case& c : cases) {
    g_played = c.played;
    g_listening = g_listened = 0;
    g_cell_seen.clear();
    // Return goes in first, then the ticks, then the keys. For two notes there are 2 * (2 + 1) = 6
    // ticks: two looks take the notes and a third finds none and records the cell. The case with
    // nothing played gets no ticks, so its typed key arrives first.
    VirtualScriptKey(kKeyEnter);
    // A wait takes two of them per look at MIDI In.
    for (size_t tick = 0; tick < 2 * (c.played.size() + 1) && !c.played.empty(); ++tick) VirtualScriptTicks(1);
    RunAll(c.keys);
    EXPECT_EQ(At(0, 0).data1, c.want) << c.name;
    EXPECT_EQ(g_listened, 1) << c.name;
    // Listening must have been ended however the entry was left, by Return or by Escape.
    EXPECT_EQ(g_listening, 0) << c.name;
    if (!c.played.empty()) {
      EXPECT_EQ(g_cell_seen, PitchToText(c.played.back())) << c.name;
    }
  }
  // The KeyAft row's key hears the keyboard too.
  g_played = {48};
  // Scripted by hand, since ticks have to come between Return and the closing key and Run takes
  // keys alone.
  VirtualScriptKey(kKeyDown);
  VirtualScriptKey(kKeyEnter);
  for (int tick = 0; tick < 4; ++tick) VirtualScriptTicks(1);
  RunAll({kKeyEnter});
  EXPECT_EQ(At(0, 1).data1, 48);
  EXPECT_EQ(At(0, 1).status, 0xA0);
  // The view would otherwise go on using this keyboard in the tests that follow.
  SetMidiKeyInput(nullptr);
}

TEST_F(EventViewTest, AChangedTimeKeepsTheTrackInOrderAndNowFollows) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 120, 0x90, 62, 100, 10);
  Add(0, 240, 0x90, 64, 100, 10);
  ASSERT_TRUE(Open());
  EventViewPosition().field = kTime;
  RunAll({']'});  // the next beat: equal to the second event's time, so before it
  EXPECT_EQ(EventTime(At(0, 0)), 120u);
  EXPECT_EQ(At(0, 0).data1, 60);
  EXPECT_EQ(At(0, 1).data1, 62);
  // From 120 to 240 and then 360, which takes the event past both others to index 2. The cursor,
  // Now and the song end must all move with it.
  RunAll({']', ']'});
  EXPECT_EQ(At(0, 2).data1, 60);
  EXPECT_EQ(EventTime(At(0, 2)), 360u);
  EXPECT_EQ(Current(), std::make_pair(0, 2u));
  EXPECT_EQ(g_song.settings.now, 360u);
  EXPECT_EQ(g_song.song_end, 360u);
  RunAll({'[', '[', '[', '['});  // beat starts back to 0, then nothing before measure 1
  EXPECT_EQ(EventTime(At(0, 0)), 0u);
  EXPECT_EQ(At(0, 0).data1, 60);
  RunAll({'-'});
  EXPECT_EQ(EventTime(At(0, 0)), 0u);
  RunAll({'+', '+'});
  EXPECT_EQ(EventTime(At(0, 0)), 2u);
  // Measure 1, beat 3 is 2 * 120 = 240 ticks. The other events stand at 120 and 240 and the moved
  // one goes before its equal, so it ends at index 1.
  RunAll({kKeyEnter, '1', ':', '3', kKeyEnter});
  EXPECT_EQ(EventTime(At(0, 1)), 240u);  // 1:3:0, before the event of that time
  EXPECT_EQ(At(0, 1).data1, 60);
  EXPECT_EQ(At(0, 2).data1, 64);
}

TEST_F(EventViewTest, TimeStepsByTicksAndBeatStartsWithinTheSong) {
  // 4/4 at 120 ticks a beat: a measure is 480 ticks.
  const struct {
    uint32_t time;
    int key;
    uint32_t want;
  } cases[] = {
      {130, '[', 120},  // inside a beat: its start
      {120, '[', 0},    // on a beat start: the beat before
      {480, '[', 360},  // beat 1: the last beat of the measure before
      {0, '[', 0},      // nothing before measure 1
      {130, ']', 240},  // the next beat start
      {360, ']', 480},
      {0, '-', 0},
      {5, '-', 4},
      {5, '+', 6},
  };
  ASSERT_TRUE(Open());
  for (const auto& c : cases) {
    FreeStream(g_song.tracks[0].events);
    Add(0, c.time, 0x90, 60, 100, 10);
    // Home puts the cursor on the case's own event before the key is tried, wherever the last case
    // left it.
    RunAll({kKeyHome});
    EventViewPosition().field = kTime;
    RunAll({c.key});
    EXPECT_EQ(EventTime(At(0, 0)), c.want) << c.time << " " << char(c.key);
    EXPECT_EQ(g_song.settings.now, c.want) << c.time << " " << char(c.key);
  }
}

TEST_F(EventViewTest, AnEditMarksTheWorkChangedRedrawsAndDropsAnUndoItWouldBreak) {
  Add(0, 0, 0x90, 60, 100, 10);
  RedrawRecorder redraws;
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  ASSERT_TRUE(CanUndo());
  ASSERT_TRUE(Open());
  // Drops the redraws asked for by opening, so that the bit checked below comes from the edit.
  redraws.clear();
  EventViewPosition().field = kData2;
  RunAll({'+'});
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(redraws.bits() & kRedrawView);
  EXPECT_FALSE(CanUndo());
}

// Insert, delete, put back -----------------------------------------------------

TEST_F(EventViewTest, DeleteThenPutBackMovesTheEventToNow) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 120, 0x90, 62, 100, 10);
  Add(0, 480, 0x90, 64, 100, 10);
  ASSERT_TRUE(Open());
  const int bells = VirtualBellCount();
  RunAll({'.'});  // nothing deleted yet
  EXPECT_EQ(VirtualBellCount() - bells, 1);
  RunAll({kKeyDelete});
  ASSERT_EQ(Count(0), 2u);
  EXPECT_EQ(Current(), std::make_pair(0, 0u));
  EXPECT_EQ(At(0, 0).data1, 62);
  // The events left are at 120 and 480, so one Down reaches the second of them.
  RunAll({kKeyDown});  // Now goes to 480
  RunAll({'.'});
  ASSERT_EQ(Count(0), 3u);
  EXPECT_EQ(At(0, 1).data1, 60);
  EXPECT_EQ(EventTime(At(0, 1)), 480u);  // before the event already at Now
  EXPECT_EQ(At(0, 2).data1, 64);
  EXPECT_EQ(Current(), std::make_pair(0, 1u));
  // Putting back inserts a copy and keeps the deleted event, so a second press adds another.
  RunAll({'.'});  // the buffer stays filled
  EXPECT_EQ(Count(0), 4u);
  RunAll({kKeyEnd, kKeyDelete});  // nothing on the end row
  EXPECT_EQ(Count(0), 4u);
}

TEST_F(EventViewTest, InsOnTheEndRowInsertsKey60Velocity64AtNow) {
  Add(0, 0, 0x91, 70, 100, 10);
  Add(0, 960, 0x91, 72, 100, 10);
  ASSERT_TRUE(Open());
  RunAll({kKeyEnd});
  g_song.settings.now = 240;  // moved by a command while the view waited
  RunAll({kKeyInsert});
  ASSERT_EQ(Count(0), 3u);
  const Event e = At(0, 1);
  EXPECT_EQ(EventTime(e), 240u);
  // The new note is on channel 1 although both existing events are on channel 2, so it is not
  // modelled on its neighbours.
  EXPECT_EQ(e.status, 0x90);
  EXPECT_EQ(e.data1, 60);
  EXPECT_EQ(e.data2, 64);
  EXPECT_EQ(EventDuration(e), 119u);  // a beat at 120 ticks, less one
  EXPECT_EQ(Current(), std::make_pair(0, 1u));
}

TEST_F(EventViewTest, AnInsertWithoutMemoryShowsTheErrorAndChangesNothing) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 10, 0x90, 62, 100, 10);
  ASSERT_TRUE(Open());
  // The rest of the heap goes to blocks nobody uses.
  std::vector<Handle> filler;
  // Takes the largest free block again and again until none is left. The break keeps the loop from
  // running for ever if an allocation fails while space is still reported.
  for (uint32_t bytes = HeapLargestFree(true); bytes > 0; bytes = HeapLargestFree(true)) {
    const Handle h = HeapAlloc(bytes);
    if (h == kNullHandle) break;
    filler.push_back(h);
  }
  g_song.changed = false;
  // Covers both ways of inserting: the copy of the current event and the new note on the end row.
  // Each must give its own error.
  RunAll({kKeyInsert, kKeyEnd, kKeyInsert});  // a copy, and the end row's note
  EXPECT_EQ(Count(0), 2u);
  EXPECT_FALSE(g_song.changed);
  ASSERT_EQ(errors_.errors().size(), 2u);
  for (const auto& error : errors_.errors()) {
    EXPECT_EQ(error.line1, "Not enough memory");
    EXPECT_EQ(error.line2, "Cannot insert a new event");
  }
  errors_.clear();
  // The heap is shared by the whole test program, so the blocks go back for the tests that follow.
  for (Handle h : filler) HeapFree(h);
}

TEST_F(EventViewTest, InsCopiesTheCurrentEventBeforeIt) {
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 0, 0xB0, 7, 90);
  ASSERT_TRUE(Open());
  RunAll({kKeyDown, kKeyInsert});
  ASSERT_EQ(Count(0), 3u);
  EXPECT_EQ(At(0, 1).status, 0xB0);
  EXPECT_EQ(At(0, 2).status, 0xB0);
  // The copy and the original look alike, so the index is what shows that the cursor stands on the
  // first of the two.
  EXPECT_EQ(Current(), std::make_pair(0, 1u));
}

TEST_F(EventViewTest, ATrackEmptiedBehindTheViewLeavesItOnAValidRow) {
  SelectTrack(1, true);
  Add(0, 0, 0x90, 60, 100, 10);
  Add(1, 10, 0x90, 62, 100, 10);
  Add(1, 20, 0x90, 64, 100, 10);
  ASSERT_TRUE(Open());
  RunAll({kKeyDown, kKeyDown});
  ASSERT_EQ(Current(), std::make_pair(1, 1u));
  // The cursor stands on track 1's second event, and this takes the event away without telling the
  // view. The song end and the view must both be brought up to date before the next keys, or they
  // would still go by the emptied track.
  FreeStream(g_song.tracks[1].events);  // a command from the menu
  ComputeSongEnd();
  EventViewRoutines().refresh();
  RunAll({kKeyUp, kKeyDown, kKeyDown});
  EXPECT_EQ(Current().first, -1);
  RunAll({kKeyUp});
  EXPECT_EQ(Current(), std::make_pair(0, 0u));
}

// Audition -------------------------------------------------------------------

class AuditionTest : public EventViewTest {
 protected:
  // The messages sent; a move of Now may also send the meter and tempo.
  static std::vector<std::string> Sent(const DriverRecorder& driver) {
    std::vector<std::string> sent;
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
    // Other calls the recorder noted are dropped.
    for (const std::string& call : driver.calls())
      if (call.rfind("send ", 0) == 0 || call.rfind("sysx ", 0) == 0) sent.push_back(call);
    return sent;
  }
};

TEST_F(AuditionTest, TabSendsTheNoteWithKeyAndVelocityPlusAndEndsItOnAnotherKey) {
  Track& t = g_song.tracks[0];
  t.port = 2;
  t.key_plus = 100;  // 60 + 100 = 160: the pitch class in the top octave
  // 100 - 120 = -20 is raised to 1 and not to 0, because a note-on with velocity 0 means the end
  // of the note in MIDI.
  t.vel_plus = -120;
  Add(0, 0, 0x93, 60, 100, 10);
  Add(0, 10, 0x93, 62, 100, 10);
  DriverRecorder driver;
  ASSERT_TRUE(Open());
  driver.clear();
  RunAll({'\t'});
  // 147 is 93h, the note's own status, as no channel is forced. 160 leaves 4 when divided by 12,
  // and 108 + 4 = 112. The second message repeats the first with velocity 0, sent when the end key
  // arrives.
  const std::vector<std::string> want = {"send 2 147 112 1", "send 2 147 112 0"};
  EXPECT_EQ(Sent(driver), want);
  EXPECT_EQ(Current(), std::make_pair(0, 0u));  // Tab does not step
}

TEST_F(AuditionTest, HeldSpaceWithOptionBPlaysTheEventsOneByOne) {
  SetEventViewSpaceAuditions(true);
  Track& t = g_song.tracks[0];
  // Counted from 0, so it replaces the low four bits of each status: 90h is sent as 94h (148) and
  // B0h as B4h (180).
  t.forced_channel = 4;
  t.key_plus = -70;  // below 0: the transposed pitch class
  Add(0, 0, 0x90, 60, 100, 10);
  Add(0, 10, 0xB0, 7, 90);
  Add(0, 20, 0x90, 64, 127, 10);
  DriverRecorder driver;
  ASSERT_TRUE(Open());
  driver.clear();
  // Three presses as auto-repeats; the last ends when the repeats stop.
  VirtualScriptKey(' ');
  VirtualScriptKey(' ');
  VirtualScriptKey(' ');
  // Two ticks beyond the release time, enough for the view to conclude that Space is no longer
  // held and to end the last note.
  VirtualScriptTicks(kAuditionReleaseTicks + 2);
  RunAll();
  // 60 - 70 and 64 - 70 fold to their pitch classes 2 and 6.
  const std::vector<std::string> want = {"send 0 148 2 100", "send 0 148 2 0", "send 0 180 7 90",
                                         "send 0 148 6 127", "send 0 148 6 0"};
  EXPECT_EQ(Sent(driver), want);
  EXPECT_EQ(Current().first, -1);
}

TEST_F(AuditionTest, WithoutOptionBSpaceLeavesTheView) {
  Add(0, 0, 0x90, 60, 100, 10);
  DriverRecorder driver;
  ASSERT_TRUE(Open());
  driver.clear();
  VirtualScriptKey(' ');
  // Calls the view directly, because Run would add an end key that this early exit leaves unread.
  EXPECT_EQ(EventViewRoutines().run(), ' ');
  EXPECT_TRUE(Sent(driver).empty());
  // The window is still open after Space has left the view, so it can be entered again.
  VirtualScriptKey(kEndKey);
  EXPECT_EQ(EventViewRoutines().run(), kEndKey);
}

TEST_F(AuditionTest, TheCasesThatCannotSoundBeep) {
  Add(0, 0, 0x90, 60, 100, 10);
  ASSERT_TRUE(Open());
  int bells = VirtualBellCount();
  RunAll({'\t'});  // no interface
  EXPECT_EQ(VirtualBellCount() - bells, 1);
  // Made only after the first check, which needs there to be no driver. From here on the end row
  // is the one reason left for a beep.
  DriverRecorder driver;
  bells = VirtualBellCount();
  RunAll({kKeyEnd, '\t'});  // the end row
  EXPECT_EQ(VirtualBellCount() - bells, 1);
  EXPECT_TRUE(Sent(driver).empty());
}

TEST_F(AuditionTest, ASysxEventSendsItsBankAndOtherKindsTheirMessage) {
  Add(0, 0, 0xF0, 9, 0);
  Add(0, 1, 0xC2, 5, 0);
  Add(0, 2, 0xE2, 0, 64);
  DriverRecorder driver;
  ASSERT_TRUE(Open());
  driver.clear();
  RunAll({'\t', kKeyDown, '\t', kKeyDown, '\t'});
  // A bank goes out by its number and not as a channel message. C2h is 194 and takes one data
  // byte, E2h is 226 and takes two. None of the three is a note, so no ending message follows.
  const std::vector<std::string> want = {"sysx 9", "send 0 194 5", "send 0 226 0 64"};
  EXPECT_EQ(Sent(driver), want);
}

// Following Now --------------------------------------------------------------

TEST_F(EventViewTest, WhilePlayingTheViewFollowsNowUnlessSwitchedOff) {
  for (uint32_t t = 0; t < 20; ++t) Add(0, t * 100, 0x90, 60, 100, 10);
  ASSERT_TRUE(Open());
  g_song.playing = true;
  g_song.settings.now = 300;
  VirtualScriptTicks(1);  // the idle work runs
  RunAll();
  EXPECT_EQ(Current(), std::make_pair(0, 3u));
  g_song.settings.now = 1500;  // far ahead: placed from scratch
  VirtualScriptTicks(1);
  RunAll();
  EXPECT_EQ(Current(), std::make_pair(0, 15u));
  // Ctrl-L is taken by the view even while the song plays, and turns following off. Now then moves
  // to 1700, where event 17 stands, but the cursor stays on 15.
  RunAll({kCtrlL});
  EXPECT_FALSE(EventViewFollowsNow());
  EXPECT_EQ(VirtualRowCp437(kWindowRow).substr(kWindowCol + 68, 8), "NoFollow");
  g_song.settings.now = 1700;
  VirtualScriptTicks(1);
  RunAll();
  EXPECT_EQ(Current(), std::make_pair(0, 15u));
  // Any other key leaves the view while the song plays.
  VirtualScriptKey('+');
  EXPECT_EQ(EventViewRoutines().run(), '+');
  // Turned on again because SetUp does not do it, and later tests would start with following off.
  RunAll({kCtrlL});
  EXPECT_TRUE(EventViewFollowsNow());
  g_song.playing = false;
}

TEST_F(EventViewTest, TheHelpTopicIsTheEventViewsWhileItRuns) {
  Add(0, 0, 0x90, 60, 100, 10);
  ASSERT_TRUE(Open());
  // Static so that the hooks below can use it without a capture.
  static std::string seen;
  // Claims that a key is waiting, so the view goes on to read one. The read hook then notes the
  // topic while the view is running and returns the end key to stop it.
  SetKeyAvailableHook([] { return true; });
  SetReadKeyHook([] {
    seen = CurrentHelpTopic() ? CurrentHelpTopic() : "";
    return kEndKey;
  });
  EXPECT_EQ(EventViewRoutines().run(), kEndKey);
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  EXPECT_EQ(seen, "EVENT VIEW");
  // The topic must be taken back when the view returns, not just set while it runs.
  EXPECT_EQ(CurrentHelpTopic(), nullptr);
}

// The mouse ------------------------------------------------------------------

TEST_F(EventViewTest, AClickSelectsRowAndFieldAndDraggingUpSteps) {
  for (uint32_t t = 0; t < 5; ++t) Add(0, t * 10, 0x90, 60, 100, 10);
  ASSERT_TRUE(Open());
  const int row = kFirstEventScreenRow + 3;
  VirtualScriptMouse(MouseAction::kPress, 1, row, kWindowCol + kFieldStart[kData2]);
  // Two rows up while the button is held raises the value clicked on by one for each row, from 100
  // to 102.
  VirtualScriptMouse(MouseAction::kMotion, 1, row - 2, kWindowCol + kFieldStart[kData2]);
  VirtualScriptMouse(MouseAction::kRelease, 1, row - 2, kWindowCol + kFieldStart[kData2]);
  RunAll();
  EXPECT_EQ(Current(), std::make_pair(0, 3u));
  EXPECT_EQ(EventViewPosition().field, kData2);
  EXPECT_EQ(At(0, 3).data2, 102);
  EXPECT_EQ(g_song.settings.now, 30u);
  // The scroll bar's down arrow is Down; a press outside leaves the view.
  VirtualScriptMouse(MouseAction::kPress, 1, kFirstEventScreenRow + kRows - 1, kWindowCol + 77);
  VirtualScriptMouse(MouseAction::kRelease, 1, kFirstEventScreenRow + kRows - 1, kWindowCol + 77);
  RunAll();
  EXPECT_EQ(Current(), std::make_pair(0, 4u));
  // The window starts at row 2, column 1, so the screen's corner lies outside it. The view returns
  // the mouse event's key to its caller instead of acting on the press.
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  EXPECT_EQ(EventViewRoutines().run(), kMouseEventKey);
}

}  // namespace
}  // namespace melo
