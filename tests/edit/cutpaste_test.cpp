/*
 * Runs cut, copy, paste and undo on small hand-made tracks and compares the event times left in
 * the tracks and the clipboard. Helpers write notes straight into the streams of g_song and read
 * them back as lists, while a script object answers the questions a command asks and an error
 * capture collects its messages. The commands share the song, the clipboard, the undo state and
 * the heap, so the fixture sets these up for each test and tears them down in order. Low-memory
 * tests fill their tracks first and then use up the heap, because the space left decides which
 * path a command takes.
 */
#include "edit/cutpaste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/trackcmds.h"
#include "edit/undo.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "support/edit_script.h"
#include "support/error_capture.h"
#include "support/fixtures.h"

namespace melo {
namespace {

using testing::EditScript;
using testing::ErrorCapture;

using Times = std::vector<uint32_t>;

// Writes directly to the stream, past undo and the changed flag. Times must be given in ascending
// order, as the commands expect sorted streams. The old block is freed first, and an empty list
// leaves the stream without a new one. A failing ASSERT leaves just this helper, and the test
// itself runs on.
void Fill(Stream& s, const Times& times, uint16_t duration = 10) {
  FreeStream(s);
  if (times.empty()) return;
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(times.size())), nullptr);
  Event* e = StreamEvents(s);
  for (size_t i = 0; i < times.size(); ++i) e[i] = MakeEvent(times[i], 0x90, 60, 100, duration);
}
void FillTrack(int track, const Times& times, uint16_t duration = 10) { Fill(g_song.tracks[track].events, times, duration); }

Times TimesOf(const Stream& s) {
  Times times;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) times.push_back(EventTime(e[i]));
  return times;
}
Times TrackTimes(int track) { return TimesOf(g_song.tracks[track].events); }
Times ClipTimes(int track) { return TimesOf(g_song.clipboard[track]); }
// Reads data 1 whatever the event is: the key of a note, the number of a controller, the low byte
// of a wheel.
std::vector<int> Keys(const Stream& s) {
  std::vector<int> keys;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) keys.push_back(e[i].data1);
  return keys;
}
uint16_t DurationAt(const Stream& s, uint32_t i) { return EventDuration(StreamEvents(s)[i]); }

uint32_t ClipboardEvents() {
  uint32_t n = 0;
  for (const Stream& s : g_song.clipboard) n += s.count;
  return n;
}

// Takes all but about `bytes` of the heap's free memory.
void LeaveFree(uint32_t bytes) {
  // The check keeps the unsigned subtraction below from wrapping. The new block's handle is not
  // kept, so its memory stays taken until the heap goes. Smaller free blocks elsewhere remain
  // available, which is why the amount left is approximate.
  const uint32_t largest = HeapLargestFree(true);
  ASSERT_GT(largest, bytes + kParagraphBytes);
  ASSERT_NE(HeapAlloc(largest - bytes - kParagraphBytes), kNullHandle);
}

class CutPasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size counts paragraphs of 16 bytes: 32,768 x 16 = 524,288.
    ASSERT_TRUE(testing::StartEmptySong(1 << 15));  // 512 KiB
    EmptyClipboard();
    InitialiseUndo();
    g_song.current_track = 0;
    // Cleared so that a test can tell whether the command set it.
    g_song.changed = false;
  }
  void TearDown() override {
    // An answer left over means an expected question was never asked. A wait depth other than 0
    // means a wait display was opened without being closed.
    EXPECT_EQ(script_.unanswered(), 0u);
    EXPECT_EQ(script_.wait_depth(), 0);
    // Everything that lives in this test's heap goes before the heap does.
    ClearUndo();
    EmptyClipboard();
    ClearTrackTable();
  }
  ErrorCapture errors_;
  EditScript script_;
};

// Cut --------------------------------------------------------------------------

