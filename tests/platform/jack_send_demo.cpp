// A small program for the JACK end-to-end test: opens the JACK back end and
// answers one command per line on standard input.
//   send     sends a fixed sequence of messages on output ports 1 and 2, each
//            due at its own time, waits until the last one is due and
//            answers "sent"
//   sysex N  sends one SysEx of N bytes (F0, data bytes 0, 1, .. 127, 0, ..,
//            F7) on output port 2 and answers "sent" once it is due
//   flood N  sends N SysEx of 1000 bytes on output port 3 at once and
//            answers "flooded" and how many the back end dropped
//   receive  waits (up to ten seconds) for a note-on at the input port and
//            answers "received" and its bytes in hex
// It answers "ready" once its ports exist, and ends at the end of its input.
// Failures are answered on standard output with "error: " and the reason.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/midibackend.h"
#include "platform/clock.h"
#include "platform/midicard.h"

namespace {

uint64_t Now() { return melo::ClockNanoseconds(); }  // CLOCK_MONOTONIC

void SleepUntil(uint64_t ns) {
  timespec t{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

struct Item {
  int port;
  int at_ms;
  std::vector<uint8_t> bytes;
};

// Port 1 also carries a note under running status (its status byte left
// out) and a SysEx; port 2 a pitch wheel and a real-time byte.
const std::vector<Item>& Sequence() {
  static const std::vector<Item> items = {
      {0, 0, {0x90, 0x3C, 0x64}},
      {1, 5, {0x91, 0x30, 0x7F}},
      {0, 10, {0x80, 0x3C, 0x00}},
      {1, 15, {0xE1, 0x00, 0x40}},
      {0, 20, {0xB0, 0x07, 0x64}},
      {1, 25, {0x81, 0x30, 0x00}},
      {0, 30, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
      {1, 35, {0xF8}},
      {0, 40, {0x90, 0x40, 0x50}},
      {0, 45, {0x40, 0x00}},
      {0, 50, {0xC0, 0x05}},
  };
  return items;
}

void Send(melo::MidiBackend* backend) {
  uint64_t start = Now() + 20'000'000;
  uint64_t last = start;
  for (const Item& item : Sequence()) {
    uint64_t due = start + static_cast<uint64_t>(item.at_ms) * 1'000'000;
    // Handed over at its due time, as the card does.
    SleepUntil(due);
    backend->send(backend->self, item.port, item.bytes.data(), item.bytes.size(), due);
    last = due;
  }
  // Out of the queue one period (a few milliseconds) later.
  SleepUntil(last + 100'000'000);
  std::printf("sent\n");
}

void SendSysex(melo::MidiBackend* backend, size_t length) {
  std::vector<uint8_t> bytes(std::max<size_t>(length, 2));
  for (size_t i = 1; i + 1 < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i - 1) % 128);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  uint64_t due = Now();
  backend->send(backend->self, 1, bytes.data(), bytes.size(), due);
  SleepUntil(due + 100'000'000);
  std::printf("sent\n");
}

void Flood(melo::MidiBackend* backend, unsigned count) {
  std::vector<uint8_t> bytes(1000, 0x22);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  for (unsigned i = 0; i < count; ++i) backend->send(backend->self, 2, bytes.data(), bytes.size(), Now());
  std::printf("flooded %llu\n", static_cast<unsigned long long>(melo::MidiBackendDropped(backend)));
}

void Receive(melo::MidiBackend* backend) {
  std::vector<uint8_t> bytes;
  uint64_t give_up = Now() + 10'000'000'000;
  while (Now() < give_up) {
    uint8_t chunk[256];
    size_t n = backend->receive(backend->self, chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + n);
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
      if ((bytes[i] & 0xF0) == 0x90 && bytes[i + 2] != 0) {
        std::printf("received %02X %02X %02X\n", bytes[i], bytes[i + 1], bytes[i + 2]);
        return;
      }
    SleepUntil(Now() + 2'000'000);
  }
  std::printf("error: no note-on arrived\n");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string notice;
  melo::MidiBackend* backend = melo::OpenMidiBackend("jack", &notice);
  if (!backend) {
    std::printf("error: %s\n", notice.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "send")
      Send(backend);
    else if (command.rfind("sysex ", 0) == 0)
      SendSysex(backend, std::stoul(command.substr(6)));
    else if (command.rfind("flood ", 0) == 0)
      Flood(backend, static_cast<unsigned>(std::stoul(command.substr(6))));
    else if (command == "receive")
      Receive(backend);
    else
      std::printf("error: unknown command %s\n", command.c_str());
  }
  backend->close(backend->self);
  // What libjack said, for the test's log (this program has no screen).
  std::fprintf(stderr, "%s", melo::MidiLibraryMessages().c_str());
  return 0;
}
