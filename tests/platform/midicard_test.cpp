#include "platform/midicard.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/scripted_backend.h"

namespace melo {
namespace {

using melo::testing::ScriptedBackend;
using melo::testing::SentMessage;

const MidiPortIo& Io() { return EmulatedCardPorts(); }

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// Each message as "t<tick> p<port> <bytes>", joined by " | ".
std::string Messages(const std::vector<SentMessage>& sent) {
  std::string text;
  for (const SentMessage& m : sent) {
    if (!text.empty()) text += " | ";
    text += "t" + std::to_string(m.tick) + " p" + std::to_string(m.port + 1) + " " + Hex(m.bytes);
  }
  return text;
}

// The host: what a driver does with the card's bytes, small. It reads every
// byte in the interrupt handler, follows the record stream and the system
// messages so that it tells a data request from a mark, and answers each
// request at once from a script (a data end when the script is empty).
struct Host {
  struct Byte {
    uint8_t byte;
    uint64_t tick;
  };
  std::vector<Byte> received;
  std::deque<std::vector<uint8_t>> answers[9];
  std::vector<std::pair<int, uint64_t>> requests;  // source (8 = conductor), tick
  bool answer = true;
  int interrupts = 0;
  enum State { kIdle, kAfterTiming, kData, kSystem, kSysEx, kSystemData } state = kIdle;
  int left = 0;
  uint8_t running = 0;
};
Host g_host;

int DataBytes(uint8_t status) {
  switch (status >> 4) {
    case 0xC: case 0xD: return 1;
    default: return 2;
  }
}

void AnswerRequest(int source) {
  std::vector<uint8_t> answer = {0x00, 0xFC};
  if (!g_host.answers[source].empty()) {
    answer = g_host.answers[source].front();
    g_host.answers[source].pop_front();
  }
  for (uint8_t b : answer) Io().write_data(b);
}

// Bytes the host has parsed, for a wait that touches no port of the card
// (any port access may wake the card's thread by itself).
std::atomic<int> g_parsed{0};

void Parse(uint8_t b) {
  Host& h = g_host;
  h.received.push_back({b, MidiCardTicks()});
  g_parsed.fetch_add(1, std::memory_order_release);
  switch (h.state) {
    case Host::kIdle:
      if (b < 0xF0) {
        h.state = Host::kAfterTiming;
      } else if ((b <= 0xF7 || b == 0xF9)) {
        int source = b == 0xF9 ? 8 : b - 0xF0;
        h.requests.push_back({source, MidiCardTicks()});
        if (h.answer) AnswerRequest(source);
      } else if (b == 0xFF) {
        h.state = Host::kSystem;
      }
      return;
    case Host::kAfterTiming:
      if (b >= 0xF0) {
        h.state = Host::kIdle;
      } else if (b >= 0x80) {
        h.running = b;
        h.left = DataBytes(b);
        h.state = Host::kData;
      } else {
        h.left = DataBytes(h.running) - 1;
        h.state = h.left > 0 ? Host::kData : Host::kIdle;
      }
      return;
    case Host::kData:
    case Host::kSystemData:
      if (--h.left <= 0) h.state = Host::kIdle;
      return;
    case Host::kSystem:
      if (b == 0xF0) {
        h.state = Host::kSysEx;
      } else if (b == 0xF2 || b == 0xF3 || b == 0xFF) {
        h.left = b == 0xF2 ? 2 : 1;
        h.state = Host::kSystemData;
      } else {
        h.state = Host::kIdle;
      }
      return;
    case Host::kSysEx:
      if (b == 0xF7) h.state = Host::kIdle;
      return;
  }
}

void HostInterrupt() {
  ++g_host.interrupts;
  Io().mask_line(true);
  while (!(Io().read_status() & 0x80)) Parse(Io().read_data());
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().end_of_interrupt();
  Io().enable_interrupts();
}

// A command exchange as the driver makes it: the line masked, bytes before
// the acknowledge parsed, then the data bytes. Returns the answer of a
// request command (0xA0-0xAF), 1 for an acknowledged command, -1 for none.
int Exchange(uint8_t command, std::initializer_list<uint8_t> data = {}) {
  Io().disable_interrupts();
  const bool was_masked = Io().line_masked();
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().write_command(command);
  int result = -1;
  for (int reads = 0; reads < 64; ++reads) {
    if (Io().read_status() & 0x80) break;
    uint8_t b = Io().read_data();
    if (b == 0xFE) {
      result = 1;
      break;
    }
    Parse(b);
  }
  if (result == 1) {
    for (uint8_t d : data) Io().write_data(d);
    if (command >= 0xA0 && command <= 0xAF) result = (Io().read_status() & 0x80) ? -1 : Io().read_data();
  }
  Io().disable_interrupts();
  Io().mask_line(was_masked);
  Io().enable_interrupts();
  return result;
}

class MidiCardTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(1); }
  void TearDown() override {
    Io().install_handler(nullptr);
    Io().mask_line(true);
    StopMidiCard();
  }

  // A fresh card on a back end of `ports` outputs, the host's handler on
  // the unmasked line.
  void Start(int ports, bool timed_input = false) {
    Io().install_handler(nullptr);
    Io().mask_line(true);
    StopMidiCard();
    g_host = Host{};
    backend_ = std::make_unique<ScriptedBackend>(ports, timed_input);
    StartManualMidiCard(backend_->backend());
    Io().install_handler(HostInterrupt);
    Io().mask_line(false);
  }

  // What the host received since the last call, without the acknowledges.
  std::string HostBytes() {
    std::vector<uint8_t> bytes;
    for (const Host::Byte& b : g_host.received) bytes.push_back(b.byte);
    g_host.received.clear();
    return Hex(bytes);
  }

  // The ticks at which the host received `byte`.
  std::vector<uint64_t> TicksOf(uint8_t byte) {
    std::vector<uint64_t> ticks;
    for (const Host::Byte& b : g_host.received)
      if (b.byte == byte) ticks.push_back(b.tick);
    return ticks;
  }

  std::string Sent() { return Messages(backend_->Take()); }

  ScriptedBackend& backend() { return *backend_; }

  std::unique_ptr<ScriptedBackend> backend_;
};

// ------------------------------------------------------------ handshake

TEST_F(MidiCardTest, ResetIsAcknowledgedAndEmptiesTheFifo) {
  ASSERT_EQ(Exchange(0x95), 1);  // clock to host on
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  Io().mask_line(true);
  AdvanceMidiCard(3);
  EXPECT_FALSE(Io().read_status() & 0x80) << "three clocks wait";
  Io().write_command(0xFF);
  ASSERT_FALSE(Io().read_status() & 0x80);
  EXPECT_EQ(Io().read_data(), 0xFE);
  EXPECT_TRUE(Io().read_status() & 0x80) << "only the acknowledge is left after a reset";
  AdvanceMidiCard(3);
  EXPECT_TRUE(Io().read_status() & 0x80) << "the reset switched the clock to the host off";
  EXPECT_FALSE(Io().read_status() & 0x40);
}

