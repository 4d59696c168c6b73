// The interface driver against a scripted card: the reset and what it sends,
// the command exchange, the parser of everything the card sends, the
// settings' byte forms and refusals, the time code and the chase cue.
#include "midi/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/scripted_port.h"
#include "platform/midicard.h"
#include "song/driverlink.h"
#include "support/error_capture.h"
#include "support/scripted_backend.h"

namespace melo {
namespace {

using testing::AsText;
using testing::Card;
using testing::CardSends;
using testing::Cmd;
using testing::Written;

// What the callbacks got, in order ("rec 90", "clock", ...).
std::vector<std::string> g_events;
std::vector<uint8_t> g_recorded;
std::vector<uint8_t> g_exclusive;
// The cue callback moves the frame to `g_cue_to` and answers `g_cue_answer`.
int32_t g_cue_seen = -1;
int32_t g_cue_to = -1;
uint32_t g_cue_answer = 0;
std::vector<std::string> g_messages;

std::string Hex(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

void OnRequest(uint8_t which) { g_events.push_back("req " + Hex(which)); }
void OnRecord(uint8_t byte) {
  g_recorded.push_back(byte);
  g_events.push_back("rec " + Hex(byte));
}
void OnExclusive(uint8_t byte) { g_exclusive.push_back(byte); }
void OnClock() { g_events.push_back("clock"); }
void OnMeasureEnd() { g_events.push_back("measure"); }
uint32_t OnCue(int32_t* frame) {
  g_cue_seen = *frame;
  if (g_cue_to >= 0) *frame = g_cue_to;
  return g_cue_answer;
}
void OnMessage(const char* text) { g_messages.push_back(text); }

const MpuCallbacks kCallbacks = {OnRequest, OnRecord, OnExclusive, OnClock, OnMeasureEnd, OnCue};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetScriptedCard();
    g_events.clear();
    g_recorded.clear();
    g_exclusive.clear();
    g_messages.clear();
    g_cue_seen = g_cue_to = -1;
    g_cue_answer = 0;
    MpuInit(&testing::ScriptedPorts(), 2, 0x330, kCallbacks);
    MpuSetMessageHook(OnMessage);
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
    ASSERT_EQ(MpuReset(), 1);
    MpuSetClockSource(kMpuInternal);
    MpuSetRecordFilter(0xDB);
    MpuSetRelativeTempo(64);
    MpuSetSmpteStart(0);
    MpuClearAllEnd();
    MpuClearRealTimeFlags();
    MpuClearRecordCounter();
    MpuTakeSongPositionFlag();
    Card().ForgetTraffic();
  }
  void TearDown() override { MpuShutdown(); }

  // Resets the card again with a revision and port answer.
  void ResetWithPorts(int revision, int port_answer) {
    Card().request_answers[0xAD] = uint8_t(revision);
    Card().request_answers[0xAE] = uint8_t(port_answer);
    ASSERT_EQ(MpuReset(), 1);
    Card().ForgetTraffic();
  }

