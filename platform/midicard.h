// The PC's MIDI card: an emulated MPU-401-compatible card in intelligent mode
// behind the data port and the status/command port, its interrupt line at
// the interrupt controller, and the MIDI back ends behind the card. The
// driver reaches the card only through MidiPortIo, so that its tests can put
// a scripted port in its place. No music here: the card moves bytes and
// keeps time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace melo {

// What the driver sees of the PC: the two ports, the interrupt line and the
// processor's interrupt flag.
struct MidiPortIo {
  uint8_t (*read_data)();
  void (*write_data)(uint8_t byte);
  uint8_t (*read_status)();  // 0x40: cannot take a byte now; 0x80: no byte waiting
  void (*write_command)(uint8_t command);
  // The handler the card calls (on the card's thread in real time) whenever
  // it holds a byte for the host and the line is unmasked.
  void (*install_handler)(void (*handler)());
  void (*mask_line)(bool masked);
  bool (*line_masked)();
  void (*end_of_interrupt)();
  // The processor's interrupt flag: while disabled the handler does not
  // start (it waits; bytes stay in the card's FIFO). Nests.
  void (*disable_interrupts)();
  void (*enable_interrupts)();
};

// The emulated card's ports.
const MidiPortIo& EmulatedCardPorts();

// A MIDI back end behind the card: up to four output ports and one input
// port, created as "Melodeck out 1".."4" and "Melodeck in".
struct MidiBackend {
  const char* name;   // "jack", "alsa", "raw", "log", "none", ...
  int output_ports;   // 1..4
  void* self;
  // One complete message (a channel message, a system common or real-time
  // message, or a whole SysEx F0..F7) on output port 0..3, due at time_ns
  // on the card's clock (CLOCK_MONOTONIC nanoseconds in real time).
  void (*send)(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns);
  // Bytes that arrived at the input port since the last call (raw MIDI
  // bytes, any running status kept); returns how many were written.
  size_t (*receive)(void* self, uint8_t* bytes, size_t capacity);
  void (*close)(void* self);
};

// The back end MELOMIDI names ("jack", "alsa", "raw:PATH", "log:PATH",
// "none"; null or "" chooses as the README says). Null when none could be
// opened; *notice then says why, for the program to show (nothing is ever
// printed by the libraries).
MidiBackend* OpenMidiBackend(const char* choice, std::string* notice);

// The card's life. With a null back end the card never acknowledges a
// reset (the driver then finds no card).
// Real time: a thread on CLOCK_MONOTONIC with absolute-deadline sleeps.
bool StartMidiCard(MidiBackend* backend);
// Manual clock, for tests: no thread; time passes only through
// AdvanceMidiCard, and the handler runs on the caller's thread whenever the
// card holds a byte for the host, the line is unmasked and interrupts are
// enabled (after a port write, an unmask, an enable, or during an advance).
void StartManualMidiCard(MidiBackend* backend);
// Manual clock: n internal ticks pass (under an external clock source the
// ticks come from the MIDI clocks received instead); input that arrived at
// the back end is taken first.
void AdvanceMidiCard(uint32_t ticks);
// Stops the thread, silences every note the card started, closes nothing
// (the back end belongs to the caller).
void StopMidiCard();

}  // namespace melo
