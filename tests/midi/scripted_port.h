// A MIDI card made of a script, behind the driver's MidiPortIo: the bytes
// the card sends sit in a FIFO the test fills, every command the driver
// writes is answered by the script, and every port access is counted and
// logged, so that the tests see exactly what the driver sent.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/midicard.h"

namespace melo::testing {

// What the driver wrote, in order: a command is 0x100 + its byte, a data
// byte is itself.
constexpr int Cmd(uint8_t command) { return 0x100 + command; }

struct ScriptedCard {
  // The card answers every command with 0xFE (and a request with its answer).
  bool answers = true;
  // Status bits forced on in every read (0x40: never ready; 0x80: never a
  // byte, whatever the FIFO holds).
  uint8_t forced_status = 0;
  // Answers to request commands 0xA0-0xAF (missing: 0).
  std::map<uint8_t, uint8_t> request_answers;
  // Bytes the card sends after a command byte before its acknowledge.
  std::map<uint8_t, std::vector<uint8_t>> before_ack;
  // Commands the card never acknowledges.
  std::vector<uint8_t> unanswered;
  // Resets (0xFF) the card ignores before it answers one.
  int resets_ignored = 0;

  std::deque<uint8_t> fifo;  // card to host
  std::vector<int> written;  // host to card (Cmd() for commands)
  int status_reads = 0;
  int data_reads = 0;
  int writes = 0;  // data and command
  bool masked = true;
  int mask_changes = 0;
  int end_of_interrupts = 0;
  int interrupt_depth = 0;  // disable minus enable
  void (*handler)() = nullptr;

  int PortAccesses() const { return status_reads + data_reads + writes; }
  void ForgetTraffic();
};

// The one scripted card and its ports; Reset gives a fresh card with one
// port (revision 0).
ScriptedCard& Card();
void ResetScriptedCard();
const MidiPortIo& ScriptedPorts();

// Puts bytes in the FIFO as the card would.
void CardSends(std::initializer_list<uint8_t> bytes);

// The written bytes as text ("C87 CEC FF ..."), for readable failures.
std::string Written();
std::string AsText(const std::vector<int>& bytes);

}  // namespace melo::testing
