// A small program for the end-to-end test of the MIDI card through JACK: the
// real-time card on the JACK back end, driven through the driver by a
// minimal host that answers every data request from a fixed sequence.
//
// At start it opens the JACK back end, starts the card, initialises the
// driver and resets the card, then answers "ready" and the port count.
// Commands, one per line on standard input:
//   play   sets tempo and time base, starts play, answers the requests
//          until every track has ended (at most ten seconds), stops play
//          and answers "ended" with the number of answers given
// It ends at the end of its input (letting go of the card and the back
// end). Failures are answered on standard output with "error: " and why.
//
// The sequence (see card_jack_test.sh, which checks what arrives): play
// track 0 on port 1 with a status byte in every message and note-offs, the
// last note left sounding for the stop to silence; play track 1 on port 2
// under running status, its notes ended by velocity 0; the other tracks and
// the conductor end at once.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "midi/driver.h"
#include "platform/clock.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"

namespace {

using namespace melo;

constexpr int kTempo = 150;
constexpr int kTimeBase = 192;

// One answer: the timing byte and up to three bytes (a message, data bytes
// under running status, or the data end mark 0xFC).
struct Answer {
  uint8_t timing;
  int count;
  uint8_t bytes[3];
};

constexpr uint8_t kDataEnd = 0xFC;

const Answer kTrack0[] = {
    {24, 3, {0x90, 0x3C, 0x64}},   // tick 24
    {96, 3, {0x80, 0x3C, 0x40}},   // 120
    {72, 3, {0x90, 0x3E, 0x64}},   // 192
    {96, 3, {0x80, 0x3E, 0x40}},   // 288
    {0, 2, {0xC0, 0x05}},          // 288
    {96, 3, {0x90, 0x40, 0x64}},   // 384, still sounding at the end
    {192, 1, {kDataEnd}},          // 576
};
const Answer kTrack1[] = {
    {48, 3, {0x91, 0x30, 0x70}},   // tick 48
    {96, 2, {0x30, 0x00}},         // 144, running status: the note ends
    {96, 2, {0x32, 0x70}},         // 240
    {0, 3, {0xE1, 0x00, 0x50}},    // 240
    {96, 2, {0x00, 0x40}},         // 336, the wheel back to the centre
    {0, 3, {0x91, 0x32, 0x00}},    // 336
    {48, 3, {0x91, 0x34, 0x70}},   // 384
    {96, 2, {0x34, 0x00}},         // 480
    {48, 1, {kDataEnd}},           // 528
};
const Answer kEnd[] = {{0, 1, {kDataEnd}}};

struct Script {
  const Answer* answers;
  int count;
};

template <size_t N>
constexpr Script ScriptOf(const Answer (&answers)[N]) {
  return {answers, int(N)};
}

// Play tracks 0-7 and the conductor (index 8).
constexpr int kScripts = 9;
const Script kScriptOf[kScripts] = {ScriptOf(kTrack0), ScriptOf(kTrack1), ScriptOf(kEnd), ScriptOf(kEnd),
                                    ScriptOf(kEnd),    ScriptOf(kEnd),    ScriptOf(kEnd), ScriptOf(kEnd),
                                    ScriptOf(kEnd)};

// Touched only inside the handler or a command exchange (never both at once).
int g_next[kScripts] = {};
std::atomic<int> g_answers{0};
std::atomic<int> g_unexpected{0};

void AnswerRequest(uint8_t which) {
  const int index = which == 0xF9 ? 8 : which - 0xF0;
  if (index < 0 || index >= kScripts) {
    g_unexpected.fetch_add(1);
    return;
  }
  const Script& script = kScriptOf[index];
  int& next = g_next[index];
  if (next >= script.count) {  // asked again after its data end
    g_unexpected.fetch_add(1);
    MpuReplyTrackData(index, 0, 1, kDataEnd, 0, 0);
    return;
  }
  const Answer& a = script.answers[next++];
  MpuReplyTrackData(index, a.timing, a.count, a.bytes[0], a.bytes[1], a.bytes[2]);
  g_answers.fetch_add(1);
}

void SleepMs(int ms) {
  timespec pause{0, long(ms) * 1'000'000};
  nanosleep(&pause, nullptr);
}

// Polls about every 2 ms for at most `seconds`.
template <class Test>
bool PollFor(int seconds, Test test) {
  for (int tries = 0; tries < seconds * 500; ++tries) {
    if (test()) return true;
    SleepMs(2);
  }
  return test();
}

bool Play() {
  for (int& n : g_next) n = 0;
  g_answers = 0;
  g_unexpected = 0;
  if (!MpuSetTempo(kTempo) || !MpuSetTimeBase(kTimeBase)) {
    std::printf("error: the tempo or the time base was refused\n");
    return false;
  }
  MpuClearAllEnd();
  MpuPrepareStart(0);
  MpuStartPlay(0);
  const bool ended = PollFor(10, [] { return MpuAllEnd() != 0; });
  MpuStopPlay();
  if (!ended) {
    std::printf("error: the tracks did not all end (%d answers)\n", g_answers.load());
    return false;
  }
  if (g_unexpected.load() != 0) {
    std::printf("error: %d requests came after a data end\n", g_unexpected.load());
    return false;
  }
  std::printf("ended %d\n", g_answers.load());
  return true;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string notice;
  MidiBackend* backend = OpenMidiBackend("jack", &notice);
  if (!backend) {
    std::printf("error: %s\n", notice.c_str());
    return 1;
  }
  int status = 0;
  if (!StartMidiCard(backend)) {
    std::printf("error: the card's thread did not start\n");
    status = 1;
  } else {
    const MpuCallbacks callbacks = {AnswerRequest, nullptr, nullptr, nullptr, nullptr, nullptr};
    MpuInit(&EmulatedCardPorts(), 2, 0x330, callbacks);
    if (!MpuReset()) {
      std::printf("error: the card did not answer the reset\n");
      status = 1;
    } else if (MpuPortCount() != 4 || MpuTrackPorts(0) != 1 || MpuTrackPorts(1) != 2) {
      std::printf("error: %d ports, play track 0 on mask %d, track 1 on mask %d\n", MpuPortCount(),
                  MpuTrackPorts(0), MpuTrackPorts(1));
      status = 1;
    } else {
      std::printf("ready %d ports\n", MpuPortCount());
      std::string command;
      while (std::getline(std::cin, command)) {
        if (command == "play") {
          if (!Play()) status = 1;
        } else {
          std::printf("error: unknown command %s\n", command.c_str());
        }
      }
    }
    MpuShutdown();
    StopMidiCard();
  }
  backend->close(backend->self);
  // What libjack said, for the test's log (this program has no screen).
  std::fprintf(stderr, "%s", MidiLibraryMessages().c_str());
  return status;
}
