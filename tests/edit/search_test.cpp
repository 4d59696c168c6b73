/*
 * Checks event search, Search Again and the value mapping behind Replace against small tracks
 * built by hand. The search tests fill tracks of the global song, choose them through the
 * selection and the current track, set Now, and compare the returned track and index as well as
 * where Now ends up. The mapping tests work on plain values and single events; two Replace tests
 * then run the mapping over a stream. Tests on the fixture share g_song, the undo state and the
 * stored search criteria, so SetUp puts these into a known state before each one.
 */
#include "edit/search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edit/undo.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "support/edit_script.h"
#include "support/error_capture.h"
#include "support/fixtures.h"

namespace melo {
namespace {

using testing::EditScript;
using testing::ErrorCapture;

// The old stream is freed first, so a test may fill the same track twice. Events are stored in the
// order given and nothing sorts them, so callers list the times ascending.
void Fill(int track, const std::vector<Event>& events) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(events.size())), nullptr);
  for (size_t i = 0; i < events.size(); ++i) StreamEvents(s)[i] = events[i];
}
// Status 0x90 is a note-on on the first MIDI channel. The last argument is a duration of 10 ticks,
// which the Replace test reads back.
Event Note(uint32_t t, uint8_t key, uint8_t velocity = 100) { return MakeEvent(t, 0x90, key, velocity, 10); }
const Event& At(int track, uint32_t i) { return StreamEvents(g_song.tracks[track].events)[i]; }

EventFilter Defaults() {
  EventFilter f;
  ResetEventFilter(f);
  return f;
}
// Notes of one key only.
EventFilter KeyOnly(uint16_t key) {
  // Starting from the defaults keeps the other ranges as reset, so among notes the key decides.
  // The trailing 0 means a plain range; the mapping test below sets it to 1 for a "Not" search.
  EventFilter f = Defaults();
  f.kinds = kFilterNotes;
  f.ranges[kFilterNoteKey] = FilterRange{key, key, 0};
  return f;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong(1 << 14));
    InitialiseUndo();
    // The criteria outlive a search, so without this a test could start from the kinds its
    // predecessor left behind.
    ForgetSearchCriteria();
    // The current track is searched and edited without being selected, which is why many tests
    // fill track 0 and select nothing.
    g_song.current_track = 0;
    g_song.settings.now = 0;
    g_song.changed = false;
  }
  void TearDown() override {
    // Every wait display that was begun must have been ended, also when a search found nothing.
    EXPECT_EQ(script_.wait_depth(), 0);
    ClearUndo();
    ClearTrackTable();
  }
  // The (track, index) pairs that repeated Search Again finds.
  static std::vector<std::pair<int, uint32_t>> Again(const EventFilter& c, int times) {
    std::vector<std::pair<int, uint32_t>> found;
    for (int i = 0; i < times; ++i) {
      const FoundEvent f = SearchAgain(c);
      found.push_back({f.track, f.index});
      // A negative track means no match, so there is no found time to compare. After a match, Now
      // must already stand on the event's tick when the call returns.
      if (f.track >= 0) {
        EXPECT_EQ(g_song.settings.now, f.time);
      }
    }
    return found;
  }
  ErrorCapture errors_;
  EditScript script_;
};

using Hits = std::vector<std::pair<int, uint32_t>>;

TEST_F(SearchTest, SearchWrapsInsideATrackAndTheFirstTrackWithAMatchDecides) {
  Fill(0, {Note(100, 60), Note(500, 62)});
  Fill(3, {Note(900, 60)});
  // Track 0 takes part as the current track, track 3 as a selected one. Its match at 100 lies
  // behind Now and the one at 900 ahead, so a search that looked forward through both tracks
  // before wrapping would give 900.
  SelectTrack(3, true);
  g_song.settings.now = 200;
  FoundEvent f = SearchFromNow(KeyOnly(60));
  EXPECT_EQ(f.track, 0) << "track 1 wraps to its event before Now before track 4 is tried";
  EXPECT_EQ(g_song.settings.now, 100u);

  g_song.current_track = 1;  // track 1 now only as empty current track
  f = SearchFromNow(KeyOnly(60));
  EXPECT_EQ(f.track, 3);
  EXPECT_EQ(g_song.settings.now, 900u);
  EXPECT_TRUE(errors_.empty());
  // One pair for each of the two searches, the first closed before the second opens.
  EXPECT_EQ(script_.shown(), (std::vector<std::string>{"wait+", "wait-", "wait+", "wait-"}));
}

