/*
 * Checks which events a filter lets through, how its tick range follows the time base, which
 * tracks count as chosen and how a time range finds its events. The filter cases form a table:
 * each row changes a fresh default filter, offers it one event and compares the verdict. Song,
 * meter map and time base are global, so the fixture starts an empty song before a test and stores
 * 120 again afterwards. The tests that change the base do so with StoreTimeBase, which rescales
 * nothing, and then trigger the needed updates themselves.
 */
#include "edit/criteria.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "song/meter.h"
#include "song/stream.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/fixtures.h"

namespace melo {
namespace {

class CriteriaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::StartEmptySong()); }
  void TearDown() override { ASSERT_TRUE(StoreTimeBase(120)); }
};

// The tick maximum comes from the time base in force at the call, so a filter made before a change
// of base keeps the old limit until it is reset.
EventFilter Defaults() {
  EventFilter f;
  ResetEventFilter(f);
  return f;
}

// The event is given as MakeEvent(time, status, data 1, data 2, duration). The low nibble of the
// status is the channel counted from 0, so 0x93 lies on channel 3. The text names the row when it
// fails.
struct FilterCase {
  const char* what;
  std::function<void(EventFilter&)> set;  // changes from the defaults
  Event event;
  bool passes;
};

// Replaces the whole entry, so leaving out the last argument also clears an earlier invert flag.
// The ends are stored as given, which lets a row hand the filter 100..20 backwards.
void Range(EventFilter& f, FilterEntry entry, uint16_t minimum, uint16_t maximum, uint16_t invert = 0) {
  f.ranges[entry] = FilterRange{minimum, maximum, invert};
}