TEST_F(CutPasteTest, CutTakesFromThruInclusiveFromEveryChosenTrackWithTimesFromFrom) {
  FillTrack(1, {50, 100, 150, 200, 201});
  FillTrack(2, {100, 300});
  FillTrack(3, {150});  // neither selected nor current
  SelectTrack(1, true);
  g_song.current_track = 2;

  CutRange(100, 200, CutHole::kLeave, EdgeKind::kJagged, nullptr);

  // Both ends belong to the range: 100, 150 and 200 go, 201 stays. The clipboard stores times less
  // From, so they become 0, 50 and 100.
  EXPECT_EQ(TrackTimes(1), (Times{50, 201}));
  EXPECT_EQ(ClipTimes(1), (Times{0, 50, 100}));
  EXPECT_EQ(TrackTimes(2), (Times{300}));
  EXPECT_EQ(ClipTimes(2), (Times{0}));
  EXPECT_EQ(TrackTimes(3), (Times{150}));
  EXPECT_EQ(g_song.clipboard[3].count, 0);
  EXPECT_TRUE(g_song.changed);
  // The end is computed again over the whole song: track 1 now ends at 201, track 2 at 300.
  EXPECT_EQ(g_song.song_end, 300u);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Cut'");
  EXPECT_EQ(script_.shown(), (std::vector<std::string>{"wait+", "wait-"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CutPasteTest, DeleteHoleMovesTheLaterEventsBackAlsoOnATrackWithNothingInRange) {
  FillTrack(0, {0, 100, 250, 400});
  FillTrack(1, {50, 300, 500});  // nothing in 100..299
  SelectTrack(1, true);

  CutRange(100, 299, CutHole::kDelete, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(TrackTimes(0), (Times{0, 201}));
  EXPECT_EQ(ClipTimes(0), (Times{0, 150}));
  // The time removed is Thru - From = 199, not the 200 ticks the inclusive range covers, so 300
  // moves to 101 and 400 on track 0 to 201.
  EXPECT_EQ(TrackTimes(1), (Times{50, 300 - 199, 500 - 199}));

  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{0, 100, 250, 400}));
  EXPECT_EQ(TrackTimes(1), (Times{50, 300, 500}));
  // Undoing a cut empties the clipboard and leaves nothing to undo, so unlike a paste it cannot be
  // toggled.
  EXPECT_EQ(ClipboardEvents(), 0u);
  EXPECT_FALSE(CanUndo());
}

TEST_F(CutPasteTest, ASharpEdgeCutsANoteAtThruAndAJaggedOneKeepsItsLength) {
  for (EdgeKind edge : {EdgeKind::kSharp, EdgeKind::kJagged}) {
    FillTrack(0, {90, 190, 300}, 100);  // 90 starts before From
    CutRange(100, 200, CutHole::kLeave, edge, nullptr);
    ASSERT_EQ(ClipTimes(0), (Times{90}));
    // The note at 190 would last until 290. Sharp ends it at Thru, 200 - 190 = 10, while jagged
    // keeps 100.
    EXPECT_EQ(DurationAt(g_song.clipboard[0], 0), edge == EdgeKind::kSharp ? 10 : 100);
    EXPECT_EQ(DurationAt(g_song.tracks[0].events, 0), 100) << "a note before From is not shortened";

    // Copy cuts the same way and leaves the track alone.
    FillTrack(0, {90, 190, 300}, 100);
    CopyRange(100, 200, edge, nullptr);
    ASSERT_EQ(ClipTimes(0), (Times{90}));
    EXPECT_EQ(DurationAt(g_song.clipboard[0], 0), edge == EdgeKind::kSharp ? 10 : 100);
    // Index 1 is the note at 190. Copy shortens the clipboard's note, never the one on the track.
    EXPECT_EQ(DurationAt(g_song.tracks[0].events, 1), 100);
  }
}

TEST_F(CutPasteTest, CuttingAWholeTrackMovesItsBlockToTheClipboard) {
  FillTrack(4, {100, 150, 200}, 100);
  g_song.current_track = 4;
  // Noted before the cut, to show that the same block ends up in the clipboard. The track must
  // then hold the null handle, or two streams would own one block.
  const Handle block = g_song.tracks[4].events.handle;

  CutRange(100, 200, CutHole::kLeave, EdgeKind::kSharp, nullptr);

  EXPECT_EQ(g_song.tracks[4].events.count, 0);
  EXPECT_EQ(g_song.tracks[4].events.handle, kNullHandle);
  EXPECT_EQ(g_song.clipboard[4].handle, block);
  EXPECT_EQ(ClipTimes(4), (Times{0, 50, 100}));
  // Sharp also when the block moves whole: the same result as any cut.
  EXPECT_EQ(DurationAt(g_song.clipboard[4], 0), 100);
  // The note from 150 would end at 250 and is cut at 200, leaving 50. The one at 200 starts on the
  // edge and drops to 0, while the one at 100 ends exactly there and keeps its 100.
  EXPECT_EQ(DurationAt(g_song.clipboard[4], 1), 50);
  EXPECT_EQ(DurationAt(g_song.clipboard[4], 2), 0);
}

TEST_F(CutPasteTest, WithTheFilterOnlyThePassingEventsAreCutAndUndoPutsThemBack) {
  Stream& s = g_song.tracks[0].events;
  ASSERT_NE(AllocStream(s, 4), nullptr);
  StreamEvents(s)[0] = MakeEvent(0, 0x90, 60, 100, 10);
  StreamEvents(s)[1] = MakeEvent(10, 0xB0, 7, 100);
  StreamEvents(s)[2] = MakeEvent(20, 0x90, 62, 100, 10);
  StreamEvents(s)[3] = MakeEvent(30, 0xE0, 0, 64);
  EventFilter notes;
  ResetEventFilter(notes);
  notes.kinds = kFilterNotes;

  CutRange(0, 100, CutHole::kUseFilter, EdgeKind::kJagged, &notes);
  EXPECT_EQ(Keys(g_song.clipboard[0]), (std::vector<int>{60, 62}));
  // The events the filter refuses stay at 10 and 30, as taking notes out by filter closes no gap.
  EXPECT_EQ(TrackTimes(0), (Times{10, 30}));

  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{0, 10, 20, 30}));
  // The wheel and the controller show up as 0 and 7, so this also checks that the notes return to
  // their places between them.
  EXPECT_EQ(Keys(s), (std::vector<int>{60, 7, 62, 0}));
}