  // The bytes reach the driver as one interrupt.
  void Interrupt(std::initializer_list<uint8_t> bytes) {
    CardSends(bytes);
    ASSERT_NE(Card().handler, nullptr);
    Card().handler();
  }
};

// ------------------------------------------------------------------ reset

TEST_F(DriverTest, WithoutACardTheResetFailsAfter5000StatusReadsAndNothingTouchesThePortsAfterwards) {
  Card().forced_status = 0x40;
  EXPECT_EQ(MpuReset(), 0);
  EXPECT_EQ(Card().status_reads, 5000);
  EXPECT_EQ(Card().writes, 0);  // no reset command went out
  EXPECT_EQ(Card().data_reads, 1);
  EXPECT_EQ(MpuPresent(), 0);

  Card().ForgetTraffic();
  EXPECT_EQ(MpuReadData(), -1);
  EXPECT_EQ(MpuRequest(0xAD), -1);
  EXPECT_EQ(MpuWriteData(0x90), 0);
  EXPECT_EQ(MpuCommand(0x95), 0);
  EXPECT_EQ(MpuSendShort(0, 0xC0, 5), 1);
  EXPECT_EQ(MpuBeginSystem(), 0);
  MpuStartPlay(0);
  MpuSetChannelMask(0xFFFF);
  EXPECT_EQ(Card().PortAccesses(), 0);
}

TEST_F(DriverTest, AResetThatIsNeverAcknowledgedFailsAfterItsPollLimits) {
  struct Case {
    const char* name;
    bool answers;
    std::vector<uint8_t> noise;  // bytes the card sends instead of 0xFE
    int status_reads;
  };
  const Case cases[] = {
      {"silent card", false, {}, 1 + 10000},
      {"five stray bytes", false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xFE}, 1 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card().answers = c.answers;
    Card().fifo.clear();
    Card().ForgetTraffic();
    // The first read of the reset discards a byte: put one there to take.
    Card().fifo.push_back(0x00);
    Card().fifo.insert(Card().fifo.end(), c.noise.begin(), c.noise.end());
    EXPECT_EQ(MpuReset(), 0);
    EXPECT_EQ(Card().status_reads, c.status_reads);
    EXPECT_EQ(Written(), "CFF");
    EXPECT_EQ(MpuPresent(), 0);
  }
}

TEST_F(DriverTest, FourStrayBytesBeforeTheAcknowledgeStillReset) {
  Card().answers = false;
  CardSends({0x00, 0x11, 0x22, 0x33, 0x44, 0xFE});
  EXPECT_EQ(MpuReset(), 1);
  EXPECT_EQ(MpuPresent(), 1);
}

TEST_F(DriverTest, TheResetInitialisesTheCardInItsFixedOrder) {
  MpuSetSwitch32(1);
  MpuSetSwitch31(1);
  Card().ForgetTraffic();
  ASSERT_EQ(MpuReset(), 1);
  const std::vector<int> expected = {
      Cmd(0xFF), Cmd(0x87), Cmd(0xEC), 0xFF, Cmd(0x90), Cmd(0x34), Cmd(0x8C), Cmd(0x96), Cmd(0x38), Cmd(0x39),
      Cmd(0x8F), Cmd(0x98), Cmd(0x9A), Cmd(0x9C), Cmd(0x9E), Cmd(0x30),
      // the port set-up: one port (revision without bit 3)
      Cmd(0xAD), Cmd(0xEB), 0x01, Cmd(0xEB), 0x11, Cmd(0xEB), 0x21, Cmd(0xEB), 0x31, Cmd(0xEB), 0x41, Cmd(0xEB),
      0x51, Cmd(0xEB), 0x61, Cmd(0xEB), 0x71, Cmd(0xEB), 0x91, Cmd(0xEB), 0xA1, Cmd(0xEB), 0xF1, Cmd(0x3C)};
  EXPECT_EQ(Written(), AsText(expected));
  EXPECT_EQ(MpuPortCount(), 1);
  EXPECT_EQ(MpuGetTempo(), 100);
  EXPECT_EQ(MpuGetClocksPerClick(), 24);
  EXPECT_EQ(MpuGetBeatsPerMeasure(), 4);
  EXPECT_EQ(MpuGetThruPorts(), 1);
}

TEST_F(DriverTest, TheSwitchesAdd0x32BeforeAnd0x31AfterThePortSetUp) {
  MpuSetSwitch32(0);
  MpuSetSwitch31(0);
  EXPECT_EQ(Written(), "C32 C31");  // each also goes out at once
  Card().ForgetTraffic();
  ASSERT_EQ(MpuReset(), 1);
  const std::string sent = Written();
  const size_t c30 = sent.find("C30 C32 CAD");
  EXPECT_NE(c30, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(sent.size() - 7), "C3C C31") << sent;
}

TEST_F(DriverTest, ThePortAnswerGivesThePortCountAndEachPlayTrackItsPort) {
  struct Case {
    int revision;
    int answer;
    int ports;
    std::vector<int> track_masks;
    bool asks_ports;
  };
  const Case cases[] = {
      {0x00, 7, 1, {1, 1, 1, 1, 1, 1, 1, 1}, false},
      {0x08, 3, 2, {1, 2, 1, 2, 1, 2, 1, 2}, true},
      {0x08, 7, 3, {1, 2, 4, 1, 2, 4, 1, 2}, true},
      {0x0B, 15, 4, {1, 2, 4, 8, 1, 2, 4, 8}, true},
      {0x08, 5, 1, {1, 1, 1, 1, 1, 1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "revision " << c.revision << " answer " << c.answer);
    Card().request_answers[0xAD] = uint8_t(c.revision);
    Card().request_answers[0xAE] = uint8_t(c.answer);
    Card().ForgetTraffic();
    ASSERT_EQ(MpuReset(), 1);
    EXPECT_EQ(MpuPortCount(), c.ports);
    EXPECT_EQ(MpuRevision(), c.revision);
    std::vector<int> routing;
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(MpuTrackPorts(t), c.track_masks[size_t(t)]) << "track " << t;
      routing.push_back(Cmd(0xEB));
      routing.push_back(t * 16 + c.track_masks[size_t(t)]);
    }
    const int all = (1 << c.ports) - 1;
    for (int code : {0x91, 0xA0 + all, 0xF0 + all}) {
      routing.push_back(Cmd(0xEB));
      routing.push_back(code);
    }
    routing.push_back(Cmd(0x3C));
    std::vector<int> head = {Cmd(0xAD)};
    if (c.asks_ports) head.push_back(Cmd(0xAE));
    head.insert(head.end(), routing.begin(), routing.end());
    const std::string sent = Written();
    EXPECT_NE(sent.find(AsText(head)), std::string::npos) << sent;
  }
}

// ---------------------------------------------------------- the exchange

TEST_F(DriverTest, BytesThatArriveDuringACommandReachTheirCallbacksBeforeItReturns) {
  Card().before_ack[0x95] = {0xFD, 0x05, 0x90, 0x3C, 0x40, 0xF2};
  EXPECT_EQ(MpuSetClockToHost(1), 1);
  g_events.push_back("returned");
  const std::vector<std::string> expected = {"clock",  "rec 05",  "rec 90", "rec 3C",
                                             "rec 40", "req F2", "returned"};
  EXPECT_EQ(g_events, expected);
  // The line was masked for the exchange and put back unmasked.
  EXPECT_FALSE(Card().masked);
  EXPECT_EQ(Card().interrupt_depth, 0);
}

TEST_F(DriverTest, ACommandWithoutAcknowledgeFailsAfterNineReadsAndSendsNoData) {
  Card().unanswered = {0xE0};
  EXPECT_EQ(MpuCommand(0xE0, {100}), 0);
  EXPECT_EQ(Written(), "CE0");
  EXPECT_EQ(Card().data_reads, 0);  // every read timed out
  EXPECT_EQ(Card().status_reads, 1 + 9 * 32768);
}

TEST_F(DriverTest, ShortMessagesGoOutEvenWhenTheirCommandIsNotAcknowledged) {
  Card().unanswered = {0xD3};
  EXPECT_EQ(MpuSendShort(3, 0xC0, 7), 1);
  EXPECT_EQ(Written(), "CD3 C0 07");
}

TEST_F(DriverTest, ARequestReturnsTheAnswerAfterTheAcknowledge) {
  Card().request_answers[0xAC] = 0x15;
  Card().before_ack[0xAC] = {0xFD};
  EXPECT_EQ(MpuRequest(0xAC), 0x15);
  EXPECT_EQ(g_events, std::vector<std::string>{"clock"});
  Card().unanswered = {0xAB};
  EXPECT_EQ(MpuRequest(0xAB), -1);
}

TEST_F(DriverTest, MessagesOnEveryPortUseOnePlayTrackPerPort) {
  ResetWithPorts(0x08, 7);
  EXPECT_EQ(MpuSendShort(-1, 0xB0, 0x7B), 1);
  EXPECT_EQ(Written(), "CD0 B0 7B CD1 B0 7B CD2 B0 7B");
  Card().ForgetTraffic();
  EXPECT_EQ(MpuSendLong(5, 0x90, 0x3C, 0x40), 1);
  EXPECT_EQ(Written(), "CD5 90 3C 40");
}

TEST_F(DriverTest, TheInterruptMasksDrainsEveryByteUnmasksAndEndsTheInterrupt) {
  Interrupt({0xFD, 0xFD, 0xF3});
  EXPECT_EQ(g_events, (std::vector<std::string>{"clock", "clock", "req F3"}));
  EXPECT_TRUE(Card().fifo.empty());
  EXPECT_FALSE(Card().masked);
  EXPECT_EQ(Card().end_of_interrupts, 1);
}

TEST_F(DriverTest, DisableAndRestoreNestAndPutBackTheLineAsItWas) {
  ASSERT_FALSE(Card().masked);
  MpuDisableIrq();
  EXPECT_TRUE(Card().masked);
  MpuDisableIrq();
  MpuRestoreIrq();
  EXPECT_TRUE(Card().masked);
  MpuRestoreIrq();
  EXPECT_FALSE(Card().masked);
  EXPECT_EQ(Card().interrupt_depth, 0);
}

TEST_F(DriverTest, TheSongsTrackSettersHoldTheInterruptThroughTheDriverLink) {
  ASSERT_FALSE(Card().masked);
  Driver().hold_interrupt(true);
  EXPECT_TRUE(Card().masked);
  EXPECT_EQ(Card().interrupt_depth, 0);  // interrupts themselves stay on
  Driver().hold_interrupt(true);
  Driver().hold_interrupt(false);
  EXPECT_TRUE(Card().masked);
  Driver().hold_interrupt(false);
  EXPECT_FALSE(Card().masked);
  // After the shutdown the song's holds reach nothing.
  MpuShutdown();
  const int changes = Card().mask_changes;
  Driver().hold_interrupt(true);
  Driver().hold_interrupt(false);
  EXPECT_EQ(Card().mask_changes, changes);
}

TEST_F(DriverTest, ShutdownMasksTheLineAndTakesTheHandlerAway) {
  MpuShutdown();
  EXPECT_TRUE(Card().masked);
  EXPECT_EQ(Card().handler, nullptr);
}

// ---------------------------------------------------------------- parser

TEST_F(DriverTest, TheIdleStateSortsTheCardsOwnBytes) {
  Interrupt({0xFE, 0xF0, 0xF7, 0xF9, 0xF8, 0xFD, 0xFA, 0xFB});
  EXPECT_EQ(g_events, (std::vector<std::string>{"req F0", "req F7", "req F9", "rec F8", "clock"}));
  EXPECT_EQ(MpuAllEnd(), 0);
  Interrupt({0xFC});
  EXPECT_EQ(MpuAllEnd(), 1);
  MpuClearAllEnd();
  EXPECT_EQ(MpuAllEnd(), 0);
  EXPECT_EQ(MpuParserStateNow(), MpuParserState::kIdle);
}

TEST_F(DriverTest, RecordDataUnderRunningStatusReachesTheRecordCallbackUnchangedAndCountsNotes) {
  const std::vector<uint8_t> stream = {
      0x00, 0x90, 0x3C, 0x40,  // note on
      0x10, 0x3E, 0x50,        // note on, running status
      0x05, 0x3C, 0x00,        // velocity 0: a note off
      0x07, 0x80, 0x3E, 0x40,  // note off
      0x03, 0x40, 0x40,        // note on again, running status 80: note off
      0x02, 0xB0, 0x07, 0x64,  // a controller changes nothing
  };
  for (uint8_t b : stream) Interrupt({b});
  EXPECT_EQ(g_recorded, stream);
  EXPECT_EQ(MpuNotesHeld(), -1);
  EXPECT_EQ(MpuRunningStatus(), 0xB0);
  EXPECT_EQ(MpuParserStateNow(), MpuParserState::kIdle);
  EXPECT_EQ(MpuClearRecordCounter(), 1);
  EXPECT_EQ(Written(), "CBA");
  EXPECT_EQ(MpuNotesHeld(), 0);
}

TEST_F(DriverTest, AVelocityZeroNoteOnCountsAsANoteOff) {
  Interrupt({0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x40, 0x40});
  EXPECT_EQ(MpuNotesHeld(), 2);
  Interrupt({0x00, 0x90, 0x3C, 0x00});
  EXPECT_EQ(MpuNotesHeld(), 1);
}

TEST_F(DriverTest, TheRecordFilterReplacesADroppedMessageWithOneNothingMark) {
  struct Case {
    uint8_t mask;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {0xDB, {0x0A, 0xA0, 0x3C, 0x20}, {0x0A, 0xF8}},              // key aftertouch
      {0xDB, {0x0A, 0xD0, 0x20}, {0x0A, 0xF8}},                    // channel aftertouch
      {0xDB, {0x0A, 0xA0, 0x3C, 0x20, 0x01, 0x3D, 0x10}, {0x0A, 0xF8, 0x01, 0xF8}},  // and under running status
      {0x02, {0x0A, 0x80, 0x3C, 0x20}, {0x0A, 0xF8}},              // only note-ons allowed
      {0x02, {0x0A, 0x90, 0x3C, 0x20}, {0x0A, 0x90, 0x3C, 0x20}},
      {0xFF, {0x0A, 0xA0, 0x3C, 0x20}, {0x0A, 0xA0, 0x3C, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AsText(std::vector<int>(c.in.begin(), c.in.end())));
    g_recorded.clear();
    MpuSetRecordFilter(c.mask);
    EXPECT_EQ(MpuGetRecordFilter(), c.mask);
    MpuClearRecordCounter();
    for (uint8_t b : c.in) Interrupt({b});
    EXPECT_EQ(g_recorded, c.out);
    EXPECT_EQ(MpuParserStateNow(), MpuParserState::kIdle);
    EXPECT_EQ(MpuNotesHeld(), c.mask == 0x02 && c.in[1] == 0x90 ? 1 : 0);
  }
}

TEST_F(DriverTest, AMeasureEndMarkCallsItsCallbackBeforeTheRecordCallback) {
  Interrupt({0x00, 0xF9, 0x05, 0xFC, 0x00, 0xF8});
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"rec 00", "measure", "rec F9", "rec 05", "rec FC", "rec 00", "rec F8"}));
  EXPECT_EQ(MpuAllEnd(), 0);  // a data end in record data is not the all-end
}

