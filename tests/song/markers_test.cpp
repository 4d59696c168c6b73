#include "song/markers.h"

#include <gtest/gtest.h>

#include "song/heapmem.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/fixtures.h"

namespace melo {
namespace {

uint16_t g_requested = 0;
int g_now_moves = 0;
void Collect(uint16_t bits) { g_requested |= bits; }
void CountNowMoves() { ++g_now_moves; }

class MarkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong(4096, 16));
    g_requested = 0;
    g_now_moves = 0;
    SetRedrawHandler(Collect);
    SetNowMovedHandler(CountNowMoves);
  }
  void TearDown() override {
    // Later tests start from empty maps.
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
    SetRedrawHandler(nullptr);
    SetNowMovedHandler(nullptr);
  }
};

struct RangeCase {
  uint32_t from, thru;
  bool set_from;
  uint32_t value;
  uint32_t want_from, want_thru;
};

TEST_F(MarkersTest, SettingOneMarkerPastTheOtherMovesTheOtherAlong) {
  const RangeCase cases[] = {
      {100, 200, true, 300, 300, 300},   // From past Thru
      {100, 200, true, 150, 150, 200},   // inside
      {100, 200, false, 50, 50, 50},     // Thru before From
      {100, 200, false, 400, 100, 400},  // outward
  };
  for (const RangeCase& c : cases) {
    g_song.from = c.from;
    g_song.thru = c.thru;
    g_requested = 0;
    if (c.set_from)
      SetFromMarker(c.value);
    else
      SetThruMarker(c.value);
    EXPECT_EQ(g_song.from, c.want_from) << c.value;
    EXPECT_EQ(g_song.thru, c.want_thru) << c.value;
    EXPECT_TRUE(g_requested & kRedrawMarkers);
  }
}

TEST_F(MarkersTest, GoToMovesNowTellsPlaybackAndRedrawsMeterAndTempo) {
  GoToTime(960);
  EXPECT_EQ(g_song.settings.now, 960u);
  EXPECT_EQ(g_now_moves, 1);
  EXPECT_EQ(g_requested & (kRedrawMeter | kRedrawTempo | kRedrawMarkers),
            kRedrawMeter | kRedrawTempo | kRedrawMarkers);
}

TEST_F(MarkersTest, MeasureMovesIn44AtTimeBase120) {
  // 4/4 at 120 ticks per beat: 480 ticks per measure.
  EXPECT_EQ(NextMeasureTarget(0), 479u);    // 1:1:0
  EXPECT_EQ(NextMeasureTarget(479), 959u);  // pressed again
  EXPECT_EQ(NextMeasureTarget(500), 959u);
  EXPECT_EQ(PreviousMeasureTarget(480), 0u);    // 2:1:0
  EXPECT_EQ(PreviousMeasureTarget(481), 480u);  // 2:1:1
  EXPECT_EQ(PreviousMeasureTarget(0), 0u);      // measure 1 stays
}

}  // namespace
}  // namespace melo
