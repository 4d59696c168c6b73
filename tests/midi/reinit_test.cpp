// The shell's side of the interface: finding it again after the command
// processor ran or a work file was loaded (the settings go back to the
// card, or contact is lost), and the thru port keys.
#include <gtest/gtest.h>

#include "midi/driver.h"
#include "midi/scripted_port.h"
#include "platform/terminal.h"
#include "shell/procmd.h"
#include "shell/startup.h"
#include "song/midivars.h"
#include "support/error_capture.h"
#include "support/fixtures.h"

namespace melo {
namespace {

using testing::Card;
using testing::Written;

class ReinitialiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ResetTransportSettings();
    testing::ResetScriptedCard();
    MpuInit(&testing::ScriptedPorts(), 2, 0x330, MpuCallbacks{});
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
    ASSERT_EQ(MpuReset(), 1);
    g_startup.interface_present = true;
    Card().ForgetTraffic();
  }
  void TearDown() override {
    MpuShutdown();
    g_startup.interface_present = false;
  }
};

TEST_F(ReinitialiseTest, TheCardIsResetAndGetsTheSongsSettingsAgain) {
  testing::ErrorCapture errors;
  g_midi.thru = false;
  ReinitialiseInterface();
  EXPECT_TRUE(g_startup.interface_present);
  const std::string sent = Written();
  EXPECT_EQ(sent.rfind("CFF ", 0), 0u) << sent;
  EXPECT_NE(sent.find("C3C CE0 64 CE6 04 CE4 18 CE1 40 C88 CEE FF CEF FF CC5 C3C C1D C80"), std::string::npos) << sent;
  EXPECT_TRUE(errors.empty());
}

TEST_F(ReinitialiseTest, ACardThatNoLongerAnswersIsLostAndStaysLost) {
  testing::ErrorCapture errors;
  Card().resets_ignored = 5;
  ReinitialiseInterface();
  EXPECT_FALSE(g_startup.interface_present);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "ERROR");
  EXPECT_EQ(errors.errors()[0].line1, "Lost contact with MPU-401!!!");
  EXPECT_EQ(errors.errors()[0].line2, "Play/record disabled");

  // Without the interface nothing is tried again.
  Card().ForgetTraffic();
  ReinitialiseInterface();
  EXPECT_EQ(Card().PortAccesses(), 0);
  EXPECT_EQ(errors.errors().size(), 1u);
}

TEST_F(ReinitialiseTest, AltDigitsRouteTheThruToOnePortOfThoseThePortsPresent) {
  Card().request_answers[0xAD] = 0x08;
  Card().request_answers[0xAE] = 7;  // three ports
  ASSERT_EQ(MpuReset(), 1);
  Card().ForgetTraffic();
  EXPECT_TRUE(Dispatch(AltDigitKey('3')));
  EXPECT_EQ(Written(), "CEB 94");
  EXPECT_EQ(MpuGetThruPorts(), 4);
  Card().ForgetTraffic();
  EXPECT_TRUE(Dispatch(AltDigitKey('4')));  // no fourth port: nothing changes
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(MpuGetThruPorts(), 4);
  EXPECT_EQ(RequestedThruPorts(), 8);
  ResetCommandState();
}

}  // namespace
}  // namespace melo