// Mended: a status byte without data bytes after a timing byte, or a data
// byte before any status, used to leave the parser in its data state for
// good, swallowing clocks and requests.
TEST_F(DriverTest, AStatusWithoutDataOrADataByteWithoutStatusSendsTheParserBackToIdle) {
  const std::vector<uint8_t> cases[] = {{0x05, 0xF5}, {0x05, 0xFD}, {0x05, 0x3C}};
  for (const std::vector<uint8_t>& bytes : cases) {
    SCOPED_TRACE(AsText(std::vector<int>(bytes.begin(), bytes.end())));
    MpuInit(&testing::ScriptedPorts(), 2, 0x330, kCallbacks);  // no running status yet
    g_events.clear();
    for (uint8_t b : bytes) Interrupt({b});
    EXPECT_EQ(MpuParserStateNow(), MpuParserState::kIdle);
    Interrupt({0xFD, 0xF1});
    EXPECT_EQ(g_events, (std::vector<std::string>{"rec 05", "rec F8", "clock", "req F1"}));
  }
}

TEST_F(DriverTest, SystemMessagesSetTheSongPositionSongSelectAndRealTimeFlags) {
  Interrupt({0xFF, 0xF2, 0x05, 0x02});
  EXPECT_EQ(MpuSongPosition(), 2 * 128 + 5);
  EXPECT_EQ(MpuTakeSongPositionFlag(), 1);
  EXPECT_EQ(MpuTakeSongPositionFlag(), 0);
  Interrupt({0xFF, 0xF3, 0x09});
  EXPECT_EQ(MpuSongSelect(), 9);
  Interrupt({0xFF, 0xFA, 0xFF, 0xFC});
  EXPECT_EQ(MpuRealTimeFlags(), 1 | 4);
  Interrupt({0xFF, 0xFB});
  EXPECT_EQ(MpuRealTimeFlags(), 7);
  MpuClearRealTimeFlags();
  EXPECT_EQ(MpuRealTimeFlags(), 0);
  Interrupt({0xFF, 0x99, 0xFD});  // an unknown system byte: back to idle
  EXPECT_EQ(g_events.back(), "clock");
}