// The meter is 4/4 at 120 ticks per quarter: a beat is 120 ticks.
TEST_F(CriteriaTest, EventPassesFilterOverEveryKindAndTheEdgesOfItsRanges) {
  // For rows that test the defaults alone: key 108 passes and key 110 does not.
  auto none = [](EventFilter&) {};
  // An any-octave key compares pitch classes: 62 + 24 = 86 leaves 2 when divided by 12, so it
  // matches D. The wheel value is data 1 + 128 x data 2, so bytes 0, 64 give 8192 and bytes 64, 0
  // give just 64. Time 480 x 3 + 360 is 360 ticks into the fourth measure, which is beat 4, and
  // 245 is 5 ticks past a beat. SysEx has no kind bit to switch it off, but its status nibble 0,
  // its beat and its tick are still tested, as the last rows show.
  const FilterCase cases[] = {
      {"a default note", none, MakeEvent(0, 0x90, 60, 100, 10), true},
      {"the highest default key", none, MakeEvent(0, 0x90, 108, 100, 10), true},
      {"a key above the default maximum", none, MakeEvent(0, 0x90, 110, 100, 10), false},
      {"ends given backwards: inside", [](EventFilter& f) { Range(f, kFilterNoteVelocity, 100, 20); },
       MakeEvent(0, 0x90, 60, 50, 10), true},
      {"ends given backwards: the low end", [](EventFilter& f) { Range(f, kFilterNoteVelocity, 100, 20); },
       MakeEvent(0, 0x90, 60, 20, 10), true},
      {"ends given backwards: the high end", [](EventFilter& f) { Range(f, kFilterNoteVelocity, 100, 20); },
       MakeEvent(0, 0x90, 60, 100, 10), true},
      {"ends given backwards: below", [](EventFilter& f) { Range(f, kFilterNoteVelocity, 100, 20); },
       MakeEvent(0, 0x90, 60, 19, 10), false},
      {"ends given backwards: above", [](EventFilter& f) { Range(f, kFilterNoteVelocity, 100, 20); },
       MakeEvent(0, 0x90, 60, 101, 10), false},
      {"any-octave C passes a C", [](EventFilter& f) { Range(f, kFilterNoteKey, kAnyOctaveKey + 0, 12); },
       MakeEvent(0, 0x90, 72, 100, 10), true},
      {"any-octave C ignores the maximum", [](EventFilter& f) { Range(f, kFilterNoteKey, kAnyOctaveKey + 0, 12); },
       MakeEvent(0, 0x90, 120, 100, 10), true},
      {"any-octave C ignores Not", [](EventFilter& f) { Range(f, kFilterNoteKey, kAnyOctaveKey + 0, 12, 1); },
       MakeEvent(0, 0x90, 48, 100, 10), true},
      {"any-octave C refuses a C sharp",
       [](EventFilter& f) { Range(f, kFilterNoteKey, kAnyOctaveKey + 0, 127, 1); }, MakeEvent(0, 0x90, 61, 100, 10),
       false},
      {"a note's duration", [](EventFilter& f) { Range(f, kFilterNoteDuration, 0, 9); },
       MakeEvent(0, 0x90, 60, 100, 10), false},
      {"a duration as unsigned 16 bits", [](EventFilter& f) { Range(f, kFilterNoteDuration, 40000, 65535); },
       MakeEvent(0, 0x90, 60, 100, 50000), true},
      {"notes left out", [](EventFilter& f) { f.kinds &= ~kFilterNotes; }, MakeEvent(0, 0x90, 60, 100, 10), false},
      {"key aftertouch any-octave D", [](EventFilter& f) { Range(f, kFilterKeyAftKey, kAnyOctaveKey + 2, 0, 1); },
       MakeEvent(0, 0xA0, 62 + 24, 5), true},
      {"key aftertouch value", [](EventFilter& f) { Range(f, kFilterKeyAftValue, 10, 20); }, MakeEvent(0, 0xA0, 60, 5),
       false},
      {"key aftertouch left out", [](EventFilter& f) { f.kinds &= ~kFilterKeyAft; }, MakeEvent(0, 0xA0, 60, 5),
       false},
      {"Not with Val 0..0: value 0", [](EventFilter& f) { Range(f, kFilterControlValue, 0, 0, 1); },
       MakeEvent(0, 0xB0, 7, 0), false},
      {"Not with Val 0..0: value 1", [](EventFilter& f) { Range(f, kFilterControlValue, 0, 0, 1); },
       MakeEvent(0, 0xB0, 7, 1), true},
      {"a controller's number", [](EventFilter& f) { Range(f, kFilterControlNumber, 64, 64); },
       MakeEvent(0, 0xB0, 7, 1), false},
      {"controllers left out", [](EventFilter& f) { f.kinds &= ~kFilterControls; }, MakeEvent(0, 0xB0, 7, 1), false},
      {"a patch number", [](EventFilter& f) { Range(f, kFilterPatchNumber, 0, 9); }, MakeEvent(0, 0xC0, 10, 0), false},
      {"patches left out", [](EventFilter& f) { f.kinds &= ~kFilterPatches; }, MakeEvent(0, 0xC0, 1, 0), false},
      {"a channel aftertouch amount", [](EventFilter& f) { Range(f, kFilterChanAftAmount, 5, 5); },
       MakeEvent(0, 0xD0, 5, 0), true},
      {"channel aftertouch left out", [](EventFilter& f) { f.kinds &= ~kFilterChanAft; }, MakeEvent(0, 0xD0, 5, 0),
       false},
      {"the wheel's centre as 14 bits", [](EventFilter& f) { Range(f, kFilterWheelValue, 8192, 8192); },
       MakeEvent(0, 0xE0, 0, 64), true},
      {"the wheel's data bytes low first", [](EventFilter& f) { Range(f, kFilterWheelValue, 8192, 8192); },
       MakeEvent(0, 0xE0, 64, 0), false},
      {"the wheel at its top by default", none, MakeEvent(0, 0xE0, 127, 127), true},
      {"wheels left out", [](EventFilter& f) { f.kinds &= ~kFilterWheels; }, MakeEvent(0, 0xE0, 0, 64), false},
      {"the channel nibble", [](EventFilter& f) { Range(f, kFilterChannel, 2, 3); }, MakeEvent(0, 0x91, 60, 100, 1),
       false},
      {"the channel nibble inside", [](EventFilter& f) { Range(f, kFilterChannel, 2, 3); },
       MakeEvent(0, 0x93, 60, 100, 1), true},
      {"the channel's invert flag counts", [](EventFilter& f) { Range(f, kFilterChannel, 3, 3, 1); },
       MakeEvent(0, 0x93, 60, 100, 1), false},
      {"the second beat", [](EventFilter& f) { Range(f, kFilterBeat, 2, 2); }, MakeEvent(120, 0x90, 60, 100, 1), true},
      {"not the second beat", [](EventFilter& f) { Range(f, kFilterBeat, 2, 2); }, MakeEvent(0, 0x90, 60, 100, 1),
       false},
      {"the beat in a later measure", [](EventFilter& f) { Range(f, kFilterBeat, 4, 4); },
       MakeEvent(480 * 3 + 360, 0x90, 60, 100, 1), true},
      {"the tick within the beat", [](EventFilter& f) { Range(f, kFilterTick, 0, 0); },
       MakeEvent(240, 0x90, 60, 100, 1), true},
      {"off the beat", [](EventFilter& f) { Range(f, kFilterTick, 0, 0); }, MakeEvent(245, 0x90, 60, 100, 1), false},
      {"SysEx whatever the kinds say", [](EventFilter& f) { f.kinds = 0; }, MakeEvent(0, 0xF0, 3, 0), true},
      {"SysEx refused by its channel nibble", [](EventFilter& f) { Range(f, kFilterChannel, 1, 15); },
       MakeEvent(0, 0xF0, 3, 0), false},
      {"SysEx refused by its beat", [](EventFilter& f) { Range(f, kFilterBeat, 2, 99); }, MakeEvent(0, 0xF0, 3, 0),
       false},
      {"SysEx refused by its tick", [](EventFilter& f) { Range(f, kFilterTick, 1, 479); }, MakeEvent(0, 0xF0, 3, 0),
       false},
  };
  for (const FilterCase& c : cases) {
    // A new filter for each row keeps the ranges set by one row from deciding the next.
    EventFilter f = Defaults();
    c.set(f);
    EXPECT_EQ(EventPassesFilter(c.event, f), c.passes) << c.what;
  }
}