TEST_F(MidiCardTest, ACardWithoutABackEndNeverAcknowledges) {
  Io().install_handler(nullptr);
  StopMidiCard();
  EXPECT_EQ(Io().read_status(), 0xFF) << "no card on the bus";
  StartManualMidiCard(nullptr);
  Io().write_command(0xFF);
  for (int poll = 0; poll < 100; ++poll) ASSERT_TRUE(Io().read_status() & 0x80);
  AdvanceMidiCard(10);
  Io().write_command(0xAC);
  EXPECT_TRUE(Io().read_status() & 0x80);
  EXPECT_FALSE(Io().read_status() & 0x40) << "it takes bytes; it only never answers";
}

TEST_F(MidiCardTest, EveryRequestIsAnsweredWithAnAcknowledgeAndOneByte) {
  for (int ports = 1; ports <= 4; ++ports) {
    Start(ports);
    const int kPortAnswer[] = {0, 1, 3, 7, 15};
    EXPECT_EQ(Exchange(0xAE), kPortAnswer[ports]) << ports << " ports";
    EXPECT_TRUE(Exchange(0xAD) & 0x08) << "the revision marks the port extension";
    EXPECT_TRUE(Exchange(0xAD) & 0x10) << "the revision marks the extended time bases";
  }
  EXPECT_EQ(Exchange(0xAF), 100) << "power-on tempo";
  ASSERT_EQ(Exchange(0xE0, {140}), 1);
  EXPECT_EQ(Exchange(0xAF), 140);
  ASSERT_EQ(Exchange(0xE0, {3}), 1);
  EXPECT_EQ(Exchange(0xAF), 8) << "tempo is kept within 8..250";
  EXPECT_EQ(Exchange(0x3F), 1) << "an unknown command is acknowledged";
}

TEST_F(MidiCardTest, AMaskedLineHoldsTheBytesInOrderUntilItIsUnmasked) {
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  Io().mask_line(true);
  Io().write_command(0x95);
  AdvanceMidiCard(2);
  Io().write_command(0x94);
  EXPECT_EQ(g_host.interrupts, 0);
  Io().disable_interrupts();
  Io().mask_line(false);
  EXPECT_EQ(g_host.interrupts, 0) << "not while interrupts are disabled";
  Io().enable_interrupts();
  EXPECT_EQ(g_host.interrupts, 1) << "one interrupt drains everything";
  EXPECT_EQ(HostBytes(), "FE FD FD FE");
}

// ----------------------------------------------------------------- play

TEST_F(MidiCardTest, ATrackIsPlayedFromItsAnswersTimingBytesOverflowAndRunningStatus) {
  ASSERT_EQ(Exchange(0x31), 1);  // no real-time messages at the outputs
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64},   // at once
                       {0x0A, 0x3C, 0x00},         // 10 ticks later, running status
                       {0xF8},                     // 240 ticks of nothing
                       {0x05, 0x80, 0x3C, 0x40},   // 5 more
                       {0x00, 0xFC}};              // data end
  g_host.received.clear();
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(10);
  AdvanceMidiCard(240);
  EXPECT_EQ(Sent(), "t0 p1 90 3C 64 | t10 p1 90 3C 00");
  AdvanceMidiCard(5);
  AdvanceMidiCard(20);
  EXPECT_EQ(Sent(), "t255 p1 80 3C 40");
  std::vector<std::pair<int, uint64_t>> expected = {{0, 0}, {0, 0}, {0, 10}, {0, 250}, {0, 255}};
  EXPECT_EQ(g_host.requests, expected);
  EXPECT_EQ(TicksOf(0xFC), std::vector<uint64_t>{255}) << "all end once the track ended";
}

TEST_F(MidiCardTest, MarksAndNoOperationsSendNothingAndAskAgain) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0x07, 0xF8}, {0x03, 0xF9}, {0x02, 0xC5, 0x10}, {0x01, 0x11}, {0x00, 0xFC}};
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(20);
  EXPECT_EQ(Sent(), "t12 p1 C5 10 | t13 p1 C5 11") << "a one-data-byte message under running status";
  std::vector<std::pair<int, uint64_t>> expected = {{0, 0}, {0, 7}, {0, 10}, {0, 12}, {0, 13}};
  EXPECT_EQ(g_host.requests, expected);
}

TEST_F(MidiCardTest, AllEightTracksAndTheConductorAreAskedAtStartAndAllEndComesAfterTheLast) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x8F), 1);  // conductor on
  for (int t = 0; t < 8; ++t) g_host.answers[t] = {{uint8_t(t), 0xFC}};
  g_host.answers[8] = {{0x0C, 0xFC}};
  ASSERT_EQ(Exchange(0x0A), 1);
  std::vector<std::pair<int, uint64_t>> expected;
  for (int s = 0; s < 9; ++s) expected.push_back({s, 0});
  EXPECT_EQ(g_host.requests, expected);
  AdvanceMidiCard(11);
  EXPECT_TRUE(TicksOf(0xFC).empty()) << "the conductor has not ended yet";
  AdvanceMidiCard(5);
  EXPECT_EQ(TicksOf(0xFC), std::vector<uint64_t>{12});
}

TEST_F(MidiCardTest, TheConductorChangesTempoAndRelativeTempoWhenDue) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x8F), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[8] = {{0x00, 0xE0, 120}, {0x14, 0xF8}, {0x00, 0xE1, 0x80}, {0x00, 0xFC}};
  g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0x14, 0x80, 0x3C, 0x40}, {0x14, 0x90, 0x3E, 0x64}, {0x00, 0xFC}};
  ASSERT_EQ(Exchange(0x0A), 1);
  EXPECT_EQ(Exchange(0xAF), 120);
  AdvanceMidiCard(40);
  std::vector<SentMessage> sent = backend().Take();
  ASSERT_EQ(Messages(sent), "t0 p1 90 3C 64 | t20 p1 80 3C 40 | t40 p1 90 3E 64");
  // 120 beats per minute at 120 ticks a beat: 4166666 2/3 ns a tick, the
  // parts of a nanosecond carried on; twice as fast after the relative
  // tempo 0x80 (2.00) at tick 20.
  EXPECT_EQ(sent[1].time_ns, 83'333'333u);
  EXPECT_EQ(sent[2].time_ns, 83'333'333u + 41'666'666u);
  EXPECT_EQ(TicksOf(0xFC), std::vector<uint64_t>{40});
}