// Mended: bytes of 0x80 and more in a position message made positions past
// the 14 bits a Song Position Pointer carries.
TEST_F(DriverTest, SongPositionsAreHeldTo14Bits) {
  Interrupt({0xFF, 0xF2, 0x85, 0xFF});
  EXPECT_EQ(MpuSongPosition(), 0x7F * 128 + 0x05);
  EXPECT_LE(MpuSongPosition(), 16383);
}

TEST_F(DriverTest, SystemExclusiveReachesItsCallbackByteForByteAndTimeCodeIsTakenApart) {
  Interrupt({0xFF, 0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7, 0xFD});
  EXPECT_EQ(g_exclusive, (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
  EXPECT_EQ(g_events, std::vector<std::string>{"clock"});

  // Not a full frame (sub-ID 02): dropped whole, up to its F7.
  g_exclusive.clear();
  g_events.clear();
  Interrupt({0xFF, 0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0xF7, 0xFD});
  EXPECT_TRUE(g_exclusive.empty());
  EXPECT_EQ(MpuTimeCodeState(), 0);
  EXPECT_EQ(g_events, std::vector<std::string>{"clock"});

  // A full frame.
  Interrupt({0xFF, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x02, 0x03, 0x04, 0xF7});
  EXPECT_EQ(MpuTimeCodeState(), 1);
  const MpuTimeCode code = MpuLastTimeCode();
  EXPECT_EQ(code.hours, 0x41);
  EXPECT_EQ(code.minutes, 2);
  EXPECT_EQ(code.seconds, 3);
  EXPECT_EQ(code.frames, 4);
  EXPECT_EQ(MpuParserStateNow(), MpuParserState::kIdle);
  EXPECT_TRUE(g_exclusive.empty());
}

// Mended: an empty message (F0 F7) left the parser waiting for another F7.
TEST_F(DriverTest, AnEmptySystemExclusiveMessageEndsAtItsF7) {
  Interrupt({0xFF, 0xF0, 0xF7, 0xFD});
  EXPECT_EQ(g_exclusive, (std::vector<uint8_t>{0xF0, 0xF7}));
  EXPECT_EQ(g_events, std::vector<std::string>{"clock"});
}

TEST_F(DriverTest, TheSmpteStatusMessagesSetLockAndDropout) {
  Interrupt({0xFF, 0xFF, 0x05, 0x00});  // an unknown status byte is skipped
  MpuSetClockSource(kMpuSmpte);
  EXPECT_EQ(MpuRealTimeFlags(), 2);
  EXPECT_EQ(MpuAllEnd(), 0);
  Interrupt({0xFF, 0xFF, 0x01});
  EXPECT_EQ(MpuRealTimeFlags(), 2 | 4);
  EXPECT_EQ(MpuAllEnd(), 1);  // a dropout ends like all-end
  MpuClearRealTimeFlags();
  EXPECT_EQ(MpuRealTimeFlags(), 0);
}

// ------------------------------------------------------------- settings

TEST_F(DriverTest, TimeBaseTempoAndMetronomeSendTheirBytesAndRefuseOtherValues) {
  struct Case {
    const char* name;
    int (*set)(int);
    int value;
    int result;
    const char* sent;
  };
  const Case cases[] = {
      {"time base", MpuSetTimeBase, 100, 0, ""},     {"time base", MpuSetTimeBase, 192, 1, "CC8"},
      {"time base", MpuSetTimeBase, 48, 1, "CC2"},   {"time base", MpuSetTimeBase, 24, 0, ""},
      {"tempo", MpuSetTempo, 7, 0, ""},              {"tempo", MpuSetTempo, 251, 0, ""},
      {"tempo", MpuSetTempo, 8, 1, "CE0 08"},        {"tempo", MpuSetTempo, 250, 1, "CE0 FA"},
      {"click", MpuSetClocksPerClick, 0, 0, ""},     {"click", MpuSetClocksPerClick, 12, 1, "CE4 0C"},
      {"beats", MpuSetBeatsPerMeasure, 251, 0, ""},  {"beats", MpuSetBeatsPerMeasure, 3, 1, "CE6 03"},
      {"metronome", MpuSetMetronome, 0, 1, "C84"},   {"metronome", MpuSetMetronome, 1, 1, "C83"},
      {"metronome", MpuSetMetronome, 2, 1, "C85"},   {"metronome", MpuSetMetronome, 3, 0, ""},
      {"interval", MpuSetClockInterval, 30, 1, "CE7 78"}, {"interval", MpuSetClockInterval, 64, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.value);
    Card().ForgetTraffic();
    EXPECT_EQ(c.set(c.value), c.result);
    EXPECT_EQ(Written(), c.sent);
  }
  EXPECT_EQ(MpuGetTempo(), 250);
  EXPECT_EQ(MpuGetClocksPerClick(), 12);
  EXPECT_EQ(MpuGetBeatsPerMeasure(), 3);
  EXPECT_EQ(MpuMinTimeBase(), 48);
  EXPECT_EQ(MpuMaxTimeBase(), 192);
}

TEST_F(DriverTest, TheExtendedTimeBasesNeedTheRevisionBitOfTheExtension) {
  const struct {
    int base;
    const char* sent;
  } cases[] = {{216, "CC9"}, {240, "CCA"}, {384, "CCB"}, {480, "CCC"}, {960, "CCD"}};
  ResetWithPorts(0x08, 0);  // the port extension only
  for (const auto& c : cases) {
    Card().ForgetTraffic();
    EXPECT_EQ(MpuSetTimeBase(c.base), 0) << c.base;
    EXPECT_EQ(Written(), "") << c.base;
    EXPECT_FALSE(MpuAcceptsTimeBase(c.base)) << c.base;
  }
  EXPECT_TRUE(MpuAcceptsTimeBase(192));
  EXPECT_EQ(MpuMaxTimeBase(), 192);
  ResetWithPorts(0x18, 0);
  for (const auto& c : cases) {
    Card().ForgetTraffic();
    EXPECT_EQ(MpuSetTimeBase(c.base), 1) << c.base;
    EXPECT_EQ(Written(), c.sent) << c.base;
    EXPECT_TRUE(MpuAcceptsTimeBase(c.base)) << c.base;
  }
  EXPECT_EQ(MpuMaxTimeBase(), 960);
  Card().ForgetTraffic();
  EXPECT_EQ(MpuSetTimeBase(1000), 0);
  EXPECT_EQ(Written(), "");
  EXPECT_FALSE(MpuAcceptsTimeBase(1000));
}

TEST_F(DriverTest, TheClockSourceIsSetUpOrRefusedAndARefusalKeepsTheOldOne) {
  ResetWithPorts(0x08, 3);  // two ports
  struct Case {
    int source;
    int result;
    const char* sent;
    int stored;
  };
  const Case cases[] = {
      {kMpuMidiClock, 1, "C3C C1D C82", kMpuMidiClock},
      {kMpuFsk, 0, "C3C C1D", kMpuMidiClock},
      {kMpuSmpte, 1, "C3D C0C C2D", kMpuSmpte},
      {7, 0, "C3C C1D", kMpuSmpte},
      {kMpuInternal, 1, "C3C C1D C80", kMpuInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Card().ForgetTraffic();
    EXPECT_EQ(MpuSetClockSource(c.source), c.result);
    EXPECT_EQ(Written(), c.sent);
    EXPECT_EQ(MpuGetClockSource(), c.stored);
  }
  ResetWithPorts(0x00, 0);  // one port: FSK is allowed
  EXPECT_EQ(MpuSetClockSource(kMpuFsk), 1);
  EXPECT_EQ(Written(), "C3C C1D C81");
}

TEST_F(DriverTest, TheSwitchesAndMasksSendTheirCommands) {
  EXPECT_EQ(MpuSetThru(1), 1);
  MpuSetThru(0);
  MpuSetDataInStop(1);
  MpuSetDataInStop(0);
  MpuSetClockToHost(0);
  MpuSetExclusiveToHost(1);
  MpuSetExclusiveToHost(0);
  MpuSetChannelMask(0x80F1);
  const uint8_t delay[3] = {3, 2, 0x58};
  EXPECT_EQ(MpuCommandBuffer(0xF4, 3, delay), 1);
  EXPECT_EQ(Written(), "C89 C88 C8B C8A C94 C97 C96 CEE F1 CEF 80 CF4 03 02 58");
}

TEST_F(DriverTest, TheThruPortsMustLieWithinThePortsPresent) {
  ResetWithPorts(0x08, 3);  // two ports
  EXPECT_EQ(MpuSetThruPorts(0x02, 1), 1);
  EXPECT_EQ(Written(), "CEB 92");
  EXPECT_EQ(MpuGetThruPorts(), 2);
  Card().ForgetTraffic();
  EXPECT_EQ(MpuSetThruPorts(0x04, 1), 0);
  EXPECT_EQ(MpuSetThruPorts(0x80, 1), 0);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(MpuGetThruPorts(), 2);
  EXPECT_EQ(MpuSetThruPorts(0x03, 0), 1);  // stored, not sent
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(MpuGetThruPorts(), 3);
}

TEST_F(DriverTest, TheTransportSendsItsCommandsForEachClockSource) {
  struct Case {
    int source;
    void (*run)();
    const char* sent;
  };
  const Case cases[] = {
      {kMpuInternal, [] { MpuPrepareStart(1); }, "CB8 CBA C91"},
      {kMpuInternal, [] { MpuPrepareStart(0); }, "CB8 CBA C90"},
      {kMpuSmpte, [] { MpuPrepareStart(1); }, "C3B"},
      {kMpuInternal, [] { MpuStartPlay(0); }, "CB8 C0A CE1 40"},
      {kMpuInternal, [] { MpuStartPlay(1); }, "CB8 C0B CE1 40"},
      {kMpuInternal, [] { MpuStopPlay(); }, "C05"},
      {kMpuSmpte, [] { MpuStopPlay(); }, "C05 C3A"},
      {kMpuMidiClock, [] { MpuStartRecord(0); }, "C20"},
      {kMpuInternal, [] { MpuStartRecord(0); }, "CB8 C2A"},
      {kMpuFsk, [] { MpuStartRecord(1); }, "CB8 C2B"},
      {kMpuInternal, [] { MpuStopRecord(); }, "C15"},
      {kMpuSmpte, [] { MpuStopRecord(); }, "C15 C3A"},
      {kMpuInternal, [] { MpuBeginSystem(); }, "CDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    MpuSetClockSource(c.source);
    Card().ForgetTraffic();
    c.run();
    EXPECT_EQ(Written(), c.sent);
  }
}

// Mended: the reset set the stored relative tempo to 100, which the next
// start sent, so that songs played 1.56 times too fast.
TEST_F(DriverTest, EveryStartSendsTheTempoRatioLastChosenEvenAfterAReset) {
  MpuSetRelativeTempo(32);
  ASSERT_EQ(MpuReset(), 1);
  Card().ForgetTraffic();
  MpuStartPlay(0);
  EXPECT_EQ(Written(), "CB8 C0A CE1 20");
  EXPECT_EQ(MpuGetRelativeTempo(), 32);
}

TEST_F(DriverTest, TrackDataAnswersARequestWithTheTimingByteAndUpToThreeBytes) {
  MpuReplyTrackData(3, 0x10, 3, 0x90, 0x3C, 0x40);
  MpuReplyTrackData(3, 0x00, 0, 0, 0, 0);
  MpuReplyTrackData(3, 0x05, 1, 0xFC, 0, 0);
  EXPECT_EQ(Written(), "10 90 3C 40 00 05 FC");
  EXPECT_EQ(MpuSendByte(0xF8), 1);
}

TEST_F(DriverTest, TheDataLengthOfEachStatus) {
  const int expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};
  for (int nibble = 0; nibble < 16; ++nibble)
    EXPECT_EQ(MpuDataLength(uint8_t(nibble * 16 + 3)), expected[nibble]) << nibble;
}

TEST_F(DriverTest, TheSongModelsTempoMeterTimeBaseRatioOffsetAndMessagesReachTheCard) {
  Driver().set_tempo(120);
  Driver().set_meter(3, 24);
  Driver().set_timebase(96);
  Driver().set_relative_tempo(128);
  Driver().set_smpte_offset(1234);
  const uint8_t patch[2] = {0xC1, 0x05};
  Driver().send_now(2, patch, 2);
  const uint8_t note[3] = {0x91, 0x3C, 0x40};
  Driver().send_now(0, note, 3);
  EXPECT_EQ(Written(), "CE0 78 CE6 03 CE4 18 CC4 CE1 80 CD2 C1 05 CD0 91 3C 40");
  EXPECT_EQ(MpuGetSmpteStart(), 1234u);

  MpuShutdown();
  Card().ForgetTraffic();
  Driver().set_tempo(90);
  EXPECT_EQ(Card().PortAccesses(), 0);
}

TEST_F(DriverTest, AMessageOnAPlayTrackThatDoesNotExistIsAnInternalError) {
  testing::ErrorCapture errors;
  MpuSendShort(8, 0xC0, 1);
  EXPECT_EQ(Written(), "");
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].kind, "INTERNAL ERROR");
  EXPECT_EQ(errors.errors()[0].module, "mpu");
}

// ------------------------------------------------------------- time code

// The drop-frame arithmetic written out the long way, to hold the driver's to.
uint32_t LongNominalToReal(uint32_t nominal) {
  uint32_t real = nominal / 18000 * 17982;
  const uint32_t r = nominal % 18000;
  real += r;
  for (uint32_t k = 1; k <= 9; ++k)
    if (r >= k * 1800 + 2) real -= 2;
  return real;
}

uint32_t LongRealToNominal(uint32_t real) {
  const uint32_t r = real % 17982;
  static const uint32_t kAbove[] = {16183, 14385, 12587, 10789, 8991, 7193, 5395, 3597};
  uint32_t add = 0;
  for (int i = 0; i < 8 && add == 0; ++i)
    if (r > kAbove[i]) add = 18 - 2 * uint32_t(i);
  if (add == 0 && r >= 1800) add = 2;
  return real / 17982 * 18000 + r + add;
}

TEST_F(DriverTest, DropFrameTimeCode000100Frame02IsRealFrame1800AndBack) {
  const MpuTimeCode code = {0x40, 1, 0, 2};
  EXPECT_TRUE(MpuTimeCodeDropFrame(code.hours));
  EXPECT_EQ(MpuTimeCodeToReal(code), 1800u);
  const MpuTimeCode split = MpuSplitRealFrame(1800, kMpu30DropFrame);
  EXPECT_EQ(split.hours, 0x40);
  EXPECT_EQ(split.minutes, 1);
  EXPECT_EQ(split.seconds, 0);
  EXPECT_EQ(split.frames, 2);
  // Non-drop rate bits: the nominal number itself.
  EXPECT_EQ(MpuTimeCodeToReal({0x60 | 1, 1, 0, 2}), 108000u + 1802u);
  EXPECT_EQ(MpuTimeCodeHour(0x61), 1);
  EXPECT_EQ(MpuNominalFrame(1, 2, 3, 4), 108000u + 3600u + 90u + 4u);
}

TEST_F(DriverTest, DropFrameConversionsAgreeWithTheLongFormOverTwoHours) {
  for (uint32_t n = 0; n < 2 * 108000; ++n) {
    ASSERT_EQ(MpuNominalToReal(n), LongNominalToReal(n)) << "nominal " << n;
    ASSERT_EQ(MpuRealToNominal(n), LongRealToNominal(n)) << "real " << n;
  }
}

// --------------------------------------------------------------- chase

void SendFullFrame(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames) {
  CardSends({0xFF, 0xF0, 0x7F, 0x7F, 0x01, 0x01, hours, minutes, seconds, frames, 0xF7});
  Card().handler();
}

TEST_F(DriverTest, TheChaseCuesOneSecondAfterTheTimeCodeAtASixteenthNote) {
  MpuSetClockSource(kMpuSmpte);
  EXPECT_EQ(MpuChase(), 0);  // no time code yet
  SendFullFrame(0x40, 0, 10, 0);  // 00:00:10;00 drop-frame: real frame 300
  Interrupt({0xFF, 0xFF, 0x01});  // a dropout the cue clears
  Card().ForgetTraffic();
  g_cue_to = 333;
  g_cue_answer = 20;
  EXPECT_EQ(MpuChase(), 1);
  EXPECT_EQ(g_cue_seen, 330);
  EXPECT_EQ(Written(), "C3A CF4 02 40 00 0B 03 CF4 03 02 58");
  EXPECT_EQ(g_messages, std::vector<std::string>{"DEBUG: orig=300 cue=333 spp=20"});
  EXPECT_EQ(MpuSongPosition(), 20);
  EXPECT_EQ(MpuTimeCodeState(), 0);
  EXPECT_EQ(MpuRealTimeFlags() & 4, 0);
  EXPECT_EQ(MpuChase(), 0);  // the time code was taken
}

// Each rate counts its own frames: the cue lies one second of that rate
// after the code, and the cue point goes back with the code's rate bits.
TEST_F(DriverTest, TheChaseCuesOneSecondLaterAtEachOfTheFourRates) {
  struct Case {
    uint8_t hours;  // 01 with the rate bits
    uint32_t orig;  // 01:02:03:04 in real frames
    const char* cue_point;
  };
  const Case kCases[] = {
      {0x01, (3600 + 123) * 24 + 4, "CF4 02 01 02 04 04"},
      {0x21, (3600 + 123) * 25 + 4, "CF4 02 21 02 04 04"},
      {0x41, 107892 + 1800 + 1798 + 90 + 4 - 2, "CF4 02 41 02 04 04"},  // ;00 and ;01 of minute 2 do not exist
      {0x61, (3600 + 123) * 30 + 4, "CF4 02 61 02 04 04"},
  };
  MpuSetClockSource(kMpuSmpte);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hours);
    const MpuTimeCode code = {c.hours, 2, 3, 4};
    EXPECT_EQ(MpuTimeCodeToReal(code), c.orig);
    const MpuTimeCode back = MpuSplitRealFrame(c.orig, MpuTimeCodeRate(c.hours));
    EXPECT_EQ(std::vector<int>({back.hours, back.minutes, back.seconds, back.frames}),
              std::vector<int>({c.hours, 2, 3, 4}));
    SendFullFrame(c.hours, 2, 3, 4);
    Card().ForgetTraffic();
    g_messages.clear();
    EXPECT_EQ(MpuChase(), 1);
    EXPECT_EQ(g_cue_seen, int32_t(c.orig + uint32_t(MpuFramesPerSecond(MpuTimeCodeRate(c.hours)))));
    EXPECT_EQ(Written(), std::string("C3A ") + c.cue_point + " CF4 03 02 58");
  }
  // 30 drop-frame across a minute: 00:00:59;29 and one second is 00:01:01;01
  // (frames 00 and 01 of minute 1 do not exist).
  SendFullFrame(0x40, 0, 59, 29);
  Card().ForgetTraffic();
  EXPECT_EQ(MpuChase(), 1);
  EXPECT_EQ(Written(), "C3A CF4 02 40 01 01 01 CF4 03 02 58");
}

