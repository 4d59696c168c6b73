// The program's side of the interface against the scripted card: finding
// the card with its five attempts, the song's MIDI settings on the card and
// the thru ports the user asks for.
#include "midi/interface.h"

#include <gtest/gtest.h>

#include "midi/driver.h"
#include "midi/scripted_port.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/fixtures.h"

namespace melo {
namespace {

using testing::Card;
using testing::Written;

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ResetTransportSettings();
    testing::ResetScriptedCard();
    MpuInit(&testing::ScriptedPorts(), 2, 0x330, MpuCallbacks{});
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
  }
  void TearDown() override {
    MpuShutdown();
    g_midi = MidiSettings{};
  }
};

TEST_F(InterfaceTest, WithoutACardDetectionGivesUpAfterFiveResets) {
  Card().forced_status = 0x40;
  EXPECT_FALSE(DetectMidiInterface());
  EXPECT_EQ(Card().status_reads, kInterfaceResetAttempts * 5000);
  EXPECT_EQ(MpuPresent(), 0);
}

TEST_F(InterfaceTest, DetectionStopsAtTheFirstResetThatSucceedsWithinFive) {
  struct Case {
    int ignored;
    bool found;
    int resets;
  };
  const Case cases[] = {{0, true, 1}, {2, true, 3}, {4, true, 5}, {5, false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignored);
    testing::ResetScriptedCard();
    Card().resets_ignored = c.ignored;
    EXPECT_EQ(DetectMidiInterface(), c.found);
    int resets = 0;
    for (int byte : Card().written) resets += byte == testing::Cmd(0xFF);
    EXPECT_EQ(resets, c.resets);
    EXPECT_EQ(MpuPresent(), c.found ? 1 : 0);
  }
}

TEST_F(InterfaceTest, TheSongsMidiSettingsReachTheCard) {
  ASSERT_TRUE(DetectMidiInterface());
  g_song.settings.tempo_ratio_preset = 0;  // 32: half speed
  g_midi.thru = false;
  g_midi.record_channels = 0x00FF;
  g_midi.record_filter = 0x02;
  g_midi.clock_source = kClockMidi;
  ASSERT_TRUE(SetTempo(g_tempo, 0, 90, false));
  Card().ForgetTraffic();
  SendMidiSettings();
  EXPECT_EQ(Written(), "CE0 5A CE6 04 CE4 18 CE1 20 C88 CEE FF CEF 00 CC5 C3C C1D C82");
  EXPECT_EQ(MpuGetRecordFilter(), 0x02);
  EXPECT_EQ(MpuGetClockSource(), kMpuMidiClock);
  // The next start plays at the chosen ratio.
  Card().ForgetTraffic();
  MpuStartPlay(0);
  EXPECT_EQ(Written(), "CB8 C0A CE1 20");
}

TEST_F(InterfaceTest, TheTransportSettingsLeaveTempoAndMeterAlone) {
  ASSERT_TRUE(DetectMidiInterface());
  Card().ForgetTraffic();
  SendTransportSettings();
  EXPECT_EQ(Written(), "CE1 40 C89 CEE FF CEF FF CC5 C3C C1D C80");
}

TEST_F(InterfaceTest, AThruPortRequestReachesTheCardOnlyForAPortPresent) {
  Card().request_answers[0xAD] = 0x08;
  Card().request_answers[0xAE] = 3;  // two ports
  ASSERT_TRUE(DetectMidiInterface());
  Card().ForgetTraffic();
  EXPECT_TRUE(RouteThruPorts(2));
  EXPECT_FALSE(RouteThruPorts(4));
  EXPECT_EQ(Written(), "CEB 92");
  EXPECT_EQ(MpuGetThruPorts(), 2);
}

}  // namespace
}  // namespace melo