// The start comes at any moment between two of the timer's ticks, often
// just after a new tempo (the tempo of the start position), and the
// conductor may set another one at once. Whatever is due at once must go
// out at the moment of the start, and every later item whole ticks of the
// start's tempo after it: the first note on the grid of the rest.
TEST_F(MidiCardTest, TheStartFixesTheTimeOfItsFirstTickSoTheFirstNoteLiesOnTheGridOfTheRest) {
  constexpr uint64_t kTick100 = 5'000'000;  // tempo 100, time base 120
  const struct {
    uint64_t into_tick_ns;  // how long after the timer's last tick the start comes
    uint8_t tempo_before;   // sent just before the start (0: none)
    bool conductor;         // the conductor sets tempo 120 at tick 0
  } cases[] = {
      {0, 0, false},
      {2'500'000, 0, false},
      {4'900'000, 0, false},
      {0, 120, false},
      {1'000'000, 120, false},
      {4'900'000, 120, false},
      {3'000'000, 0, true},
      {3'000'000, 150, true},
  };
  for (const auto& c : cases) {
    Start(1);
    ASSERT_EQ(Exchange(0x31), 1);
    ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
    if (c.conductor) {
      ASSERT_EQ(Exchange(0x8F), 1);
    }
    AdvanceMidiCard(3);
    AdvanceMidiCardTime(c.into_tick_ns);
    if (c.tempo_before) {
      ASSERT_EQ(Exchange(0xE0, {c.tempo_before}), 1);
    }
    const uint64_t start_ns = 3 * kTick100 + c.into_tick_ns;
    // Notes every 120 ticks: half a second apart at 120 beats a minute.
    g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0x78, 0x90, 0x3E, 0x64}, {0x78, 0x90, 0x40, 0x64}, {0x00, 0xFC}};
    g_host.answers[8] = {{0x00, 0xE0, 120}, {0x00, 0xFC}};
    const uint8_t play_tempo = c.conductor ? 120 : c.tempo_before ? c.tempo_before : 100;
    ASSERT_EQ(Exchange(0x0A), 1);
    ASSERT_EQ(Exchange(0xE1, {0x40}), 1);  // the driver's relative tempo after the start
    AdvanceMidiCardTime(2'000'000'000);
    const std::vector<SentMessage> sent = backend().Take();
    const std::string label = "start " + std::to_string(c.into_tick_ns) + " ns into a tick, tempo before " +
                              std::to_string(c.tempo_before) + (c.conductor ? ", conductor" : "");
    ASSERT_EQ(sent.size(), 3u) << label << ": " << Messages(sent);
    // 120 ticks at the play's tempo, in whole nanoseconds.
    const uint64_t beat_ns = 60ull * 1'000'000'000 / play_tempo;
    EXPECT_EQ(sent[0].time_ns, start_ns) << label << ": the first note at the moment of the start";
    EXPECT_EQ(sent[1].time_ns - sent[0].time_ns, beat_ns) << label << ": the first gap";
    EXPECT_EQ(sent[2].time_ns - sent[1].time_ns, beat_ns) << label << ": the second gap";
  }
}

TEST_F(MidiCardTest, TracksPlayThroughTheirPortsAndWantToSendDataUsesThem) {
  Start(2);
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x07}), 1);
  ASSERT_EQ(Exchange(0xEB, {0x01}), 1);
  ASSERT_EQ(Exchange(0xEB, {0x12}), 1);
  ASSERT_EQ(Exchange(0xEB, {0x23}), 1);
  g_host.answers[0] = {{0x00, 0x90, 0x30, 0x40}};
  g_host.answers[1] = {{0x01, 0x91, 0x31, 0x40}};
  g_host.answers[2] = {{0x02, 0x92, 0x32, 0x40}};
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(3);
  EXPECT_EQ(Sent(), "t0 p1 90 30 40 | t1 p2 91 31 40 | t2 p1 92 32 40 | t2 p2 92 32 40");
  ASSERT_EQ(Exchange(0xD1, {0xB1, 0x07, 0x64}), 1);
  ASSERT_EQ(Exchange(0xD1, {0x07, 0x50}), 1);  // running status of the track's own sends
  EXPECT_EQ(Sent(), "t3 p2 B1 07 64 | t3 p2 B1 07 50");
}

TEST_F(MidiCardTest, AnAnswerDuringACommandExchangeGoesToItsRequestAndTheCommandKeepsItsData) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  Io().mask_line(true);
  Io().write_command(0x0A);
  ASSERT_EQ(Io().read_data(), 0xFE);
  // The request waits; the host sends a command with a data byte.
  Io().write_command(0xE0);
  ASSERT_EQ(Io().read_data(), 0xF0) << "the request came before the acknowledge";
  for (uint8_t b : {0x00, 0x90, 0x3C, 0x64}) Io().write_data(b);
  ASSERT_EQ(Io().read_data(), 0xFE);
  Io().write_data(90);
  EXPECT_EQ(Sent(), "t0 p1 90 3C 64");
  ASSERT_EQ(Io().read_data(), 0xF0) << "the next request after the note";
  EXPECT_TRUE(Io().read_status() & 0x80);
  EXPECT_EQ(Exchange(0xAF), 90);
}

TEST_F(MidiCardTest, DataForACommandIsNotTakenForARequestStillUnread) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0x05, 0xF8}};
  ASSERT_EQ(Exchange(0x0A), 1);
  Io().mask_line(true);
  Io().write_command(0xD0);
  AdvanceMidiCard(5);  // the track asks again behind the acknowledge
  ASSERT_EQ(Io().read_data(), 0xFE);
  for (uint8_t b : {0x90, 0x40, 0x64}) Io().write_data(b);
  EXPECT_EQ(Sent(), "t5 p1 90 40 64");
  ASSERT_EQ(Io().read_data(), 0xF0);
  for (uint8_t b : {0x00, 0x80, 0x40, 0x40}) Io().write_data(b);
  EXPECT_EQ(Sent(), "t5 p1 80 40 40");
}

TEST_F(MidiCardTest, ARequestThatTheHostPassedByIsAskedAgainAfterTheNextCommand) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  Io().mask_line(true);
  Io().write_command(0x0A);
  ASSERT_EQ(Io().read_data(), 0xFE);
  ASSERT_EQ(Io().read_data(), 0xF0);  // read and not answered
  Io().write_command(0x94);
  ASSERT_EQ(Io().read_data(), 0xFE);
  ASSERT_EQ(Io().read_data(), 0xF0);
  for (uint8_t b : {0x00, 0x90, 0x3C, 0x64}) Io().write_data(b);
  EXPECT_EQ(Sent(), "t0 p1 90 3C 64");
}