TEST_F(CutPasteTest, ACutFreesTheSavedStreamsOfAnEarlierCommandSoUndoTouchesOnlyItsOwnTracks) {
  FillTrack(2, {0, 500});
  FillTrack(5, {100, 500});
  SelectTrack(2, true);
  // This saves track 2, selected here, for an earlier command. The selection then moves away, so
  // the cut works on track 5 alone.
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  SelectTrack(2, false);
  g_song.current_track = 5;

  CutRange(100, 199, CutHole::kDelete, EdgeKind::kJagged, nullptr);
  // A saved copy of track 2 that outlived the cut would be brought back by the next undo, although
  // the cut never touched that track.
  EXPECT_FALSE(UndoSavedTrack(2));
  UndoCommand();

  EXPECT_EQ(TrackTimes(2), (Times{0, 500}));
  EXPECT_EQ(TrackTimes(5), (Times{100, 500}));
}

TEST_F(CutPasteTest, ARangeGivenBackwardsCutsNothingAndRemovesNoTime) {
  FillTrack(0, {100, 200, 300});
  // From is greater than Thru, so Thru - From would wrap around in unsigned arithmetic. Nothing
  // may be taken and the event at 300 must not move.
  CutRange(250, 150, CutHole::kDelete, EdgeKind::kJagged, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{100, 200, 300}));
  EXPECT_EQ(ClipboardEvents(), 0u);
}

// Copy -------------------------------------------------------------------------

