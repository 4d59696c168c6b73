/*
 * Exercises undo against the global song, comparing event ticks before and after. A test fills
 * tracks or the clipboard, calls PrepareUndo while the old events are still in place, rewrites the
 * track, and then has UndoCommand swap the saved streams back. Cuts take another path: the song
 * and clipboard are laid out as a finished cut leaves them, and NoteCut records what undo needs to
 * reverse it. The fixture gives each test its own heap and scripted answers to questions.
 */
#include "edit/undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/edit_script.h"
#include "support/error_capture.h"

namespace melo {
namespace {

using testing::EditScript;
using testing::ErrorCapture;

// Ticks of a track's events, in order.
std::vector<uint32_t> Times(const Stream& s) {
  std::vector<uint32_t> times;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) times.push_back(EventTime(e[i]));
  return times;
}

// The events differ only in their tick, so comparing ticks is enough to tell one stream from
// another. The assertion returns from this helper alone, so a caller carries on after a failed
// allocation.
void Fill(Stream& s, std::vector<uint32_t> times) {
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(times.size())), nullptr);
  Event* e = StreamEvents(s);
  for (size_t i = 0; i < times.size(); ++i) e[i] = MakeEvent(times[i], 0x90, 60, 100, 10);
}

// A whole track rewritten, as an edit command would.
void Rewrite(int track, std::vector<uint32_t> times) {
  // The old block is given up before the new one is made, so an undo can bring back the old ticks
  // only from a copy of its own.
  FreeStream(g_song.tracks[track].events);
  Fill(g_song.tracks[track].events, times);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The argument counts paragraphs of 16 bytes: 32,768 * 16 = 524,288.
    HeapSetDosMemory(1 << 15);  // 512 KiB
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    InitTrackTable();
    InitialiseUndo();
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    ASSERT_TRUE(ResetMeterMap(g_meter, false));
    ASSERT_TRUE(ResetTempoMap(g_tempo, false));
  }
  void TearDown() override {
    // Everything that lives in this test's heap goes before the heap does.
    ClearUndo();
    ClearTrackTable();
    EmptyClipboard();
    FreeMeterMap(g_meter);
    FreeTempoMap(g_tempo);
    // An answer that was queued but never asked for fails the test here, as does a wait that was
    // begun and not ended.
    EXPECT_EQ(script_.unanswered(), 0u);
    EXPECT_EQ(script_.wait_depth(), 0);
  }
  ErrorCapture errors_;
  EditScript script_;
};