TEST_F(MidiCardTest, StoppingSilencesEveryNoteThePlayStartedOnEveryPort) {
  Start(2);
  ASSERT_EQ(Exchange(0xEC, {0x03}), 1);
  ASSERT_EQ(Exchange(0xEB, {0x12}), 1);
  g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0x00, 0x90, 0x40, 0x64}, {0x05, 0x90, 0x3C, 0x00}, {0xF8}};
  g_host.answers[1] = {{0x00, 0x93, 0x24, 0x50}, {0xF8}};
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(10);
  backend().Take();
  ASSERT_EQ(Exchange(0x05), 1);
  EXPECT_EQ(Sent(), "t10 p1 80 40 40 | t10 p1 B0 7B 00 | t10 p2 83 24 40 | t10 p2 B3 7B 00 | t10 p1 FC")
      << "note-offs for what still sounds, All Notes Off on the channels used, then MIDI Stop";
  g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0xF8}};
  g_host.answers[1] = {{0x00, 0x93, 0x24, 0x50}, {0xF8}};
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(1);
  ASSERT_EQ(Exchange(0x30), 1);  // no All Notes Off
  ASSERT_EQ(Exchange(0x31), 1);  // no real-time messages
  backend().Take();
  ASSERT_EQ(Exchange(0x05), 1);
  EXPECT_EQ(Sent(), "t11 p1 80 3C 40 | t11 p2 83 24 40");
  g_host.received.clear();
  AdvanceMidiCard(300);
  EXPECT_TRUE(g_host.requests.back().second <= 11u) << "no requests after the stop";
}

TEST_F(MidiCardTest, AsSyncMasterTheCardSendsStartAClockEveryTimebaseOver24TicksAndStop) {
  ASSERT_EQ(Exchange(0xC4), 1);  // time base 96: a MIDI clock every 4 ticks
  ASSERT_EQ(Exchange(0xEC, {0x00}), 1);
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(9);
  ASSERT_EQ(Exchange(0x05), 1);
  EXPECT_EQ(Sent(), "t0 p1 FA | t0 p1 F8 | t4 p1 F8 | t8 p1 F8 | t9 p1 FC");
  ASSERT_EQ(Exchange(0x0B), 1);
  AdvanceMidiCard(1);
  EXPECT_EQ(Sent(), "t9 p1 FB | t9 p1 F8");
  ASSERT_EQ(Exchange(0x31), 1);
  AdvanceMidiCard(8);
  ASSERT_EQ(Exchange(0x05), 1);
  EXPECT_EQ(Sent(), "") << "0x31: no real-time messages at the outputs";
}

TEST_F(MidiCardTest, AtTheExtendedTimeBasesMidiClockAndTheMetronomeKeepTwentyFourClocksAQuarter) {
  const struct {
    uint8_t command;
    uint64_t ticks_per_clock;
  } cases[] = {{0xC9, 9}, {0xCA, 10}, {0xCB, 16}, {0xCC, 20}, {0xCD, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.command));
    Start(1);
    ASSERT_EQ(Exchange(c.command), 1);
    ASSERT_EQ(Exchange(0xEC, {0x00}), 1);
    ASSERT_EQ(Exchange(0x83), 1);  // the metronome, a click every 24 clocks
    ASSERT_EQ(Exchange(0x0A), 1);
    AdvanceMidiCard(48 * c.ticks_per_clock);
    ASSERT_EQ(Exchange(0x05), 1);
    std::vector<uint64_t> clocks, clicks;
    for (const SentMessage& m : backend().Take()) {
      if (m.bytes[0] == 0xF8) clocks.push_back(m.tick);
      if (m.bytes[0] == 0x99) clicks.push_back(m.tick);
    }
    ASSERT_EQ(clocks.size(), 49u);
    for (size_t k = 0; k < clocks.size(); ++k) EXPECT_EQ(clocks[k], k * c.ticks_per_clock) << k;
    EXPECT_EQ(clicks, (std::vector<uint64_t>{0, 24 * c.ticks_per_clock, 48 * c.ticks_per_clock}));
  }
}

// ---------------------------------------------------------------- clocks

TEST_F(MidiCardTest, TheClockToTheHostComesEveryIntervalAtEveryTimebaseAlsoWhileStopped) {
  for (uint8_t timebase_command = 0xC2; timebase_command <= 0xCD; ++timebase_command) {
    for (uint8_t interval : {1, 3, 12}) {
      Start(1);
      ASSERT_EQ(Exchange(timebase_command), 1);
      ASSERT_EQ(Exchange(0xE7, {uint8_t(4 * interval)}), 1);
      ASSERT_EQ(Exchange(0x95), 1);
      g_host.received.clear();
      AdvanceMidiCard(5u * interval);
      std::vector<uint64_t> expected;
      for (uint64_t k = 1; k <= 5; ++k) expected.push_back(k * interval);
      EXPECT_EQ(TicksOf(0xFD), expected) << "time base command " << int(timebase_command) << " interval " << int(interval);
    }
  }
  Start(1);
  ASSERT_EQ(Exchange(0xE7, {6}), 1);  // a tick and a half
  ASSERT_EQ(Exchange(0x95), 1);
  g_host.received.clear();
  AdvanceMidiCard(9);
  EXPECT_EQ(TicksOf(0xFD), (std::vector<uint64_t>{2, 3, 5, 6, 8, 9}));
  ASSERT_EQ(Exchange(0x94), 1);
  g_host.received.clear();
  AdvanceMidiCard(9);
  EXPECT_TRUE(TicksOf(0xFD).empty());
}

TEST_F(MidiCardTest, ATickLastsSixtyBillionNanosecondsOverTempoTimesTimebase) {
  const struct {
    uint8_t timebase_command;
    uint8_t tempo;
    uint64_t tick_ns;
  } cases[] = {{0xC2, 100, 12'500'000}, {0xC5, 100, 5'000'000}, {0xC8, 100, 3'125'000}, {0xC5, 250, 2'000'000},
               {0xCA, 100, 2'500'000}, {0xCB, 100, 1'562'500}, {0xCC, 100, 1'250'000},
               {0xCD, 100, 625'000},   {0xCD, 250, 250'000}};
  for (const auto& c : cases) {
    Start(1);
    ASSERT_EQ(Exchange(c.timebase_command), 1);
    ASSERT_EQ(Exchange(0xE0, {c.tempo}), 1);
    AdvanceMidiCard(10);
    ASSERT_EQ(Exchange(0xD0, {0x90, 0x3C, 0x64}), 1);
    std::vector<SentMessage> sent = backend().Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time_ns, 10 * c.tick_ns) << int(c.timebase_command) << " tempo " << int(c.tempo);
  }
}

