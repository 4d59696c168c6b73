// A loaded work file sends its slots marked Auto to the card, once the card
// has been set up again, and only when the interface is there.
#include <gtest/gtest.h>

#include "edit/undo.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "midi/driver.h"
#include "midi/play_fixture.h"
#include "midi/scripted_port.h"
#include "platform/virtualterm.h"
#include "shell/filecmds.h"
#include "shell/procmd.h"
#include "shell/startup.h"
#include "song/sysxslots.h"
#include "support/error_capture.h"
#include "support/scratch_dir.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

using testing::Card;
using testing::Written;

class LoadedSlotsTest : public testing::PlaybackFixture {
 protected:
  void SetUp() override {
    heap_paragraphs_ = 1u << 14;
    PlaybackFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InitSongExtras());
    InitialiseUndo();
    ResetCommandState();
    StartScriptedCard();
    g_startup.interface_present = true;
  }
  void TearDown() override {
    g_startup.interface_present = false;
    ResetCommandState();
    PlaybackFixture::TearDown();
  }

  // A work file with slot 3 marked Auto and slot 4 not.
  std::string WriteSongWithSlots() {
    const uint8_t automatic[] = {0xF0, 0x43, 0x01, 0xF7}, manual[] = {0xF0, 0x43, 0x02, 0xF7};
    EXPECT_TRUE(SetSysxSlotData(3, automatic, sizeof automatic));
    g_sysx[3].flags = kSysxAuto;
    EXPECT_TRUE(SetSysxSlotData(4, manual, sizeof manual));
    const std::string path = scratch_.path() + "/slots.WRK";
    EXPECT_EQ(WriteWorkFile(path).status, WorkFileStatus::kOk);
    ClearSysxSlots();
    g_song.changed = false;
    return path;
  }

  testing::ScratchDir scratch_;
  testing::ErrorCapture errors_;
};

TEST_F(LoadedSlotsTest, LoadingAWorkFileSendsItsAutoSlotsAfterTheCardIsSetUpAgain) {
  const std::string path = WriteSongWithSlots();
  Card().ForgetTraffic();
  ASSERT_TRUE(LoadCommand(path.c_str()));
  const std::string sent = Written();
  EXPECT_EQ(sent.rfind("CFF", 0), 0u) << sent;  // the reset comes first
  const size_t slot = sent.find("CDF F0 43 01 F7");
  EXPECT_NE(slot, std::string::npos) << sent;
  EXPECT_EQ(slot + std::string("CDF F0 43 01 F7").size(), sent.size()) << sent;  // last, alone
  EXPECT_EQ(sent.find("F0 43 02"), std::string::npos) << sent;
  EXPECT_TRUE(errors_.empty());
}

TEST_F(LoadedSlotsTest, WithoutTheInterfaceNothingIsSentAndNothingBeeps) {
  const std::string path = WriteSongWithSlots();
  g_startup.interface_present = false;
  Card().ForgetTraffic();
  const int bells = VirtualBellCount();
  ASSERT_TRUE(LoadCommand(path.c_str()));
  EXPECT_EQ(Card().writes, 0);
  EXPECT_EQ(VirtualBellCount(), bells);
}

}  // namespace
}  // namespace melo
