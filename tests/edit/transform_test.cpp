/*
 * Checks the commands that change events over a From..Thru range (quantize, slide, velocity scale,
 * controller fill, transpose, length and retrograde) and the tempo fit. Where the arithmetic has a
 * function of its own, a table of cases tests it directly; the range tests fill tracks, run the
 * command and read back times, keys, values or durations in stream order, often with the undo
 * label. They work on the global song, so the fixture resets song, clipboard, undo and key
 * signature around each test. Commands that ask a question need their answer queued in script_
 * before the call.
 */
#include "edit/transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/undo.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/edit_script.h"
#include "support/error_capture.h"
#include "support/fixtures.h"

namespace melo {
namespace {

using testing::EditScript;
using testing::ErrorCapture;

using Times = std::vector<uint32_t>;
using Values = std::vector<int>;

void Fill(int track, const std::vector<Event>& events) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  // An empty list leaves the track without events, and no stream is allocated for it.
  if (events.empty()) return;
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(events.size())), nullptr);
  for (size_t i = 0; i < events.size(); ++i) StreamEvents(s)[i] = events[i];
}
// The notes share one key and velocity, so a test that uses them can tell them apart by time and
// duration only.
void FillNotes(int track, const Times& times, uint16_t duration = 10) {
  std::vector<Event> events;
  for (uint32_t t : times) events.push_back(MakeEvent(t, 0x90, 60, 100, duration));
  Fill(track, events);
}
const Event& At(int track, uint32_t i) { return StreamEvents(g_song.tracks[track].events)[i]; }
// Reads the times in stream order, so comparing with an expected list checks the sorting as well
// as the values.
Times TrackTimes(int track) {
  Times times;
  for (uint32_t i = 0; i < g_song.tracks[track].events.count; ++i) times.push_back(EventTime(At(track, i)));
  return times;
}
Values Keys(int track) {
  Values v;
  for (uint32_t i = 0; i < g_song.tracks[track].events.count; ++i) v.push_back(At(track, i).data1);
  return v;
}
// data2 is the velocity of a note but the value of a controller, so events of other kinds appear
// in the same list and show whether they were left alone.
Values Data2(int track) {
  Values v;
  for (uint32_t i = 0; i < g_song.tracks[track].events.count; ++i) v.push_back(At(track, i).data2);
  return v;
}
// An error box as "line 1 / line 2".
std::string Box(const testing::ReportedError& e) { return e.line1 + " / " + e.line2; }
Values Durations(int track) {
  Values v;
  for (uint32_t i = 0; i < g_song.tracks[track].events.count; ++i) v.push_back(EventDuration(At(track, i)));
  return v;
}

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong(1 << 15));
    EmptyClipboard();
    InitialiseUndo();
    g_song.current_track = 0;
    g_song.changed = false;
    // Harmonic transposing reads the song's key, and one test below changes it to G.
    SetKeySignature(0);
  }
  void TearDown() override {
    // A queued answer that no question used up fails the test. Queuing one therefore also checks
    // that the command really asked.
    EXPECT_EQ(script_.unanswered(), 0u);
    EXPECT_EQ(script_.wait_depth(), 0);
    ClearUndo();
    EmptyClipboard();
    ClearTrackTable();
  }
  ErrorCapture errors_;
  EditScript script_;
};

// Quantize ---------------------------------------------------------------------

TEST(QuantizeMath, StartingTimesGoToTheNearerGridPointHalfwayUpAndStrengthMovesPartOfTheWay) {
  struct Case {
    uint32_t time, resolution;
    int strength;
    uint32_t want;
  };
  // With a strength below 100 the time moves that share of the way to the grid: 60 goes 50% of the
  // 60 ticks towards 120 and lands on 90, while 1% of the single tick from 119 is lost. At
  // resolution 15, 7 is below the half of 7.5 and 8 above it. The grid point above kMaxTick would
  // pass the largest time, so the result is held there.
  const Case cases[] = {
      {59, 120, 100, 0},   {60, 120, 100, 120}, {61, 120, 100, 120}, {120, 120, 100, 120},
      {100, 120, 50, 110}, {20, 120, 50, 10},   {60, 120, 50, 90},   {0, 120, 50, 0},
      {119, 120, 1, 119},  {7, 15, 100, 0},     {8, 15, 100, 15},    {kMaxTick, 480, 100, kMaxTick},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuantizeTime(c.time, c.resolution, c.strength), c.want)
        << c.time << " at " << c.resolution << " " << c.strength << "%";
}