TEST_F(MidiCardTest, TheMetronomeClicksEachBeatAccentingTheFirstOfEachMeasure) {
  Start(2);
  ASSERT_EQ(Exchange(0x85), 1);  // on, accented
  AdvanceMidiCard(480);
  EXPECT_EQ(Sent(),
            "t0 p1 99 4C 7F | t60 p1 89 4C 40 | t120 p1 99 4D 64 | t180 p1 89 4D 40 | t240 p1 99 4D 64 | "
            "t300 p1 89 4D 40 | t360 p1 99 4D 64 | t420 p1 89 4D 40 | t480 p1 99 4C 7F");
  ASSERT_EQ(Exchange(0x84), 1);
  EXPECT_EQ(Sent(), "t480 p1 89 4C 40") << "switching it off ends the click";
  // Time base 96, a click every 12 MIDI clocks (48 ticks), 3 beats a measure.
  ASSERT_EQ(Exchange(0xC4), 1);
  ASSERT_EQ(Exchange(0xE4, {12}), 1);
  ASSERT_EQ(Exchange(0xE6, {3}), 1);
  ASSERT_EQ(Exchange(0x85), 1);
  AdvanceMidiCard(144);
  std::string clicks;
  for (const SentMessage& m : backend().Take())
    if (m.bytes[0] == 0x99) clicks += "t" + std::to_string(m.tick) + " " + Hex(m.bytes) + " ";
  EXPECT_EQ(clicks, "t480 99 4C 7F t528 99 4D 64 t576 99 4D 64 t624 99 4C 7F ");
  ASSERT_EQ(Exchange(0x83), 1);  // no accent
  AdvanceMidiCard(144);
  clicks.clear();
  for (const SentMessage& m : backend().Take())
    if (m.bytes[0] == 0x99) clicks += std::to_string(m.bytes[1]) + " ";
  EXPECT_EQ(clicks, "77 77 77 ") << "without accent every beat is the same";
}

TEST_F(MidiCardTest, TheMetronomeStartsItsMeasureAgainAtEveryStartAndNeverClicksTwice) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x00}), 1);
  ASSERT_EQ(Exchange(0x85), 1);
  ASSERT_EQ(Exchange(0x0A), 1);  // in the same tick: one click
  EXPECT_EQ(Sent(), "t0 p1 99 4C 7F");
  AdvanceMidiCard(130);
  backend().Take();
  ASSERT_EQ(Exchange(0x05), 1);
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(120);
  std::string clicks;
  for (const SentMessage& m : backend().Take())
    if (m.bytes[0] == 0x99) clicks += "t" + std::to_string(m.tick) + " " + Hex(m.bytes) + " ";
  EXPECT_EQ(clicks, "t130 99 4C 7F t250 99 4D 64 ");
}

TEST_F(MidiCardTest, TheConductorsMeasureEndPutsTheAccentOnTheNewMeasure) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x00}), 1);
  ASSERT_EQ(Exchange(0x8F), 1);
  // Two beats of 4/4, then 3/4 from tick 240.
  g_host.answers[8] = {{0xF8}, {0x00, 0xE6, 3}, {0x00, 0xE4, 24}, {0x00, 0xF9}, {0xF8}, {0xF8}};
  ASSERT_EQ(Exchange(0x85), 1);
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(600);
  std::string clicks;
  for (const SentMessage& m : backend().Take())
    if (m.bytes[0] == 0x99) clicks += "t" + std::to_string(m.tick) + " " + std::to_string(m.bytes[1]) + " ";
  EXPECT_EQ(clicks, "t0 76 t120 77 t240 76 t360 77 t480 77 t600 76 ");
}

TEST_F(MidiCardTest, ClearingTheCountersRestartsTheRelativeTimingOfTheNextItems) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0x0A, 0x90, 0x3C, 0x64}, {0xF8}};
  ASSERT_EQ(Exchange(0x0A), 1);
  AdvanceMidiCard(4);
  ASSERT_EQ(Exchange(0xB8), 1);  // clear play counters: the 10 ticks count from here
  AdvanceMidiCard(20);
  EXPECT_EQ(Sent(), "t14 p1 90 3C 64");
  ASSERT_EQ(Exchange(0x22), 1);
  AdvanceMidiCard(5);
  ASSERT_EQ(Exchange(0xBA), 1);  // clear record counter
  AdvanceMidiCard(3);
  g_host.received.clear();
  backend().Inject({0x90, 0x3C, 0x64});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "03 90 3C 64");
}

// ---------------------------------------------------------------- record

TEST_F(MidiCardTest, RecordingSendsTimingBytesOverflowRunningStatusAndTheDataEnd) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x22), 1);  // start record
  AdvanceMidiCard(5);
  backend().Inject({0xB0, 0x07, 0x64, 0x90, 0x3C, 0x64});  // the controller: bender off
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "05 90 3C 64");
  AdvanceMidiCard(300);
  EXPECT_EQ(TicksOf(0xF8), std::vector<uint64_t>{245}) << "240 ticks without input";
  backend().Inject({0x3C, 0x00});  // running status at MIDI In
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "F8 3C 3C 00") << "timing 60, and running status to the host";
  ASSERT_EQ(Exchange(0xEE, {0xFD}), 1);  // channel 2 refused
  backend().Inject({0x91, 0x40, 0x64, 0x92, 0x40, 0x64});
  AdvanceMidiCard(10);
  ASSERT_EQ(Exchange(0x87), 1);  // bender on
  backend().Inject({0xE2, 0x00, 0x40});
  AdvanceMidiCard(0);
  ASSERT_EQ(Exchange(0x11), 1);  // stop record
  EXPECT_EQ(HostBytes(), "00 92 40 64 0A E2 00 40 00 FC");
  EXPECT_EQ(Sent(),
            "t5 p1 B0 07 64 | t5 p1 90 3C 64 | t305 p1 90 3C 00 | t305 p1 91 40 64 | t305 p1 92 40 64 | "
            "t315 p1 E2 00 40")
      << "MIDI thru echoes everything at once";
}

TEST_F(MidiCardTest, RecordingCountsATimedMessageAtTheTickWhenItArrived) {
  // 5 ms a tick; tick n at n x 5 ms. Record starts at tick 10.
  const uint64_t tick = 5'000'000;
  Start(1, true);
  ASSERT_EQ(Exchange(0x31), 1);
  AdvanceMidiCard(10);
  ASSERT_EQ(Exchange(0x22), 1);
  AdvanceMidiCard(100);
  g_host.received.clear();
  backend().InjectAt(5 * tick, {0x90, 0x30, 0x40});       // before the start: at the start
  backend().InjectAt(40 * tick + 1, {0x90, 0x3C, 0x64});  // during tick 40
  backend().InjectAt(70 * tick, {0x3C, 0x00});            // as tick 70 began, under running status
  backend().InjectAt(60 * tick, {0x90, 0x40, 0x50});      // before the item read last: after it
  backend().InjectAt(150 * tick, {0x90, 0x41, 0x50});     // later than the card's clock: now
  backend().Inject({0x90, 0x43, 0x50});                   // no time known: now
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "00 90 30 40 1E 3C 64 1E 3C 00 00 40 50 28 41 50 00 43 50");
  // The overflow mark waits as long as timed input may come late (250 ms,
  // 50 ticks), so that a message read late still gets its own tick.
  AdvanceMidiCard(280);
  EXPECT_EQ(HostBytes(), "") << "240 ticks since tick 110, but input up to 50 ticks back may come";
  backend().InjectAt(355 * tick, {0x90, 0x45, 0x50});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "F8 05 45 50");
  AdvanceMidiCard(290);
  EXPECT_EQ(TicksOf(0xF8), std::vector<uint64_t>{645}) << "240 ticks after tick 355, 50 ticks on";
  // Under the MIDI clock the other machine's ticks count, and a message
  // counts where it is read.
  ASSERT_EQ(Exchange(0x11), 1);
  ASSERT_EQ(Exchange(0x82), 1);
  ASSERT_EQ(Exchange(0x22), 1);
  backend().Inject({0xF8, 0xF8, 0xF8});
  AdvanceMidiCard(0);
  g_host.received.clear();
  backend().InjectAt(0, {0x90, 0x3C, 0x64});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "0F 90 3C 64") << "three MIDI clocks of 5 ticks";
}