TEST_F(CriteriaTest, TheDefaultsCoverEveryTickOfAWholeNoteBeatAtTheTimeBase) {
  EventFilter f = Defaults();
  EXPECT_EQ(f.kinds, 0xFF);
  EXPECT_EQ(f.ranges[kFilterTick].minimum, 0);
  // The longest beat is a whole note, 4 x 120 = 480 ticks, so the last tick is 479 although the
  // beats of the 4/4 meter here end at 119.
  EXPECT_EQ(f.ranges[kFilterTick].maximum, 479);
  // One more than the largest 14-bit value, 127 + 128 x 127 = 16383, so a wheel at its top still
  // passes.
  EXPECT_EQ(f.ranges[kFilterWheelValue].maximum, 16384);
  EXPECT_EQ(f.ranges[kFilterChannel].maximum, 15);
  EXPECT_EQ(f.ranges[kFilterBeat].minimum, 1);
  EXPECT_EQ(f.ranges[kFilterBeat].maximum, 99);
  for (const FilterRange& r : f.ranges) EXPECT_EQ(r.invert, 0);

  // A whole-note beat at 192 ticks per quarter has ticks up to 767.
  ASSERT_TRUE(InitMeterMap(g_meter, 2, 0, false));
  ASSERT_TRUE(StoreTimeBase(192));
  // The map was built at 120 and StoreTimeBase leaves it alone, so its tick positions must be
  // derived again before beats are looked up at 192.
  RecomputeMeterMap(g_meter);
  ResetEventFilter(f);
  EXPECT_EQ(f.ranges[kFilterTick].maximum, 767);
  // The top edge itself has to pass: with a beat of 4 x 192 = 768 ticks, time 767 is still in the
  // first beat.
  EXPECT_TRUE(EventPassesFilter(MakeEvent(767, 0x90, 60, 100, 1), f));
}

TEST_F(CriteriaTest, TheSharedFiltersTickRangeFollowsTheTimeBaseAndKeepsTheRest) {
  EventFilter& shared = SharedEditFilter();
  ResetEventFilter(shared);
  Range(shared, kFilterNoteVelocity, 10, 20);
  Range(shared, kFilterTick, 60, 119, 1);
  ASSERT_TRUE(StoreTimeBase(96));  // as a loaded song would
  // The filter is fetched again before it is read, because storing the base does not rescale it.
  // The reference must stay the same, since callers may hold on to it.
  EventFilter& again = SharedEditFilter();
  EXPECT_EQ(&again, &shared);
  EXPECT_EQ(again.ranges[kFilterNoteVelocity].minimum, 10);
  // Ticks scale by 96/120: 60 becomes 48, and 119 becomes 95.2, cut to 95. Velocities are not
  // times and stay at 10..20.
  EXPECT_EQ(again.ranges[kFilterTick].minimum, 48);
  EXPECT_EQ(again.ranges[kFilterTick].maximum, 95);
  EXPECT_EQ(again.ranges[kFilterTick].invert, 1);

  ResetEventFilter(again);
  EXPECT_EQ(again.ranges[kFilterTick].maximum, 383);
  ASSERT_TRUE(StoreTimeBase(120));
  // Plain rescaling of 383 would give 383 x 120 / 96 = 478 after truncation. A maximum at the top
  // of the beat must therefore land on the new top, or the last tick would drop out of the default
  // range.
  EXPECT_EQ(SharedEditFilter().ranges[kFilterTick].maximum, 479);
}

TEST_F(CriteriaTest, TheTrackCriterionIsTheSelectedTracksAndTheCurrentTrack) {
  SelectTrack(3, true);
  SelectTrack(200, true);
  g_song.current_track = 7;
  // The loop runs one step past both ends, so -1 and 256 have to be refused as well. Track 7 is
  // chosen by being current, without its selected flag.
  for (int t = -1; t <= kTrackCount; ++t) EXPECT_EQ(TrackChosen(t), t == 3 || t == 7 || t == 200) << t;
}

TEST_F(CriteriaTest, TheTimeRangeHoldsBothEnds) {
  Stream& s = g_song.tracks[1].events;
  ASSERT_NE(AllocStream(s, 4), nullptr);
  const uint32_t times[] = {5, 10, 20, 21};
  for (int i = 0; i < 4; ++i) StreamEvents(s)[i] = MakeEvent(times[i], 0x90, 60, 100, 1);
  uint32_t first = 0, end = 0;
  // The range 10..20 takes the events at both ends. The end index is exclusive: first 1 and end 3
  // mean events 1 and 2, and the one at 21 stays out.
  ASSERT_TRUE(EventsInRange(1, 10, 20, &first, &end));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(end, 3u);
  // The range 11..19 falls between two events, and track 2 holds none. Both cases answer false.
  EXPECT_FALSE(EventsInRange(1, 11, 19, &first, &end));
  EXPECT_FALSE(EventsInRange(2, 0, 100, &first, &end));
}

}  // namespace
}  // namespace melo
