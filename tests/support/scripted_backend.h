// A MIDI back end for the card's tests: it records every message the card
// sends (port, bytes, time and the card's song tick at the send), and hands
// the card the input bytes a test injects.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/midicard.h"

namespace melo::testing {

struct SentMessage {
  int port = 0;
  std::vector<uint8_t> bytes;
  uint64_t time_ns = 0;
  uint64_t tick = 0;  // MidiCardTicks() when it was sent
};

class ScriptedBackend {
 public:
  // A timed one hands the card its input with the times InjectAt gives
  // (and "unknown" for Inject), as the JACK back end does.
  explicit ScriptedBackend(int output_ports = 1, bool timed = false);
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  MidiBackend* backend() { return &backend_; }

  // Bytes for MIDI In, with the back ends' wake hook: the card takes them at
  // its next advance (in real time, at once).
  void Inject(std::initializer_list<uint8_t> bytes);
  void Inject(const std::vector<uint8_t>& bytes);
  // The same, with the time they arrived on the card's clock, as the JACK
  // back end gives it.
  void InjectAt(uint64_t time_ns, std::initializer_list<uint8_t> bytes);

  // The messages sent so far, oldest first; Take also forgets them.
  std::vector<SentMessage> Sent() const;
  std::vector<SentMessage> Take();
  // Only the bytes of each message sent so far (forgetting them).
  std::vector<std::vector<uint8_t>> TakeBytes();

 private:
  static void Send(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns);
  static size_t Receive(void* self, uint8_t* bytes, size_t capacity);
  static size_t ReceiveTimed(void* self, uint8_t* bytes, size_t capacity, uint64_t* time_ns);
  void Add(uint64_t time_ns, const uint8_t* bytes, size_t length);
  static void Close(void* self);

  MidiBackend backend_;
  mutable std::mutex lock_;
  std::vector<SentMessage> sent_;
  struct Arrival {
    uint64_t time_ns;
    std::vector<uint8_t> bytes;
  };
  std::deque<Arrival> input_;
};

}  // namespace melo::testing