TEST_F(MidiCardTest, MeasureEndMarksTheRecordStreamAtEachMeasure) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x8D), 1);
  ASSERT_EQ(Exchange(0x22), 1);
  AdvanceMidiCard(100);
  backend().Inject({0x90, 0x3C, 0x64});
  AdvanceMidiCard(380);
  EXPECT_EQ(TicksOf(0xF9), std::vector<uint64_t>{480});
  EXPECT_EQ(HostBytes(), "64 90 3C 64 F8 8C F9") << "timing 100, an overflow at 340, 140 ticks to the measure";
}

TEST_F(MidiCardTest, DataInStopModePassesMessagesWhileStoppedWithATimingByteOfZero) {
  ASSERT_EQ(Exchange(0x8B), 1);
  backend().Inject({0x90, 0x3C, 0x64});
  AdvanceMidiCard(7);
  EXPECT_EQ(HostBytes(), "90 3C 64") << "without 0x34 no timing byte";
  ASSERT_EQ(Exchange(0x34), 1);
  backend().Inject({0x90, 0x3C, 0x64, 0x3C, 0x00});
  AdvanceMidiCard(7);
  EXPECT_EQ(HostBytes(), "00 90 3C 64 00 3C 00");
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0xEC, {0x00}), 1);
  ASSERT_EQ(Exchange(0x0A), 1);
  HostBytes();
  backend().Inject({0x90, 0x3C, 0x64});
  AdvanceMidiCard(1);
  EXPECT_EQ(HostBytes(), "") << "not while playing";
}

TEST_F(MidiCardTest, MidiThruGoesToTheThruPortsOrNowhere) {
  Start(2);
  backend().Inject({0x90, 0x3C, 0x64});
  AdvanceMidiCard(0);
  ASSERT_EQ(Exchange(0xEB, {0x93}), 1);
  backend().Inject({0xC0, 0x05});
  AdvanceMidiCard(0);
  ASSERT_EQ(Exchange(0x88), 1);
  backend().Inject({0x80, 0x3C, 0x40});
  AdvanceMidiCard(0);
  EXPECT_EQ(Sent(), "t0 p1 90 3C 64 | t0 p1 C0 05 | t0 p2 C0 05");
}

// A key held at MIDI In when the card stops for good would sound on with
// nothing left to pass its note-off: the stop ends it on the port it went
// to, and only it.
TEST_F(MidiCardTest, TheStopEndsTheNotesMidiThruPassedOnWhoseKeysAreStillHeld) {
  Start(2);
  backend().Inject({0x90, 0x3C, 0x64, 0x91, 0x40, 0x50, 0x90, 0x3E, 0x64, 0x80, 0x3E, 0x40, 0xB1, 0x7B, 0x00});
  AdvanceMidiCard(0);
  ASSERT_EQ(Exchange(0xEB, {0x92}), 1);  // thru to port 2 now
  backend().Inject({0x92, 0x30, 0x64, 0x92, 0x34, 0x64, 0x92, 0x34, 0x00});
  AdvanceMidiCard(0);
  Sent();
  StopMidiCard();
  EXPECT_EQ(Sent(), "t0 p1 80 3C 40 | t0 p2 82 30 40")
      << "not the released keys, nor the channel all notes off ended; each on the port it went to";
}

// --------------------------------------------------- messages to the host

TEST_F(MidiCardTest, SystemMessagesReachTheHostWhenAsked) {
  backend().Inject({0xF0, 0x41, 0x10, 0x42, 0xF7, 0xF2, 0x10, 0x00, 0xFA});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "") << "nothing asked yet";
  ASSERT_EQ(Exchange(0x97), 1);
  ASSERT_EQ(Exchange(0x38), 1);
  ASSERT_EQ(Exchange(0x39), 1);
  HostBytes();
  backend().Inject({0xF0, 0x41, 0xF8, 0x10, 0x42, 0xF7, 0xF2, 0x10, 0x00, 0xF3, 0x02, 0xFA, 0xFB, 0xFC});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "FF F0 41 10 42 F7 FF F2 10 00 FF F3 02 FF FA FF FB FF FC")
      << "a MIDI clock inside a SysEx leaves it whole";
  backend().Inject({0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "") << "a SysEx cut short by a status byte is dropped";
}

TEST_F(MidiCardTest, TheHostsSystemMessagesGoOutOnTheRoutingMaskA) {
  Start(3);
  ASSERT_EQ(Exchange(0xEB, {0xA5}), 1);  // ports 1 and 3
  ASSERT_EQ(Exchange(0xDF, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), 1);
  ASSERT_EQ(Exchange(0xDF, {0xF2, 0x04, 0x00}), 1);
  ASSERT_EQ(Exchange(0xDF, {0xFA}), 1);
  EXPECT_EQ(Sent(),
            "t0 p1 F0 7E 7F 09 01 F7 | t0 p3 F0 7E 7F 09 01 F7 | t0 p1 F2 04 00 | t0 p3 F2 04 00 | t0 p1 FA | "
            "t0 p3 FA");
}

// ------------------------------------------------------- external clocks

TEST_F(MidiCardTest, WithTheMidiClockSourceEachClockBringsTimebaseOver24Ticks) {
  ASSERT_EQ(Exchange(0x82), 1);
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  ASSERT_EQ(Exchange(0x95), 1);
  g_host.received.clear();
  AdvanceMidiCard(50);
  EXPECT_EQ(MidiCardTicks(), 0u) << "its own clock does not run";
  backend().Inject({0xF8, 0xF8, 0xF8});
  AdvanceMidiCard(0);
  EXPECT_EQ(MidiCardTicks(), 15u);
  EXPECT_EQ(TicksOf(0xFD).size(), 15u);
  ASSERT_EQ(Exchange(0xC4), 1);  // time base 96
  backend().Inject({0xF8});
  AdvanceMidiCard(0);
  EXPECT_EQ(MidiCardTicks(), 19u);
  ASSERT_EQ(Exchange(0x80), 1);
  AdvanceMidiCard(2);
  EXPECT_EQ(MidiCardTicks(), 21u) << "the internal clock again";
}