TEST_F(CutPasteTest, CopyFillsTheClipboardLeavesTheTracksAndClearsUndo) {
  FillTrack(0, {0, 100, 200});
  FillTrack(1, {100});
  SelectTrack(1, true);
  Fill(g_song.clipboard[9], {5});  // an earlier clipboard goes
  // An undo is prepared beforehand so that the later checks prove the copy dropped it, rather than
  // that there never was one.
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);

  CopyRange(100, 200, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(TrackTimes(0), (Times{0, 100, 200}));
  EXPECT_EQ(ClipTimes(0), (Times{0, 100}));
  EXPECT_EQ(ClipTimes(1), (Times{0}));
  EXPECT_EQ(g_song.clipboard[9].count, 0);
  // The tracks are unchanged, so a copy does not mark the song for saving.
  EXPECT_FALSE(g_song.changed);
  EXPECT_FALSE(CanUndo());
  UndoCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Nothing to Undo!"}));
}

TEST_F(CutPasteTest, CopyWithAFilterTakesOnlyThePassingEvents) {
  Stream& s = g_song.tracks[0].events;
  ASSERT_NE(AllocStream(s, 3), nullptr);
  StreamEvents(s)[0] = MakeEvent(0, 0x90, 60, 100, 10);
  StreamEvents(s)[1] = MakeEvent(0, 0x91, 61, 100, 10);
  StreamEvents(s)[2] = MakeEvent(5, 0x90, 62, 100, 10);
  EventFilter first_channel;
  ResetEventFilter(first_channel);
  // Channel nibble 0 to 0: the note with status 0x91 stays out although it shares its tick with
  // the first.
  first_channel.ranges[kFilterChannel] = FilterRange{0, 0, 0};
  CopyRange(0, 10, EdgeKind::kJagged, &first_channel);
  EXPECT_EQ(Keys(g_song.clipboard[0]), (std::vector<int>{60, 62}));
}

// Paste ------------------------------------------------------------------------

TEST_F(CutPasteTest, PasteRepeatsTheClipboardEveryLengthWithoutAlignAndEveryMeasureWithIt) {
  struct Case {
    bool align;
    Times clip;
    Times pasted;
  };
  // The length L is the time of the last clipboard event; its duration does not count. Align
  // rounds the step between repetitions up to whole measures of 480 ticks: 100 gives 480, 0 gives
  // 480 and 500 gives 960. The first repetition still starts at 1000, which is not on a measure
  // line.
  const Case cases[] = {
      {false, {0, 100}, {1000, 1100, 1100, 1200}},           // L = 100
      {true, {0, 100}, {1000, 1100, 1480, 1580}},            // one measure of 4/4 apart
      {true, {0}, {1000, 1480}},                             // a clipboard at 0 repeats every measure
      {true, {0, 500}, {1000, 1500, 1960, 2460}},            // L in the second measure: two measures
  };
  for (const Case& c : cases) {
    InitTrackTable();
    EmptyClipboard();
    Fill(g_song.clipboard[3], c.clip);
    // With target -1 each clipboard stream goes to the track of its own number, here 3, whatever
    // is selected.
    PasteClipboard(1000, 2, c.align, PasteHole::kNone, -1);
    EXPECT_EQ(TrackTimes(3), c.pasted) << "align " << c.align << ", " << c.clip.size() << " events";
    EXPECT_EQ(ClipTimes(3), c.clip) << "the clipboard stays";
  }
}

TEST_F(CutPasteTest, ThreeRepetitionsLandAtTimePlusMultiplesOfTheLength) {
  Fill(g_song.clipboard[0], {0, 100});
  PasteClipboard(50, 3, false, PasteHole::kNone, -1);
  // The last event of one repetition meets the first of the next, so 150 and 250 appear twice and
  // both events are kept.
  EXPECT_EQ(TrackTimes(0), (Times{50, 150, 150, 250, 250, 350}));
}