TEST_F(UndoTest, APreparedCommandSavesTheSelectedTracksAndTheUnselectedCurrentTrack) {
  Fill(g_song.tracks[2].events, {0, 10});
  Fill(g_song.tracks[5].events, {20});
  SelectTrack(2, true);
  SelectTrack(5, true);
  g_song.current_track = 9;  // empty and unselected, still saved

  EXPECT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);

  std::vector<int> saved;
  for (int t = 0; t < kTrackCount; ++t)
    if (UndoSavedTrack(t)) saved.push_back(t);
  EXPECT_EQ(saved, (std::vector<int>{2, 5, 9}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Quantize'");
  EXPECT_TRUE(CanUndo());
}

TEST_F(UndoTest, UndoSwapsTheSavedStreamsAndASecondUndoRedoesTheCommand) {
  Fill(g_song.tracks[0].events, {0, 5, 13});
  g_song.current_track = 0;
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  Rewrite(0, {0, 4, 12});

  // Cleared after the rewrite, so the flag seen next can only come from UndoCommand.
  g_song.changed = false;
  UndoCommand();
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(Times(g_song.tracks[0].events), (std::vector<uint32_t>{0, 5, 13}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo");
  EXPECT_EQ(CurrentUndoState(), UndoState::kUndone);

  // The first undo left the rewritten stream in the saved place, so a second swap brings 0, 4, 12
  // back.
  UndoCommand();
  EXPECT_EQ(Times(g_song.tracks[0].events), (std::vector<uint32_t>{0, 4, 12}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Quantize'");
  // The song end is the start tick of the last event, 12, and leaves out that note's duration of
  // 10.
  EXPECT_EQ(g_song.song_end, 12u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UndoTest, NothingToUndoAfterStartAndAfterAClearSuchAsCopys) {
  UndoCommand();
  Fill(g_song.tracks[0].events, {7});
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Transpose"), UndoPrepared::kPrepared);
  ClearUndo();
  UndoCommand();

  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Nothing to Undo!", "Nothing to Undo!"}));
  EXPECT_EQ(Times(g_song.tracks[0].events), (std::vector<uint32_t>{7}));
  EXPECT_FALSE(CanUndo());
  EXPECT_STREQ(UndoMenuLabel(), "Undo");
}

TEST_F(UndoTest, UndoOfACutThatRemovedTimeReopensTheGapAndPutsTheMaterialBack) {
  // Before the cut: 0, 100, 150, 300 on track 1; the cut took 100..199 and
  // closed the gap, so 300 moved to 200 and the clipboard holds 0 and 50.
  Fill(g_song.tracks[1].events, {0, 200});
  Fill(g_song.clipboard[1], {0, 50});
  SelectTrack(1, true);
  NoteCut(100, true, 100);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Cut'");
  EXPECT_TRUE(UndoSavedTrack(1));

  // Undo moves 200 up by the removed 100 ticks to 300, then adds 100 to the clipboard's 0 and 50,
  // which gives 100 and 150.
  UndoCommand();

  EXPECT_EQ(Times(g_song.tracks[1].events), (std::vector<uint32_t>{0, 100, 150, 300}));
  // The events went back into the track, so the clipboard is empty and there is no second undo to
  // redo the cut.
  EXPECT_EQ(g_song.clipboard[1].count, 0);
  EXPECT_FALSE(CanUndo());
}

TEST_F(UndoTest, UndoOfACutThatKeptTheTimeOnlyMergesTheClipboardBack) {
  Fill(g_song.tracks[3].events, {0, 300});
  Fill(g_song.clipboard[3], {0, 50});
  g_song.current_track = 3;
  NoteCut(100, false, 100);

  UndoCommand();

  EXPECT_EQ(Times(g_song.tracks[3].events), (std::vector<uint32_t>{0, 100, 150, 300}));
}

TEST_F(UndoTest, PasteUndoSavesTheTracksWhoseClipboardHasEvents) {
  Fill(g_song.clipboard[4], {0});
  Fill(g_song.clipboard[7], {0});
  // Track 1 is current but has an empty clipboard, so it must not be among the saved tracks.
  g_song.current_track = 1;
  ASSERT_EQ(PrepareUndo(UndoTracks::kClipboardTracks, "Paste"), UndoPrepared::kPrepared);
  for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(UndoSavedTrack(t), t == 4 || t == 7) << t;
}

struct ShortMemoryCase {
  int answer;
  UndoPrepared expected;
};

TEST_F(UndoTest, WhenMemoryIsShortTheUserChoosesToRunWithoutUndoOrNotAtAll) {
  for (const ShortMemoryCase& c :
       {ShortMemoryCase{1, UndoPrepared::kWithoutUndo}, ShortMemoryCase{0, UndoPrepared::kDeclined}}) {
    InitTrackTable();
    // Fill the heap with one track so large that its copy cannot fit.
    uint32_t room = LargestEventRoom(true);
    // With room for 60,000 events the track takes 40,000 and leaves 20,000, half of what its copy
    // needs. The cap keeps the count within what one stream can hold.
    ASSERT_NE(AllocStream(g_song.tracks[0].events, room > 65535 ? 65535 : room * 2 / 3), nullptr);
    g_song.current_track = 0;
    script_.clear();
    script_.Answer({c.answer});

    EXPECT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), c.expected);
    EXPECT_EQ(script_.shown(),
              (std::vector<std::string>{"beep", "ask:Command cannot be \"Undone\" later -- do it anyway?"}));
    // Both answers leave nothing saved; the return value alone tells the caller whether to run the
    // command.
    EXPECT_FALSE(CanUndo());
    EXPECT_FALSE(UndoSavedTrack(0));
    EXPECT_STREQ(UndoMenuLabel(), "Undo");
    FreeStream(g_song.tracks[0].events);
  }
}

TEST_F(UndoTest, ATimeBaseChangeClearsUndo) {
  Fill(g_song.tracks[0].events, {0, 120});
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);
  // Picks whichever of the two time bases is not in force, so that the call is a real change.
  ASSERT_TRUE(SetTimeBase(TimeBase() == 120 ? 96 : 120, true));
  EXPECT_FALSE(CanUndo());
}

}  // namespace
}  // namespace melo