TEST_F(SearchTest, NothingToFindSaysSoAndLeavesNow) {
  Fill(5, {Note(10, 60)});  // neither selected nor current
  g_song.current_track = 2;
  // An odd value that no event has, so the last check would notice any move of Now.
  g_song.settings.now = 33;
  EXPECT_EQ(SearchFromNow(Defaults()).track, -1);
  EXPECT_EQ(SearchAgain(Defaults()).track, -1);
  ASSERT_EQ(errors_.errors().size(), 2u);
  EXPECT_EQ(errors_.errors()[0].line1, "No matches found in selected tracks");
  EXPECT_EQ(errors_.errors()[0].line2, "");
  EXPECT_EQ(g_song.settings.now, 33u);
}

TEST_F(SearchTest, SearchAgainNeverStandsStillOnTwoMatchesAtOneTick) {
  // Two passing events at 100 in one track, one at 100 in a later track,
  // one later in the first track.
  Fill(0, {Note(100, 60), Note(100, 60), Note(100, 61), Note(300, 60)});
  Fill(2, {Note(100, 60)});
  SelectTrack(0, true);
  SelectTrack(2, true);
  g_song.settings.now = 50;
  // Key 61 at index 2 fails this filter. After index 0 the hits are therefore index 1 on the same
  // tick, index 3 at 300, and then 0 and 1 again after the wrap. Going by time alone would either
  // return index 0 again or jump past index 1.
  const EventFilter c = KeyOnly(60);
  const FoundEvent first = SearchFromNow(c);
  EXPECT_EQ(first.track, 0);
  EXPECT_EQ(first.index, 0u);
  // Track 1 keeps deciding while it holds a match, and each Search Again
  // moves on within it.
  EXPECT_EQ(Again(c, 4), (Hits{{0, 1}, {0, 3}, {0, 0}, {0, 1}}));

  // A single match left in track 1 gives way to the same tick in track 3,
  // and comes back when that one was found.
  Fill(0, {Note(100, 60)});
  // Searching from 0 lands on the new event of track 0 first, so the alternation checked below
  // starts from a known match.
  g_song.settings.now = 0;
  SearchFromNow(c);
  EXPECT_EQ(Again(c, 3), (Hits{{2, 0}, {0, 0}, {2, 0}}));
}

TEST_F(SearchTest, SearchAgainFromAnEventAtNowStepsOverItOnceAndFindsTheSameTickInALaterTrack) {
  Fill(0, {Note(100, 60)});
  Fill(1, {Note(100, 60)});
  SelectTrack(1, true);
  g_song.settings.now = 100;  // put there by hand: nothing found yet
  // The current track's event at Now counts as passed, so the first hit is track 1 on the same
  // tick; after that the two tracks take turns.
  EXPECT_EQ(Again(KeyOnly(60), 3), (Hits{{1, 0}, {0, 0}, {1, 0}}));
}

TEST_F(SearchTest, TheCriteriaAreResetForTheFirstSearchOnlyAndWhenForgotten) {
  // The reference is bound to the stored criteria, so the change made through it must show up in
  // the next call.
  EventFilter& c = SearchCriteria();
  EXPECT_EQ(c.kinds, 0xFF);
  c.kinds = kFilterNotes;
  EXPECT_EQ(SearchCriteria().kinds, kFilterNotes);
  ForgetSearchCriteria();
  EXPECT_EQ(SearchCriteria().kinds, 0xFF);
}

// Replace ----------------------------------------------------------------------

TEST(MapRangeMath, ValuesMapOntoTheReplacementRangeTruncatingTowardZero) {
  struct Case {
    int64_t v;
    uint16_t smin, smax, rmin, rmax;
    int64_t want;
  };
  // The result is rmin + (v - smin) x (rmax - rmin) / (smax - smin): 100 gives 64 + 6300 / 127 =
  // 113. An empty search range, 5..5, gives rmin instead of dividing by zero, and a reversed one
  // works too: -40 x 8 / -80 = 4. The last product, 40000 x 65535, is too large for a signed
  // 32-bit integer.
  const Case cases[] = {
      {100, 0, 127, 64, 127, 113}, {0, 0, 127, 64, 127, 64},  {127, 0, 127, 64, 127, 127},
      {50, 0, 127, 50, 50, 50},    {9, 5, 5, 10, 20, 10},     {60, 100, 20, 0, 8, 4},
      {40000, 0, 65535, 0, 65535, 40000},  // passes 32 bits on the way
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapRange(c.v, c.smin, c.smax, c.rmin, c.rmax), c.want)
        << c.v << " " << c.smin << ".." << c.smax << " onto " << c.rmin << ".." << c.rmax;
}