TEST_F(CutPasteTest, PastedEventsComeBeforeExistingEventsAtTheSameTick) {
  Stream& s = g_song.tracks[0].events;
  ASSERT_NE(AllocStream(s, 1), nullptr);
  StreamEvents(s)[0] = MakeEvent(200, 0x90, 70, 100, 10);
  Stream& clip = g_song.clipboard[0];
  ASSERT_NE(AllocStream(clip, 1), nullptr);
  StreamEvents(clip)[0] = MakeEvent(0, 0x90, 40, 100, 10);
  PasteClipboard(200, 1, false, PasteHole::kNone, -1);
  // Both events lie at 200, so their times could not show the order; the keys do.
  EXPECT_EQ(Keys(s), (std::vector<int>{40, 70}));
}

TEST_F(CutPasteTest, TheHoleKindsMakeRoomOnTheChosenTracksOrOnEveryTrack) {
  for (PasteHole hole : {PasteHole::kChosenTracks, PasteHole::kAllTracks, PasteHole::kNone}) {
    InitTrackTable();
    EmptyClipboard();
    FillTrack(0, {0, 1000});
    FillTrack(1, {1000});
    FillTrack(2, {999, 1000});  // not chosen
    SelectTrack(1, true);
    Fill(g_song.clipboard[0], {0, 100});
    PasteClipboard(1000, 2, false, hole, -1);
    // Two repetitions of length 100 need 200 ticks. Events at or after the paste time move by that
    // much, so 1000 moves and 999 does not.
    const uint32_t room = hole == PasteHole::kNone ? 0 : 200;
    // Pasted at 1000, 1100 and 1100, 1200; the track's own 1000 moves by the room.
    EXPECT_EQ(TrackTimes(0), room ? (Times{0, 1000, 1100, 1100, 1200, 1200}) : (Times{0, 1000, 1000, 1100, 1100, 1200}))
        << int(hole);
    // Track 1 is selected but has no clipboard events. It still gets the room, to stay in step
    // with track 0.
    EXPECT_EQ(TrackTimes(1), (Times{1000 + room}));
    EXPECT_EQ(TrackTimes(2), (Times{999, hole == PasteHole::kAllTracks ? 1200u : 1000u}));
  }
}

TEST_F(CutPasteTest, UndoOfAPasteTakesItBackAndASecondUndoPastesAgain) {
  FillTrack(0, {0, 500});
  Fill(g_song.clipboard[0], {0});
  Fill(g_song.clipboard[6], {10});
  PasteClipboard(100, 1, false, PasteHole::kNone, -1);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Paste'");
  // Kept for the second undo, which must bring back exactly this state. Track 6 receives events
  // although it is neither selected nor current.
  const Times pasted0 = TrackTimes(0), pasted6 = TrackTimes(6);
  EXPECT_EQ(pasted0, (Times{0, 100, 500}));
  EXPECT_EQ(pasted6, (Times{110}));

  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{0, 500}));
  EXPECT_EQ(TrackTimes(6), (Times{}));
  UndoCommand();
  EXPECT_EQ(TrackTimes(0), pasted0);
  EXPECT_EQ(TrackTimes(6), pasted6);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Paste'");
}

TEST_F(CutPasteTest, PasteToOneTrackMergesEveryClipboardTrackIntoTheTarget) {
  FillTrack(2, {0});
  Fill(g_song.clipboard[0], {0});
  Fill(g_song.clipboard[1], {5});
  g_song.current_track = 2;
  PasteClipboard(100, 2, false, PasteHole::kNone, 2);
  // The step is the latest time over the whole clipboard, 5, not the length of each stream. Stream
  // 0 lands at 100 and 105, stream 1 at 105 and 110, and the target's own event at 0 stays.
  EXPECT_EQ(TrackTimes(2), (Times{0, 100, 105, 105, 110}));
  EXPECT_EQ(g_song.tracks[0].events.count, 0);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Paste to One track'");
  UndoCommand();
  EXPECT_EQ(TrackTimes(2), (Times{0}));
  UndoCommand();
  EXPECT_EQ(TrackTimes(2), (Times{0, 100, 105, 105, 110}));
}