TEST_F(DriverTest, TheChaseNeverCuesBeforeTheSmpteStartAndHoldsThePositionTo14Bits) {
  MpuSetClockSource(kMpuSmpte);
  MpuSetSmpteStart(108000);  // 01:00:00:00
  SendFullFrame(0x60, 0, 0, 5);  // non-drop
  Card().ForgetTraffic();
  g_cue_answer = 20000;
  EXPECT_EQ(MpuChase(), 1);
  EXPECT_EQ(g_cue_seen, 108000);
  EXPECT_EQ(Written(), "C3A CF4 02 61 00 00 00 CF4 03 02 58");
  EXPECT_EQ(MpuSongPosition(), 16383);
}

TEST_F(DriverTest, WithoutTheSmpteSourceTheChaseAsksWhetherASongPositionArrived) {
  EXPECT_EQ(MpuChase(), 0);
  Interrupt({0xFF, 0xF2, 0x10, 0x00});
  EXPECT_EQ(MpuChase(), 1);
  EXPECT_EQ(MpuChase(), 0);
  EXPECT_EQ(Written(), "");
}

TEST_F(DriverTest, PreparingASmpteStartForgetsAWaitingTimeCodeAndSongPosition) {
  MpuSetClockSource(kMpuSmpte);
  SendFullFrame(0x40, 0, 1, 0);
  Interrupt({0xFF, 0xF2, 0x10, 0x00});
  MpuPrepareStart(1);
  EXPECT_EQ(MpuTimeCodeState(), 0);
  EXPECT_EQ(MpuTakeSongPositionFlag(), 0);
}