TEST(QuantizeMath, DurationsAreAMultipleOfTheResolutionLessOneTiesGoingUp) {
  struct Case {
    uint16_t duration;
    uint32_t resolution;
    uint16_t want;
  };
  // The duration is rounded to the grid and one tick is taken off: 180 is a tie, goes up to 240
  // and gives 239. At least one grid step is used, so 0 and 30 give 119 rather than -1. For 65535
  // the result is 546 x 120 - 1 = 65519.
  const Case cases[] = {
      {100, 120, 119}, {120, 120, 119}, {179, 120, 119}, {180, 120, 239}, {30, 120, 119},
      {0, 120, 119},   {1, 1, 0},       {65535, 120, 65519},  // the grid point above would not fit
      {65535, 32767, 65533},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuantizeDuration(c.duration, c.resolution), c.want) << c.duration << " at " << c.resolution;
}

TEST(QuantizeMath, TheResolutionTableFollowsTheTimeBase) {
  const struct {
    int base;
    std::vector<uint32_t> want;
  } bases[] = {{120, {480, 240, 120, 80, 60, 40, 30, 20, 15, 10}},
               {960, {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80}},
               {48, {192, 96, 48, 32, 24, 16, 12, 8, 6, 4}}};
  for (const auto& b : bases) {
    // NoteValueTicks depends on the stored time base, so the base has to be set before the list is
    // computed. The same divisors then scale with it: the first gives 480 at base 120 and 3840 at
    // 960.
    ASSERT_TRUE(StoreTimeBase(b.base));
    std::vector<uint32_t> got;
    for (int d : kQuantizeDivisors) got.push_back(NoteValueTicks(d));
    EXPECT_EQ(got, b.want) << b.base;
  }
  // The time base is global and this test has no fixture to reset it, so it is put back for the
  // tests that follow.
  StoreTimeBase(kInitialTimebase);
}