TEST_F(CutPasteTest, CutThenPasteElsewhereThenUndoRestoresTheTrackBeforeThePaste) {
  FillTrack(0, {0, 100, 200});
  CutRange(100, 100, CutHole::kLeave, EdgeKind::kJagged, nullptr);
  PasteClipboard(300, 1, false, PasteHole::kNone, -1);
  EXPECT_EQ(TrackTimes(0), (Times{0, 200, 300}));
  UndoCommand();
  // Undo reaches back one command: the paste is taken back, while the earlier cut stands and its
  // event remains in the clipboard.
  EXPECT_EQ(TrackTimes(0), (Times{0, 200}));
  EXPECT_EQ(ClipTimes(0), (Times{0}));
}

// Undo never throws away later work -----------------------------------------------

TEST_F(CutPasteTest, WipingAPastedTrackLeavesNothingToUndoAndKeepsEveryChange) {
  Fill(g_song.clipboard[3], {0});
  Fill(g_song.clipboard[6], {0});
  PasteClipboard(100, 1, false, PasteHole::kNone, -1);
  ASSERT_TRUE(CanUndo());
  g_song.current_track = 3;
  // Wiping track 3 changes a track the paste's undo would restore. Undoing afterwards would
  // overwrite that later change, so the undo is dropped for track 6 too.
  WipeChosenTracks();

  UndoCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Nothing to Undo!"}));
  EXPECT_EQ(TrackTimes(3), (Times{}));
  EXPECT_EQ(TrackTimes(6), (Times{100}));
}