TEST_F(MidiCardTest, RealTimeAffectionStartsAndStopsPlayFromMidiIn) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x82), 1);
  ASSERT_EQ(Exchange(0x39), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0xF8}};
  backend().Inject({0xFA});
  AdvanceMidiCard(0);
  EXPECT_TRUE(g_host.requests.empty()) << "without real-time affection a Start only reaches the host";
  EXPECT_EQ(HostBytes(), "FF FA");
  ASSERT_EQ(Exchange(0x91), 1);
  backend().Inject({0xFA, 0xF8, 0xF8});
  AdvanceMidiCard(0);
  EXPECT_EQ(Sent(), "t0 p1 90 3C 64");
  EXPECT_EQ(g_host.requests.size(), 2u);
  backend().Inject({0xFC});
  AdvanceMidiCard(0);
  EXPECT_EQ(Sent(), "t10 p1 80 3C 40 | t10 p1 B0 7B 00") << "the Stop silences the play";
  EXPECT_EQ(HostBytes(), "FF FA F0 F0 FF FC");
  backend().Inject({0xF8, 0xF8});
  AdvanceMidiCard(0);
  EXPECT_EQ(g_host.requests.size(), 2u);
}

TEST_F(MidiCardTest, RecordStandbyWaitsForMidiStartThenRecordsAndPlays) {
  ASSERT_EQ(Exchange(0x31), 1);
  ASSERT_EQ(Exchange(0x82), 1);
  ASSERT_EQ(Exchange(0x91), 1);
  ASSERT_EQ(Exchange(0xEC, {0x01}), 1);
  g_host.answers[0] = {{0xF8}};
  ASSERT_EQ(Exchange(0x20), 1);
  backend().Inject({0xF8, 0x90, 0x3C, 0x64});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "") << "standby: nothing recorded";
  backend().Inject({0xFA, 0xF8, 0xF8, 0x90, 0x3E, 0x64, 0xFC});
  AdvanceMidiCard(0);
  EXPECT_EQ(HostBytes(), "F0 0A 90 3E 64 00 FC") << "a request, the note 10 ticks in, the data end";
}

// ------------------------------------------------------------ the reader

std::vector<uint8_t> FullFrame(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames) {
  return {0xF0, 0x7F, 0x7F, 0x01, 0x01, hours, minutes, seconds, frames, 0xF7};
}

std::vector<uint8_t> QuarterFrames(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames) {
  const uint8_t rate = hours >> 5, h = hours & 0x1F;
  const uint8_t nibbles[8] = {uint8_t(frames & 15), uint8_t(frames >> 4),  uint8_t(seconds & 15),
                              uint8_t(seconds >> 4), uint8_t(minutes & 15), uint8_t(minutes >> 4),
                              uint8_t(h & 15),       uint8_t((h >> 4) | rate << 1)};
  std::vector<uint8_t> bytes;
  for (int piece = 0; piece < 8; ++piece) {
    bytes.push_back(0xF1);
    bytes.push_back(uint8_t(piece << 4 | nibbles[piece]));
  }
  return bytes;
}

TEST_F(MidiCardTest, TheSmpteReaderLocksAtTheCuePlusTheLockDelayAndReportsADropout) {
  ASSERT_EQ(Exchange(0x3D), 1);  // SMPTE mode
  ASSERT_EQ(Exchange(0x0C), 1);
  ASSERT_EQ(Exchange(0x2D), 1);
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  ASSERT_EQ(Exchange(0x95), 1);
  ASSERT_EQ(Exchange(0xF4, {2, 0x60, 0, 1, 0}), 1);  // cue 00:00:01:00, 30 frames
  ASSERT_EQ(Exchange(0xF4, {3, 2, 0x58}), 1);        // 600 ms: 18 frames
  g_host.received.clear();
  backend().Inject(FullFrame(0x60, 0, 1, 17));
  AdvanceMidiCard(10);
  EXPECT_EQ(HostBytes(), "") << "not yet: no lock, no clock";
  EXPECT_EQ(MidiCardTicks(), 0u);
  backend().Inject(FullFrame(0x60, 0, 1, 18));
  AdvanceMidiCard(10);
  EXPECT_EQ(TicksOf(0xFD).size(), 10u) << "locked: the clock runs at the tempo";
  EXPECT_EQ(HostBytes().substr(0, 8), "FF FF 00");
  // 5 ms a tick: half a second without time code is 100 ticks.
  AdvanceMidiCard(120);
  EXPECT_EQ(TicksOf(0xFD).size(), 89u);
  EXPECT_EQ(Hex({g_host.received.back().byte}), "01");
  EXPECT_EQ(MidiCardTicks(), 99u);
}

TEST_F(MidiCardTest, TheReaderSendsEachFullTimeCodeToTheHostWhenAsked) {
  ASSERT_EQ(Exchange(0x3D), 1);
  backend().Inject(FullFrame(0x60, 1, 2, 3));
  AdvanceMidiCard(1);
  EXPECT_EQ(HostBytes(), "");
  ASSERT_EQ(Exchange(0x3B), 1);
  backend().Inject(FullFrame(0x60, 1, 2, 4));
  backend().Inject(QuarterFrames(0x60, 0, 1, 0));
  backend().Inject(QuarterFrames(0x40, 0, 59, 29));  // drop-frame: the next frame is 00:01:00;02
  AdvanceMidiCard(1);
  EXPECT_EQ(HostBytes(),
            "FF F0 7F 7F 01 01 60 01 02 04 F7 FF F0 7F 7F 01 01 60 00 01 01 F7 FF F0 7F 7F 01 01 40 01 00 02 F7")
      << "a full frame as it came; quarter frames give the frame under way after the eighth";
  ASSERT_EQ(Exchange(0x3A), 1);
  backend().Inject(FullFrame(0x60, 1, 2, 5));
  AdvanceMidiCard(1);
  EXPECT_EQ(HostBytes(), "");
}

// --------------------------------------------------------------- real time