TEST_F(TransformTest, QuantizeMovesNotesOnlyWithoutAFilterAndEveryPassingEventWithOne) {
  Fill(0, {MakeEvent(59, 0x90, 60, 100, 100), MakeEvent(61, 0x90, 62, 100, 180), MakeEvent(65, 0xB0, 7, 1),
           MakeEvent(300, 0x90, 64, 100, 10)});
  // The fields are the resolution, whether starting times are quantized, whether durations are,
  // and the strength in percent. Time 59 goes to 0 and 61 to 120, with durations 100 to 119 and
  // 180 to 239; the note at 300 lies after Thru.
  const QuantizeSettings s = {120, true, true, 100};
  QuantizeRange(0, 200, s, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{0, 65, 120, 300})) << "the controller stays, the notes are sorted around it";
  EXPECT_EQ(Durations(0), (Values{119, 0, 239, 10}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Quantize'");
  EXPECT_TRUE(g_song.changed);

  // A filter that passes controllers quantizes them too.
  EventFilter controls;
  ResetEventFilter(controls);
  controls.kinds = kFilterControls;
  QuantizeRange(0, 200, s, &controls);
  // The controller goes from 65 to 120 and stays ahead of the note already on that tick, because
  // it came first in the stream.
  EXPECT_EQ(TrackTimes(0), (Times{0, 120, 120, 300}));
  EXPECT_EQ(Durations(0), (Values{119, 0, 239, 10})) << "the controller moved to 120, the notes stayed";
}

TEST_F(TransformTest, QuantizeUndoAndRedoAndNeitherBoxDoesNothing) {
  FillNotes(0, {59, 130});
  // With both flags false there is no work, so neither an undo copy nor the changed flag may
  // appear.
  QuantizeRange(0, 1000, {120, false, false, 100}, nullptr);
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(g_song.changed);

  QuantizeRange(0, 1000, {120, true, false, 100}, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{0, 120}));
  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{59, 130}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo");
  // A second undo command redoes the edit: the first one swaps the old events in and leaves the
  // plain label, the second restores the quantized times and the label naming the command.
  UndoCommand();
  EXPECT_EQ(TrackTimes(0), (Times{0, 120}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Quantize'");
}

TEST_F(TransformTest, OnlyTheChosenTracksAndTheEventsFromFromThruThruChange) {
  FillNotes(0, {59, 159, 299});
  FillNotes(1, {59});   // selected
  FillNotes(2, {59});   // neither selected nor current
  SelectTrack(1, true);
  // From and Thru both belong to the range. On track 0, 159 goes to 120 and 299 to 240, while 59
  // is before From. The selected track 1 has nothing in this range and changes only in the next
  // call, where its event sits exactly on Thru.
  QuantizeRange(100, 299, {120, true, false, 100}, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{59, 120, 240}));
  QuantizeRange(0, 59, {120, true, false, 100}, nullptr);
  EXPECT_EQ(TrackTimes(1), (Times{0}));
  EXPECT_EQ(TrackTimes(2), (Times{59}));
  EXPECT_TRUE(UndoSavedTrack(1));
  EXPECT_FALSE(UndoSavedTrack(2));
}

// Slide ------------------------------------------------------------------------

TEST_F(TransformTest, SlideMovesByTicksOrMeasuresNeverBeforeTheStart) {
  struct Case {
    uint32_t from;
    int amount;
    SlideUnits units;
    int32_t want;
  };
  // A measure is 480 ticks here. Sliding by measures keeps the position within the measure, so 100
  // minus two measures stays at 100 instead of going to 0. Sliding by ticks may use up the whole
  // distance: 100 minus 300 stops at 0, a delta of -100.
  const Case cases[] = {
      {100, -2, SlideUnits::kMeasures, 0},       // held at measure 1
      {600, -1, SlideUnits::kMeasures, -480},    // 2:1:120 to 1:1:120
      {600, 2, SlideUnits::kMeasures, 960},
      {100, -300, SlideUnits::kTicks, -100},
      {100, 50, SlideUnits::kTicks, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(SlideDelta(c.from, c.amount, c.units), c.want) << c.from << " " << c.amount;

  FillNotes(0, {100, 200, 900});
  // From is 100, in the first measure, so the delta is 0 and nothing moves.
  SlideRange(100, 200, -2, SlideUnits::kMeasures, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{100, 200, 900}));
  SlideRange(100, 200, 1, SlideUnits::kMeasures, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{580, 680, 900})) << "sorted";
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Slide'");
  EXPECT_EQ(g_song.song_end, 900u);
  // The three events are at 580, 680 and 900 by now and all lie in the range, so the last one ends
  // at 1900 and the song end must follow it.
  SlideRange(500, 1000, 1000, SlideUnits::kTicks, nullptr);
  EXPECT_EQ(g_song.song_end, 1900u);
}

TEST_F(TransformTest, SlideMovesOnlyWhatTheFilterPasses) {
  Fill(0, {MakeEvent(100, 0x90, 60, 100, 10), MakeEvent(100, 0xB0, 7, 100)});
  EventFilter notes;
  ResetEventFilter(notes);
  notes.kinds = kFilterNotes;
  // The controller was second on tick 100. Once the note has moved to 130, the stream has to be
  // sorted again, which puts the controller first.
  SlideRange(0, 1000, 30, SlideUnits::kTicks, &notes);
  EXPECT_EQ(TrackTimes(0), (Times{100, 130}));
  EXPECT_EQ(At(0, 0).status, 0xB0);
}

// Velocity scale ---------------------------------------------------------------

TEST_F(TransformTest, VelocityScaleRampsNoteVelocitiesAndLeavesOtherKinds) {
  Fill(0, {MakeEvent(0, 0x90, 60, 1, 10), MakeEvent(50, 0xB0, 7, 1), MakeEvent(50, 0x90, 60, 1, 10),
           MakeEvent(100, 0x90, 60, 1, 10)});
  // The new velocity depends only on the time: at tick 50 it is 20 + (120 - 20) x 50 / 100 = 70.
  // The old velocity of 1 does not enter, which is why the calls below can run on the results of
  // this one.
  ScaleVelocities(0, 100, 20, 120, nullptr);
  EXPECT_EQ(Data2(0), (Values{20, 1, 70, 120}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Velocity scale'");
  ScaleVelocities(0, 100, 127, 0, nullptr);
  EXPECT_EQ(Data2(0), (Values{127, 1, 64, 0})) << "127 - 127 x 50 / 100 truncates toward zero";
  ScaleVelocities(0, 100, 9, 9, nullptr);
  EXPECT_EQ(Data2(0), (Values{9, 1, 9, 9}));
}

TEST_F(TransformTest, VelocityScaleOverASingleTickGivesTheMiddleValue) {
  FillNotes(0, {40, 40});
  // From equals Thru, so there is no length to divide by. The value is the middle of both ends, (0
  // + 127) / 2 = 63.
  ScaleVelocities(40, 40, 0, 127, nullptr);
  EXPECT_EQ(Data2(0), (Values{63, 63}));
}

// Controller fill --------------------------------------------------------------

TEST_F(TransformTest, ControllerFillOverSixtyThreeTicksPutsOneValueOnEachTickAndTheLastAtThru) {
  Fill(0, {MakeEvent(0, 0xB0, 7, 99), MakeEvent(10, 0xB0, 8, 99), MakeEvent(20, 0xB1, 7, 99),
           MakeEvent(30, 0xB0, 7, 99), MakeEvent(100, 0xB0, 7, 99)});
  // The 128 values are spread over 64 ticks, value v falling on tick v x 63 / 127, and where
  // several share a tick the first one is kept. Values 0 to 2 fall on tick 0, so tick 1 gets 3.
  // The old events of controller 7 on this channel at 0 and 30 are replaced by the ramp.
  FillControllers(0, 63, ControllerFill{7, 0, 0, 127});
  const Stream& s = g_song.tracks[0].events;
  std::vector<Event> filled, others;
  // The conditional expression picks one of the two vectors, and the event is appended to that
  // one.
  for (uint32_t i = 0; i < s.count; ++i) (At(0, i).status == 0xB0 && At(0, i).data1 == 7 ? filled : others).push_back(At(0, i));
  ASSERT_EQ(filled.size(), 65u) << "64 ticks of the ramp and the controller after Thru";
  for (uint32_t tick = 0; tick <= 63; ++tick) {
    const Event& e = filled[tick];
    EXPECT_EQ(EventTime(e), tick);
    // The first value whose time falls on this tick.
    uint32_t v = 0;
    while (uint64_t(v) * 63 / 127 < tick) ++v;
    // The end value must be reached on Thru whatever the spacing of the values before it.
    EXPECT_EQ(e.data2, tick == 63 ? 127 : v) << tick;
    EXPECT_EQ(EventDuration(e), 1);
  }
  EXPECT_EQ(EventTime(filled[64]), 100u);
  ASSERT_EQ(others.size(), 2u) << "another controller and another channel stay";
  EXPECT_EQ(others[0].data1, 8);
  EXPECT_EQ(others[1].status, 0xB1);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Controller fill'");
}

TEST_F(TransformTest, ControllerFillOfTheWheelAndOfOneValueGoesAfterTheEventsAlreadyThere) {
  Fill(0, {MakeEvent(10, 0x90, 60, 100, 10)});
  // Wheel values run from -8192 and are stored with 8192 added, so 8192 becomes 16384, one more
  // than 14 bits can hold. Start and end are equal, which gives a single event at From, and
  // channel 3 makes the status 0xE3.
  FillControllers(10, 20, ControllerFill{kFillWheel, 3, 8192, 8192});
  ASSERT_EQ(g_song.tracks[0].events.count, 2);
  EXPECT_EQ(At(0, 0).status, 0x90);
  EXPECT_EQ(At(0, 1).status, 0xE3);
  EXPECT_EQ(Join14(At(0, 1).data1, At(0, 1).data2), 16383) << "16384 is stored as the largest 14-bit value";

  // Three values over ten ticks fall on 10, 15 and 20. They replace the wheel event of the first
  // fill, so with the note there are four events, not five, and the last value is stored as -8190
  // + 8192 = 2.
  FillControllers(10, 20, ControllerFill{kFillWheel, 3, -8192, -8190});
  ASSERT_EQ(g_song.tracks[0].events.count, 4);
  EXPECT_EQ(TrackTimes(0), (Times{10, 10, 15, 20}));
  EXPECT_EQ(Join14(At(0, 3).data1, At(0, 3).data2), 2);
}

TEST_F(TransformTest, ALongWheelRampComputesItsTimesInSixtyFourBits) {
  // 16,384 values over 2^24 - 1 ticks: (Thru - From) x (v - start) passes 32 bits.
  FillControllers(0, kMaxTick, ControllerFill{kFillWheel, 0, -8192, 8191});
  // Neighbouring values are about 1,024 ticks apart, so none share a tick and all 16,384 must be
  // present with rising times. A product cut to 32 bits would make the times fall back somewhere
  // along the ramp.
  const Stream& s = g_song.tracks[0].events;
  ASSERT_EQ(s.count, 16384);
  for (uint32_t i = 1; i < s.count; ++i) ASSERT_LT(EventTime(At(0, i - 1)), EventTime(At(0, i))) << i;
  EXPECT_EQ(EventTime(At(0, 8192)), uint32_t(uint64_t(kMaxTick) * 8192 / 16383));
  EXPECT_EQ(EventTime(At(0, 16383)), kMaxTick);
}

TEST_F(TransformTest, ControllerValuesOutsideTheirRangeAreRefused) {
  EXPECT_FALSE(ControllerFillValuesValid({7, 0, -1, 10}));
  EXPECT_FALSE(ControllerFillValuesValid({7, 0, 0, 128}));
  EXPECT_TRUE(ControllerFillValuesValid({7, 0, 0, 127}));
  // The wheel accepts 8192 although it is stored as 16383, as the fill test above shows; an
  // ordinary controller must stay within 0..127.
  EXPECT_TRUE(ControllerFillValuesValid({kFillWheel, 0, -8192, 8192}));
  FillControllers(0, 10, ControllerFill{7, 0, 0, 200});
  EXPECT_EQ(g_song.tracks[0].events.count, 0);
}

TEST_F(TransformTest, AFillWithoutRoomSaysSoAndKeepsTheTrack) {
  FillNotes(0, {0, 5});
  // The heap's free memory, all but a little.
  const uint32_t largest = HeapLargestFree(true);
  ASSERT_GT(largest, 2 * kParagraphBytes);
  // Leaves about one paragraph in the largest free block, too little for an undo copy or for the
  // ramp.
  ASSERT_NE(HeapAlloc(largest - kParagraphBytes), kNullHandle);
  // The undo copy does not fit either, so the command first asks whether to go on without it.
  // Answering yes lets it reach the fill itself, whose failure is what this test is about.
  script_.Answer({1});  // run without undo
  FillControllers(0, 100, ControllerFill{7, 0, 0, 127});
  EXPECT_EQ(TrackTimes(0), (Times{0, 5}));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(Box(errors_.errors()[0]), "Not enough memory / Incomplete fill");
}

// Transpose --------------------------------------------------------------------

TEST(TransposeMath, PlainAndHarmonicStepsAndTheEdgesOfTheKeyboard) {
  struct Case {
    int key, amount;
    bool harmonic;
    int tonic, want;
  };
  // A result above 127 comes down an octave, 130 to 118, while a step that would pass below 0
  // leaves the key as it was, as for 5 and 1. Harmonic amounts count scale steps, so 60 + 1 is 62
  // in C but 64 + 1 is 65, and 7 steps make an octave. A key outside the scale moves too: 61 goes
  // to 63. Tonic 2 uses the D scale, where 66 goes to 67.
  const Case cases[] = {
      {5, -7, false, 0, 5},     {120, 10, false, 0, 118}, {60, 7, false, 0, 67},  {0, 127, false, 0, 127},
      {60, 1, true, 0, 62},     {64, 1, true, 0, 65},     {71, 1, true, 0, 72},   {61, 1, true, 0, 63},
      {60, -1, true, 0, 59},    {65, -1, true, 0, 64},    {60, 7, true, 0, 72},   {60, -7, true, 0, 48},
      {62, 1, true, 2, 64},     {66, 1, true, 2, 67},     {73, 1, true, 2, 74},   {62, 1, true, 12, 64},
      {1, -3, true, 0, 1},      {127, 2, true, 0, 119},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransposeKey(c.key, c.amount, c.harmonic, c.tonic), c.want)
        << c.key << (c.amount < 0 ? " " : " +") << c.amount << (c.harmonic ? " harmonic in " : " in ") << c.tonic;
}

TEST_F(TransformTest, TransposeChangesNoteKeysInTheSongsKeyOnly) {
  Fill(0, {MakeEvent(0, 0x90, 64, 100, 10), MakeEvent(0, 0xA0, 64, 10), MakeEvent(0, 0x90, 71, 100, 10)});
  SetKeySignature(7);  // G: F# is in the scale
  // One step up in G takes E (64) to F sharp (66), where C would give 65, and B (71) to C (72).
  // The 0xA0 event also carries a key, but it is not a note and keeps it.
  TransposeRange(0, 100, 1, true, nullptr);
  EXPECT_EQ(Keys(0), (Values{66, 64, 72}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Pitch transpose'");
  TransposeRange(0, 100, 0, false, nullptr);
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Pitch transpose'") << "an amount of 0 does nothing, not even undo";
  // Getting the first keys back shows that the call with amount 0 did not replace the saved copy.
  UndoCommand();
  EXPECT_EQ(Keys(0), (Values{64, 64, 71}));
}

// Change event times -----------------------------------------------------------

TEST_F(TransformTest, LengthRoundsHalvesUpFromFromAndScalesNoteDurations) {
  Fill(0, {MakeEvent(3, 0x90, 60, 100, 5), MakeEvent(9, 0xB0, 1, 1, 7)});
  // Times are scaled by their distance from From: 3 x 50% is 1.5 and becomes 2, 9 gives 4.5 and
  // becomes 5. The note's duration goes from 5 to 3 by the same rounding.
  ChangeEventTimes(0, 100, true, true, 50, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{2, 5}));
  EXPECT_EQ(Durations(0), (Values{3, 7})) << "only notes have durations";
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Length'");

  FillNotes(0, {100, 110, 200}, 40000);
  // 110 is 10 ticks after From and moves to 100 + 10 x 10 = 200, the tick of the event after Thru.
  // It stays ahead of that event, whose duration of 40000 is therefore still found at index 2.
  ChangeEventTimes(100, 110, true, true, 1000, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{100, 200, 200})) << "a stretch past a later event is sorted";
  EXPECT_EQ(Durations(0)[0], 65535) << "the longest duration, not its low 16 bits";
  EXPECT_EQ(Durations(0)[2], 40000);
}

TEST_F(TransformTest, LengthWithNeitherBoxChangesNothing) {
  FillNotes(0, {10});
  ChangeEventTimes(0, 100, false, false, 50, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{10}));
  EXPECT_FALSE(CanUndo());
}

// Retrograde -------------------------------------------------------------------

TEST_F(TransformTest, RetrogradeMirrorsTheRangeAndKeepsDurations) {
  Fill(0, {MakeEvent(0, 0x90, 1, 100, 5), MakeEvent(30, 0x90, 2, 100, 6), MakeEvent(100, 0x90, 3, 100, 7),
           MakeEvent(101, 0x90, 4, 100, 8)});
  // Each time t in the range becomes From + Thru - t, so 30 goes to 70 and the ends change places.
  // An event takes its key and duration with it, and the one at 101 lies outside.
  RetrogradeRange(0, 100, nullptr);
  EXPECT_EQ(TrackTimes(0), (Times{0, 70, 100, 101}));
  EXPECT_EQ(Keys(0), (Values{3, 2, 1, 4}));
  EXPECT_EQ(Durations(0), (Values{7, 6, 5, 8}));
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Retrograde'");
}

// Fit improvisation ------------------------------------------------------------

class FitTest : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    // The fit works its new tempos out from the tempo in force, so the tests fix it at 120. The
    // base SetUp has to run first, since it starts the empty song.
    ASSERT_TRUE(SetTempo(g_tempo, 0, 120, false));
  }
  static std::vector<std::pair<uint32_t, int>> Tempos() {
    std::vector<std::pair<uint32_t, int>> v;
    for (int i = 0; i < g_tempo.count; ++i) v.push_back({TempoEntries(g_tempo)[i].start_tick, TempoEntries(g_tempo)[i].tempo});
    // Entries come as start tick and tempo, in table order.
    return v;
  }
};