TEST_F(CutPasteTest, AChangeToATrackUndoDoesNotRestoreKeepsTheUndo) {
  Fill(g_song.clipboard[3], {0});
  FillTrack(9, {5});
  PasteClipboard(100, 1, false, PasteHole::kNone, -1);
  g_song.current_track = 9;
  WipeChosenTracks();
  // Track 9 got nothing from the paste, so restoring the pasted track cannot harm the wipe. The
  // undo stays, and track 9 is still empty after it.
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Paste'");

  UndoCommand();
  EXPECT_EQ(TrackTimes(3), (Times{}));
  EXPECT_EQ(TrackTimes(9), (Times{}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CutPasteTest, WhileACutCanBeUndoneAChangeToAnyTrackClearsIt) {
  FillTrack(0, {0, 100});
  FillTrack(9, {5});
  CutRange(0, 50, CutHole::kDelete, EdgeKind::kJagged, nullptr);
  g_song.current_track = 9;
  // Track 9 took no part in the cut, yet changing it ends the undo. This rule is stricter than the
  // one for a paste.
  KillChosenTracks();
  UndoCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Nothing to Undo!"}));
  // The event at 100 moved back by Thru - From = 50, and the refused undo leaves it there.
  EXPECT_EQ(TrackTimes(0), (Times{50}));

  // A clipboard refilled by Merge no longer holds the cut either.
  FillTrack(1, {0, 100});
  g_song.current_track = 1;
  errors_.clear();
  CutRange(0, 50, CutHole::kLeave, EdgeKind::kJagged, nullptr);
  // Code that refills the clipboard has to make this call. Undoing a cut takes its events from the
  // clipboard and would otherwise put foreign ones into the track.
  NoteClipboardReplaced();
  UndoCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Nothing to Undo!"}));
}

// Low memory ---------------------------------------------------------------------

// Track t holds n notes one tick apart from tick 0.
void FillCount(int track, uint32_t n) {
  // Event i sits at tick i, so a range from a to b takes b - a + 1 events and a shifted track
  // shows at once. Keys cycle through 0 to 99 to stay valid data bytes.
  Stream& s = g_song.tracks[track].events;
  ASSERT_NE(AllocStream(s, n), nullptr);
  Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < n; ++i) e[i] = MakeEvent(i, 0x90, static_cast<uint8_t>(i % 100), 100, 1);
}

TEST_F(CutPasteTest, ShortOfMemoryTheCutAsksOnceAndGoesOnEventByEventWithItsProgressLine) {
  FillCount(0, 1000);
  FillCount(1, 1000);
  SelectTrack(1, true);
  // Room for the half of a track the clipboard takes, not for a second copy.
  LeaveFree(6000);
  // One answer serves both tracks: the question comes once per command, and a second one would
  // find no answer waiting.
  script_.Answer({1});

  // The range 100..349 takes 250 events of each track, 2,000 bytes at 8 bytes an event, out of
  // 8,000 per track.
  CutRange(100, 349, CutHole::kLeave, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(script_.questions(), (std::vector<std::string>{"Low memory: Must use SLOW method. Go ahead?"}));
  EXPECT_EQ(g_song.clipboard[0].count, 250);
  EXPECT_EQ(g_song.clipboard[1].count, 250);
  EXPECT_EQ(g_song.tracks[0].events.count, 750);
  EXPECT_EQ(ClipTimes(0).front(), 0u);
  EXPECT_EQ(ClipTimes(0).back(), 249u);
  const std::vector<std::string> lines = script_.lines();
  ASSERT_GE(lines.size(), 4u);
  // The count is shown at the start and then at full hundreds, and an empty text clears the line.
  // Later lines may follow for the second track, hence the test for at least four.
  EXPECT_EQ(lines[0], "SLOW METHOD: 250 left to do....");
  EXPECT_EQ(lines[1], "SLOW METHOD: 200 left to do....");
  EXPECT_EQ(lines[2], "SLOW METHOD: 100 left to do....");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(errors_.empty());

  UndoCommand();
  EXPECT_EQ(g_song.tracks[0].events.count, 1000);
  EXPECT_EQ(g_song.tracks[1].events.count, 1000);
  EXPECT_EQ(TrackTimes(0)[100], 100u);
}

TEST_F(CutPasteTest, AnsweringNoToTheSlowMethodKeepsTheTracksAlreadyCut) {
  FillTrack(0, {10});
  FillCount(1, 1000);
  FillCount(2, 1000);
  SelectTrack(1, true);
  SelectTrack(2, true);
  LeaveFree(4000);
  // Answer 0 is No. Track 0, with its single event, is cut before the question comes up, and that
  // cut stands.
  script_.Answer({0});

  CutRange(0, 499, CutHole::kDelete, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(script_.shown()[1], "beep");
  EXPECT_EQ(TrackTimes(0), (Times{}));
  EXPECT_EQ(ClipTimes(0), (Times{10}));
  EXPECT_EQ(g_song.tracks[1].events.count, 1000);
  EXPECT_EQ(g_song.tracks[2].events.count, 1000);
  EXPECT_EQ(TrackTimes(2)[0], 0u) << "a track not reached keeps its times";
  // Undo re-opens the gap only where it was closed.
  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{10}));
  // Opening a gap on track 1, where none was closed, would push this event 499 ticks later.
  EXPECT_EQ(TrackTimes(1)[600], 600u);
}

// An append that fails (here: no handle left for the clipboard's block)
// must not cost the event it was taking.
TEST_F(CutPasteTest, WhenEvenTheSlowCutRunsOutNoEventIsLost) {
  FillCount(0, 300);
  // Small blocks are taken until an allocation fails, so even a tiny clipboard block cannot be
  // had. The failure here reports an error of its own, which is cleared before the command runs.
  while (HeapAlloc(16) != kNullHandle) {
  }
  errors_.clear();
  script_.Answer({1});

  CutRange(0, 99, CutHole::kLeave, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(script_.questions(), (std::vector<std::string>{"Low memory: Must use SLOW method. Go ahead?"}));
  // The heap reports its own shortage of handles on the way.
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.errors().back().kind, "INTERNAL ERROR");
  EXPECT_EQ(errors_.errors().back().module, "edit");
  // Each event must be in the track or in the clipboard, however far the cut got, so the two
  // counts add up to the original 300.
  EXPECT_EQ(g_song.tracks[0].events.count + ClipboardEvents(), 300u);
  EXPECT_EQ(TrackTimes(0).front(), 0u);
}

TEST_F(CutPasteTest, ACopyShortOfMemoryKeepsTheTracksCopiedSoFar) {
  FillCount(0, 100);
  FillCount(1, 3000);
  FillCount(2, 100);
  SelectTrack(1, true);
  SelectTrack(2, true);
  LeaveFree(8000);

  CopyRange(0, 5000, EdgeKind::kJagged, nullptr);

  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Not enough memory"}));
  EXPECT_EQ(errors_.errors()[0].line2, "Some or all tracks not copied");
  EXPECT_EQ(g_song.clipboard[0].count, 100);
  EXPECT_EQ(g_song.clipboard[1].count, 0);
  // Track 2 needs as little room as track 0 and would fit, but the copy stops at the first track
  // that does not: track 1 needs 3000 x 8 = 24,000 bytes.
  EXPECT_EQ(g_song.clipboard[2].count, 0);
  EXPECT_EQ(g_song.tracks[1].events.count, 3000);
}

TEST_F(CutPasteTest, APasteThatCannotBeUndoneAsksAndRunsWithoutUndoOnYes) {
  FillCount(0, 1000);
  Fill(g_song.clipboard[0], {0, 1, 2, 3});
  LeaveFree(kEventRoomReserveBytes + 8 * 1000 + 2000);  // the undo copy fits, the paste's room not
  // No comes first because it must leave the track as it was, so the same shortage serves the Yes
  // round. Yes adds 200 x 4 = 800 events to the 1000.
  for (int answer : {0, 1}) {
    script_.clear();
    script_.Answer({answer});
    PasteClipboard(5000, 200, false, PasteHole::kNone, -1);
    EXPECT_EQ(script_.questions(), (std::vector<std::string>{"Command cannot be \"Undone\" later - do it anyway?"}));
    EXPECT_FALSE(CanUndo());
    EXPECT_EQ(g_song.tracks[0].events.count, answer ? 1800 : 1000) << answer;
  }
}

TEST_F(CutPasteTest, APasteShortOfMemoryRetriesConsumingTheClipboardThenReportsIncomplete) {
  FillCount(0, 2000);
  FillCount(1, 10);
  // The clipboard's copy of the big track and the small one.
  ASSERT_TRUE(CloneStream(g_song.tracks[0].events, g_song.clipboard[0]));
  ASSERT_TRUE(CloneStream(g_song.tracks[1].events, g_song.clipboard[1]));
  // Freed before the heap is filled, so that LeaveFree measures the space these blocks give back.
  FreeStream(g_song.tracks[0].events);
  FillTrack(0, {});
  // Room for the small undo copy but not for the paste's events (answered
  // Yes), nor for a copy of the big clipboard stream: only the consuming
  // retry fits.
  LeaveFree(2000 * 8 - 1000);
  script_.Answer({1});

  // A single repetition needs each clipboard stream once, so the stream may be used up while it is
  // pasted. That is the retry that succeeds with 15,000 bytes free, where a copy would take
  // 16,000.
  PasteClipboard(0, 1, false, PasteHole::kNone, -1);

  EXPECT_EQ(g_song.tracks[0].events.count, 2000);
  EXPECT_EQ(ClipboardEvents(), 0u) << "the consuming retry empties the clipboard";
  EXPECT_TRUE(errors_.empty());

  // Two repetitions cannot come from a consumed clipboard.
  ASSERT_TRUE(CloneStream(g_song.tracks[1].events, g_song.clipboard[1]));
  FreeStream(g_song.tracks[1].events);
  FillTrack(1, {});
  FillCount(3, 100);
  ASSERT_TRUE(CloneStream(g_song.tracks[3].events, g_song.clipboard[3]));
  FreeStream(g_song.tracks[3].events);
  // Room for four events of 8 bytes, far less than the 100 events of stream 3 need.
  LeaveFree(32);
  script_.Answer({1});
  // The second repetition reads the clipboard again, so consuming it is no way out. The paste
  // stops and reports itself as incomplete.
  PasteClipboard(0, 2, false, PasteHole::kNone, -1);
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Not enough memory"}));
  EXPECT_EQ(errors_.errors()[0].line2, "Incomplete paste");
}

}  // namespace
}  // namespace melo