// Idle, the card's thread does not tick: only what needs the timer wakes it
// for each tick.
TEST_F(MidiCardTest, TheTimerIsNeededOnlyWhileSomethingRunsThatCountsTicks) {
  const struct {
    std::initializer_list<uint8_t> commands;
    bool needed;
    const char* what;
  } cases[] = {
      {{}, false, "idle after a reset"},
      {{0x89, 0x8B, 0x91, 0x82}, false, "thru, data in stop, affection, MIDI clock source: all wait for input"},
      {{0x83}, true, "metronome"},
      {{0x83, 0x84}, false, "metronome switched off again"},
      {{0x95}, true, "clock to host"},
      {{0x95, 0x94}, false, "clock to host off again"},
      {{0x0A}, true, "play"},
      {{0x0A, 0x05}, false, "play stopped"},
      {{0x22}, true, "record"},
      {{0x22, 0x11}, false, "record stopped"},
      {{0x20}, false, "record standby, waiting for MIDI Start"},
      {{0x3D}, true, "the SMPTE reader"},
      {{0x3D, 0x3C}, false, "SMPTE mode off again"},
  };
  for (const auto& c : cases) {
    Start(1);
    ASSERT_EQ(Exchange(0xEC, {0x00}), 1);  // no active track: play runs without a host
    ASSERT_EQ(Exchange(0x31), 1);
    for (uint8_t command : c.commands) ASSERT_EQ(Exchange(command), 1) << c.what;
    EXPECT_EQ(MidiCardTimerNeeded(), c.needed) << c.what;
  }
}

TEST(MidiCardRealTime, TheCardAcknowledgesAResetAndInterruptsOnItsOwnThread) {
  Io().install_handler(nullptr);
  Io().mask_line(true);
  ScriptedBackend backend;
  ASSERT_TRUE(StartMidiCard(backend.backend()));
  Io().write_command(0xFF);
  bool acknowledged = false;
  for (int poll = 0; poll < 5000 && !acknowledged; ++poll) {
    if (!(Io().read_status() & 0x80))
      acknowledged = Io().read_data() == 0xFE;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(acknowledged);
  g_host = Host{};
  Io().install_handler(HostInterrupt);
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  ASSERT_EQ(Exchange(0x95), 1);
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().enable_interrupts();
  int clocks = 0;
  for (int poll = 0; poll < 5000 && clocks == 0; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Io().disable_interrupts();
    for (const Host::Byte& b : g_host.received) clocks += b.byte == 0xFD;
    Io().enable_interrupts();
  }
  EXPECT_GT(clocks, 0);
  Io().disable_interrupts();
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().install_handler(nullptr);
  StopMidiCard();
  EXPECT_EQ(Io().read_status(), 0xFF);
}


// The card on its own thread with nothing running, the host's handler on
// the open line, thru off and MIDI In reaching the host (data in stop mode).
void StartIdleCardForTheHost(ScriptedBackend& backend) {
  Io().install_handler(nullptr);
  Io().mask_line(true);
  ASSERT_TRUE(StartMidiCard(backend.backend()));
  g_host = Host{};
  Io().install_handler(HostInterrupt);
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().enable_interrupts();
  ASSERT_EQ(Exchange(0x88), 1);  // thru off
  ASSERT_EQ(Exchange(0x8B), 1);  // data in stop mode: MIDI In reaches the host
}

// Whether the host's handler has the byte now; HostReceives waits for it.
bool HostReceived(uint8_t wanted) {
  Io().disable_interrupts();
  bool seen = false;
  for (const Host::Byte& b : g_host.received) seen = seen || b.byte == wanted;
  Io().enable_interrupts();
  return seen;
}

bool HostReceives(uint8_t wanted) {
  for (int poll = 0; poll < 5000; ++poll) {
    if (HostReceived(wanted)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Nothing running: the card's thread sleeps without a deadline, and MIDI In
// (the back end's wake hook) and the host's commands still wake it at once.
TEST(MidiCardRealTime, AnIdleCardSleepsUntilMidiInOrACommandWakesIt) {
  ScriptedBackend backend;
  ASSERT_NO_FATAL_FAILURE(StartIdleCardForTheHost(backend));
  EXPECT_FALSE(MidiCardTimerNeeded());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is asleep by now
  const int parsed = g_parsed.load();
  backend.Inject({0x90, 0x3C, 0x64});
  // Only the back end's wake hook can wake the card here.
  for (int poll = 0; poll < 5000 && g_parsed.load(std::memory_order_acquire) < parsed + 3; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(g_parsed.load(), parsed + 3) << "MIDI In did not wake the idle card";
  EXPECT_TRUE(HostReceives(0x3C));
  ASSERT_EQ(Exchange(0xE7, {4}), 1);
  ASSERT_EQ(Exchange(0x95), 1);
  EXPECT_TRUE(MidiCardTimerNeeded());
  EXPECT_TRUE(HostReceives(0xFD)) << "the clock to the host ticks from the command on";
  Io().disable_interrupts();
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().install_handler(nullptr);
  StopMidiCard();
}

// A host that waits for what its handler brings sleeps in its wait for
// input: while asked, each interrupt ends that wait, on the card's thread
// after the handler ran; otherwise the interrupts wake nobody.
TEST(MidiCardRealTime, WhileAskedTheInterruptEndsAWaitForInputAndOtherwiseWakesNothing) {
  ScriptedBackend backend;
  ASSERT_NO_FATAL_FAILURE(StartIdleCardForTheHost(backend));
  InterruptWakesInputWait(true);
  DrainSignalWake();  // the acknowledges' wakes
  pollfd wake = {SignalWakeFd(), POLLIN, 0};
  ASSERT_GE(wake.fd, 0);
  backend.Inject({0x90, 0x3C, 0x64});
  // Without a limit but the test's own: only the interrupt can end it.
  ASSERT_EQ(::poll(&wake, 1, 10'000), 1) << "the interrupt did not end the wait";
  EXPECT_TRUE(HostReceived(0x3C)) << "woken before the handler had the bytes";
  InterruptWakesInputWait(false);
  DrainSignalWake();
  backend.Inject({0x90, 0x3E, 0x64});
  ASSERT_TRUE(HostReceives(0x3E));
  EXPECT_EQ(::poll(&wake, 1, 0), 0) << "an interrupt woke a wait that did not ask";
  Io().disable_interrupts();
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().install_handler(nullptr);
  StopMidiCard();
}

// The bytes an idle card holds while no handler is installed reach the
// handler as soon as it is: nothing else would wake the card's thread.
TEST(MidiCardRealTime, AHandlerInstalledLateTakesWhatTheIdleCardHolds) {
  Io().install_handler(nullptr);
  Io().mask_line(true);
  ScriptedBackend backend;
  ASSERT_TRUE(StartMidiCard(backend.backend()));
  g_host = Host{};
  Io().mask_line(false);
  Io().write_command(0x88);  // its acknowledge waits in the card
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is asleep by now
  const int parsed = g_parsed.load();
  Io().install_handler(HostInterrupt);
  for (int poll = 0; poll < 5000 && g_parsed.load(std::memory_order_acquire) == parsed; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(g_parsed.load(), parsed) << "the waiting acknowledge never reached the handler";
  Io().disable_interrupts();
  ASSERT_FALSE(g_host.received.empty());
  EXPECT_EQ(g_host.received.back().byte, 0xFE);
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().install_handler(nullptr);
  StopMidiCard();
}

}  // namespace
}  // namespace melo