TEST_F(FitTest, AReferenceOfEvenBeatsGivesOneTempoAndMovesTheOtherTracksOntoTheBeats) {
  FillNotes(0, {0, 240, 480});
  Fill(1, {MakeEvent(360, 0x90, 60, 100, 60), MakeEvent(600, 0x90, 62, 100, 60)});
  script_.Answer({1});
  FitImprovisation();
  EXPECT_EQ(script_.questions(), (std::vector<std::string>{"Command cannot be \"Undone\" later - do it anyway?"}));
  // Each interval of 240 ticks becomes one beat of 120, so at the old tempo of 120 the new one is
  // 120 x 120 / 240 = 60. Both intervals give the same tempo, so one entry is enough.
  EXPECT_EQ(Tempos(), (std::vector<std::pair<uint32_t, int>>{{0, 60}}));
  // 360 is halfway through the second interval; 600 lies 120 after the
  // last reference event and stays 120 after the last beat, unscaled.
  EXPECT_EQ(TrackTimes(1), (Times{180, 360}));
  // The first note lies in an interval shrunk from 240 to 120 ticks, so its duration is halved as
  // well. The second lies after the last reference event, where nothing is scaled.
  EXPECT_EQ(Durations(1), (Values{30, 60}));
  EXPECT_EQ(TrackTimes(0), (Times{0, 240, 480})) << "the reference stays";
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FitTest, ChangingIntervalsGiveTempoChangesOnTheBeatsWithinTheirLimits) {
  FillNotes(0, {100, 220, 460, 580, 5000});
  Fill(1, {MakeEvent(50, 0x90, 60, 100, 10), MakeEvent(160, 0x90, 60, 100, 10), MakeEvent(580, 0x90, 60, 100, 10)});
  script_.Answer({1});
  FitImprovisation();
  // 120 x 120 / 120 = 120, / 240 = 60, / 120 = 120, / 4420 = 3 held at 8.
  EXPECT_EQ(Tempos(), (std::vector<std::pair<uint32_t, int>>{{0, 120}, {120, 60}, {240, 120}, {360, 8}}));
  // The event at 160 is halfway through the first interval and goes to 60; the one at 580 is on
  // the fourth reference event and goes to the fourth beat, at 360.
  EXPECT_EQ(TrackTimes(1), (Times{50, 60, 360})) << "an event before the reference keeps its time, sorted in";
}