// --------------------------------------------------------- on the card

class DriverOnTheCardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MpuShutdown();
    StopMidiCard();
  }
  void Start(MidiBackend* backend) {
    g_events.clear();
    StartManualMidiCard(backend);
    MpuInit(&EmulatedCardPorts(), 2, 0x330, kCallbacks);
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
  }
};

TEST_F(DriverOnTheCardTest, TheCardResetsAnswersItsPortsAndTakesCommandsAndMessages) {
  testing::ScriptedBackend backend(3);
  Start(backend.backend());
  ASSERT_EQ(MpuReset(), 1);
  EXPECT_EQ(MpuPresent(), 1);
  EXPECT_EQ(MpuPortCount(), 3);
  EXPECT_EQ(MpuRevision() & 0x08, 0x08);
  EXPECT_EQ(MpuTrackPorts(4), 2);

  // Play track 4 plays through the second port.
  EXPECT_EQ(MpuSendShort(4, 0xC2, 0x05), 1);
  const std::vector<testing::SentMessage> sent = backend.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, 1);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xC2, 0x05}));

  // A clock to the host every 6 ticks.
  EXPECT_EQ(MpuSetClockInterval(6), 1);
  EXPECT_EQ(MpuSetClockToHost(1), 1);
  AdvanceMidiCard(60);
  int clocks = 0;
  for (const std::string& e : g_events) clocks += e == "clock";
  EXPECT_EQ(clocks, 10);
  EXPECT_EQ(MpuSetClockToHost(0), 1);
}

TEST_F(DriverOnTheCardTest, ACardWithoutABackEndIsNotFound) {
  Start(nullptr);
  EXPECT_EQ(MpuReset(), 0);
  EXPECT_EQ(MpuPresent(), 0);
}

}  // namespace
}  // namespace melo