TEST(MapEventMath, EveryMappedValueStaysInItsField) {
  EventFilter s = Defaults(), r = Defaults();
  // A "Not" search passes values outside its range, which map outside the
  // replacement range.
  s.ranges[kFilterNoteVelocity] = FilterRange{0, 10, 1};
  s.ranges[kFilterChannel] = FilterRange{0, 1, 1};
  s.ranges[kFilterControlValue] = FilterRange{100, 127, 1};
  s.ranges[kFilterWheelValue] = FilterRange{0, 1, 1};
  s.ranges[kFilterNoteDuration] = FilterRange{0, 1, 1};
  // Velocity 100 maps to 100 x 127 / 10 = 1270 and channel nibble 5 to 5 x 15 / 1 = 75. Both must
  // be held at the field's maximum; in the status byte an excess would spill into the kind of
  // event.
  Event note = MakeEvent(0, 0x95, 60, 100, 600);
  MapEvent(note, s, r);
  EXPECT_EQ(note.data2, 127) << "not 1270's low byte";
  EXPECT_EQ(note.status, 0x9F) << "channel 16, not beyond";
  EXPECT_EQ(EventDuration(note), 65535);
  // (20 - 100) x 127 / 27 truncates to -376, which is held at 0.
  Event control = MakeEvent(0, 0xB0, 7, 20);
  MapEvent(control, s, r);
  EXPECT_EQ(control.data2, 0) << "below the range maps below zero";
  Event wheel = MakeEvent(0, 0xE0, Low7(9000), High7(9000));
  MapEvent(wheel, s, r);
  EXPECT_EQ(Join14(wheel.data1, wheel.data2), 16383);

  // The any-octave form keeps the octave; the top octave has no A.
  EventFilter any = Defaults();
  // The offset 9 is the A of an octave, so the new key is 12 x (key / 12) + 9: 60 and 71 both give
  // 69. For 125 that would be 129, above the last key 127, so the A an octave lower, 117, is used.
  any.ranges[kFilterNoteKey].minimum = kAnyOctaveKey + 9;
  for (auto [key, want] : std::vector<std::pair<int, int>>{{60, 69}, {71, 69}, {0, 9}, {125, 117}}) {
    Event e = Note(0, static_cast<uint8_t>(key));
    MapEvent(e, Defaults(), any);
    EXPECT_EQ(e.data1, want) << key;
  }
  // The ranges that changed the channel events above must not touch this one. Its data bytes 200
  // and 201 do not fit in seven bits, so any clamping would show.
  Event sysx = MakeEvent(0, 0xF5, 200, 201, 999);
  const Event before = sysx;
  MapEvent(sysx, s, r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sysx), 8), std::string(reinterpret_cast<const char*>(&before), 8));
}

TEST_F(SearchTest, ReplaceMapsThePassingEventsOfTheRangeUnderUndo) {
  Fill(0, {Note(0, 60, 0), Note(10, 62, 100), Note(20, 61, 127), MakeEvent(30, 0xB0, 7, 90),
           MakeEvent(30, 0xF0, 3, 0), Note(2000, 62, 100)});
  const EventFilter s = Defaults();
  EventFilter r = Defaults();
  r.ranges[kFilterNoteVelocity] = FilterRange{64, 127, 0};
  r.ranges[kFilterNoteKey].minimum = kAnyOctaveKey + 2;  // D in any octave
  r.ranges[kFilterControlValue] = FilterRange{50, 50, 0};
  // Velocity 100 becomes 64 + 100 x 63 / 127 = 113, and the 50..50 range turns the control value
  // 90 into 50. Times are not mapped, so the indices used below still name the same events.
  ReplaceRange(0, 1000, s, r);
  const Stream& t = g_song.tracks[0].events;
  std::vector<int> velocities, keys;
  for (uint32_t i = 0; i < 3; ++i) {
    velocities.push_back(At(0, i).data2);
    keys.push_back(At(0, i).data1);
  }
  EXPECT_EQ(velocities, (std::vector<int>{64, 113, 127}));
  EXPECT_EQ(keys, (std::vector<int>{62, 62, 62}));
  EXPECT_EQ(At(0, 3).data2, 50);
  EXPECT_EQ(At(0, 4).data1, 3) << "System Exclusive is left alone";
  EXPECT_EQ(At(0, 5).data2, 100) << "after Thru";
  EXPECT_EQ(EventDuration(At(0, 1)), 10) << "the default duration ranges map a duration onto itself";
  EXPECT_EQ(t.count, 6);
  // The undo label of Replace differs from the command's name.
  EXPECT_STREQ(UndoMenuLabel(), "Undo 'Interpolate'");
  EXPECT_TRUE(g_song.changed);
  UndoCommand();
  EXPECT_EQ(At(0, 1).data2, 100);
}

TEST_F(SearchTest, ReplaceWithTheDefaultRangesKeepsLongDurations) {
  // Both durations are above 32767, so they would turn negative if held in a signed 16-bit value
  // on the way.
  Fill(0, {MakeEvent(0, 0x90, 60, 100, 40000), MakeEvent(1, 0x90, 60, 100, 65535)});
  ReplaceRange(0, 10, Defaults(), Defaults());
  EXPECT_EQ(EventDuration(At(0, 0)), 40000);
  EXPECT_EQ(EventDuration(At(0, 1)), 65535);
}

}  // namespace
}  // namespace melo
