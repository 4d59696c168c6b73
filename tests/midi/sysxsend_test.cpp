// Sending System Exclusive slots, byte for byte against a scripted card:
// each message after its own system-message command, the slow option's
// pauses in clock ticks, the Auto slots, and the error beep without a card.
#include "midi/sysxsend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/midihooks.h"
#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "midi/scripted_port.h"
#include "platform/virtualterm.h"
#include "song/sysxslots.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

using testing::Card;
using testing::Written;

// Gives each test the scripted card with an empty traffic record, so that Written() shows just
// what the test itself sent.
class SysxSendTest : public testing::PlaybackFixture {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp so that the size is in place when that runs.
    heap_paragraphs_ = 1u << 14;
    PlaybackFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it must be checked
    // here before the card is started.
    if (HasFatalFailure()) return;
    StartScriptedCard();
    Card().ForgetTraffic();
  }
  // Assigns the flags whole, so a slot filled without `automatic` loses an Auto mark it had. A
  // failed ASSERT leaves Fill but not the test that called it.
  static void Fill(int slot, const std::vector<uint8_t>& bytes, bool automatic = false) {
    ASSERT_TRUE(SetSysxSlotData(slot, bytes.data(), uint32_t(bytes.size())));
    g_sysx[slot].flags = automatic ? kSysxAuto : 0;
  }
};

TEST_F(SysxSendTest, EachMessageOfASlotGoesOutAsItsOwnSystemMessage) {
  // Two messages in one slot: the command DF (the C marks it) is expected again before the second
  // F0.
  Fill(3, {0xF0, 0x41, 0x10, 0xF7, 0xF0, 0x42, 0xF7});
  EXPECT_TRUE(SendSysxSlot(3));
  EXPECT_EQ(Written(), "CDF F0 41 10 F7 CDF F0 42 F7");
}

TEST_F(SysxSendTest, AByteOtherThanF0WhereAMessageShouldBeginEndsTheSending) {
  // The stray 13 stands where an F0 is due, so the good message after it stays unsent too. The
  // result is still true: bad data is not reported as a failed send.
  Fill(0, {0xF0, 0x41, 0xF7, 0x13, 0xF0, 0x42, 0xF7});
  EXPECT_TRUE(SendSysxSlot(0));
  EXPECT_EQ(Written(), "CDF F0 41 F7");
}

TEST_F(SysxSendTest, AnEmptySlotOrNoSlotSendsNothing) {
  EXPECT_TRUE(SendSysxSlot(5));
  // Slot numbers run from 0 to 63, so 64 is the first one past the end; like an empty slot it
  // counts as success.
  EXPECT_TRUE(SendSysxSlot(64));
  SendQueuedSysxSlot(-1);
  SendQueuedSysxSlot(70);
  EXPECT_EQ(Written(), "");
}

TEST_F(SysxSendTest, TheSlowOptionPausesOneClockTickWheneverAMultipleOf128BytesIsLeft) {
  std::vector<uint8_t> bytes(300, 0x11);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  Fill(1, bytes);
  uint32_t before = BiosTicks();
  // Without the slow option the tick count must not move at all.
  SendSysxSlot(1);
  EXPECT_EQ(BiosTicks(), before);
  SetPlaybackOptions(PlaybackOptions{false, false, true});
  before = BiosTicks();
  Card().ForgetTraffic();
  SendSysxSlot(1);
  // Of 300 bytes, 256 are left after 44 and 128 after 172. Nothing left at the end is no reason to
  // pause, or this would be 3.
  EXPECT_EQ(BiosTicks() - before, 2u);  // 256 and 128 bytes left
  // One command byte and the 300 bytes of the message.
  EXPECT_EQ(Card().writes, 1 + 300);
}

TEST_F(SysxSendTest, SendAllAndSendAutoGoThroughTheSlotsInOrder) {
  // Filled out of order, so the expected output can only come from going by slot number.
  Fill(9, {0xF0, 0x09, 0xF7}, true);
  Fill(2, {0xF0, 0x02, 0xF7});
  Fill(40, {0xF0, 0x28, 0xF7}, true);
  SendAutoSysxSlots();
  EXPECT_EQ(Written(), "CDF F0 09 F7 CDF F0 28 F7");
  Card().ForgetTraffic();
  SendAllSysxSlots();
  EXPECT_EQ(Written(), "CDF F0 02 F7 CDF F0 09 F7 CDF F0 28 F7");
  Card().ForgetTraffic();
  // Slot 2 has no Auto mark; a queued slot is sent regardless of it.
  SendQueuedSysxSlot(2);
  EXPECT_EQ(Written(), "CDF F0 02 F7");
}

TEST_F(SysxSendTest, WithoutTheCardSendingBeepsAndAQueuedSlotIsDropped) {
  Fill(0, {0xF0, 0x01, 0xF7}, true);
  LoseTheScriptedCard();
  const int bells = VirtualBellCount();
  EXPECT_FALSE(SendSysxSlot(0));
  SendAllSysxSlots();
  SendAutoSysxSlots();
  SendQueuedSysxSlot(0);
  // One beep each for the single, the All and the Auto sending; the queued slot is dropped
  // silently.
  EXPECT_EQ(VirtualBellCount(), bells + 3);
  EXPECT_EQ(Card().writes, 0);
}

// The engine shows and beeps only through its hooks: with a recorder in
// place of the screen's, the recorder sees it all and the screen nothing.
std::vector<std::string> g_shown;
void RecordMessage(const char* text) { g_shown.push_back(std::string("line:") + text); }
void RecordBeep() { g_shown.push_back("beep"); }
// Returns at once: the pause is only noted, and no time passes.
void RecordDelay(uint32_t ticks) { g_shown.push_back("delay:" + std::to_string(ticks)); }

TEST_F(SysxSendTest, MessagesBeepsAndPausesGoThroughTheEnginesHooks) {
  static constexpr MidiHooks kRecorder = {RecordMessage, RecordBeep, RecordDelay, nullptr, nullptr, nullptr, nullptr};
  g_shown.clear();
  SetMidiHooks(&kRecorder);
  std::vector<uint8_t> bytes(200, 0x11);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  Fill(4, bytes);
  SetPlaybackOptions(PlaybackOptions{false, false, true});
  const int bells = VirtualBellCount();
  EXPECT_TRUE(SendSysxSlot(4));
  LoseTheScriptedCard();
  EXPECT_FALSE(SendSysxSlot(4));
  SetMidiHooks(nullptr);
  // Of 200 bytes only 128 is a multiple met on the way, hence one delay. The empty line clears the
  // message, and the second sending, without the card, beeps before showing any text.
  EXPECT_EQ(g_shown, (std::vector<std::string>{"line:Sending System Exclusive slot 4: 200 bytes. . .", "delay:1",
                                               "line:", "beep"}));
  EXPECT_EQ(VirtualBellCount(), bells);
}

}  // namespace
}  // namespace melo