TEST_F(FitTest, TheFailuresLeaveTheDefaultTempoOrNothingChanged) {
  FillNotes(0, {0});
  // A single event forms no interval, so there is nothing to take a tempo from, and the tempo set
  // in SetUp stays.
  FitImprovisation();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(Box(errors_.errors()[0]), "Reference track must have at least two events / ");
  EXPECT_EQ(Tempos(), (std::vector<std::pair<uint32_t, int>>{{0, 120}}));

  FillNotes(0, {0, 240});
  script_.Answer({0});
  FitImprovisation();
  EXPECT_EQ(Tempos(), (std::vector<std::pair<uint32_t, int>>{{0, 120}})) << "No leaves everything";

  // Two events on tick 240 make an interval of 0, which the tempo would have to be divided by. The
  // question is still asked here, and the tempo table ends at kInitialTempo while track 1 keeps
  // its time.
  FillNotes(0, {0, 240, 240});
  FillNotes(1, {300});
  script_.Answer({1});
  FitImprovisation();
  ASSERT_EQ(errors_.errors().size(), 2u);
  EXPECT_EQ(Box(errors_.errors()[1]), "Reference track has two events on same tick / ");
  EXPECT_EQ(Tempos(), (std::vector<std::pair<uint32_t, int>>{{0, kInitialTempo}}));
  EXPECT_EQ(TrackTimes(1), (Times{300}));

  // Two selected tracks: no command track, nothing asked.
  SelectTrack(1, true);
  // With two tracks selected neither is the one reference, so no answer is queued for this call.
  SelectTrack(2, true);
  FitImprovisation();
}

TEST_F(FitTest, AFittedTrackCannotBeUndoneToItsOldEvents) {
  FillNotes(0, {0, 240, 480});
  FillNotes(1, {360});
  SelectTrack(0, true);
  SelectTrack(1, true);
  // Saves both tracks for undo, so there is an older copy of track 1 that the fit has to make
  // unusable.
  TransposeRange(0, 1000, 2, false, nullptr);
  ASSERT_TRUE(CanUndo());
  // Two selected tracks would leave the fit without a reference, so the selection is cleared and
  // the current track 0 serves as one.
  SelectAllTracks(false);
  script_.Answer({1});
  FitImprovisation();
  EXPECT_FALSE(CanUndo()) << "undo would have put track 2 back off the beats";
}

}  // namespace
}  // namespace melo
