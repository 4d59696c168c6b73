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
  // bytes, any running status kept); returns how many were written. The
  // card reads only after MidiInputArrived (below), so a back end calls
  // that for every arrival.
  size_t (*receive)(void* self, uint8_t* bytes, size_t capacity);
  void (*close)(void* self);
  // Optional; the card uses it instead of receive when it is there: the
  // oldest bytes that arrived at one time (JACK: one message, a long SysEx
  // in pieces of at most capacity), with *time_ns the time they arrived on
  // the card's clock, kMidiTimeUnknown for "just now". Returns how many
  // were written, 0 when nothing waits.
  size_t (*receive_timed)(void* self, uint8_t* bytes, size_t capacity, uint64_t* time_ns);
};

// An arrival time a back end does not know.
constexpr uint64_t kMidiTimeUnknown = UINT64_MAX;

// The back end MELOMIDI names ("jack", "alsa", "raw:PATH", "log:PATH",
// "none"; null or "" chooses as the README says). Null when none could be
// opened; *notice then says why, for the program to show (nothing is ever
// printed by the libraries).
MidiBackend* OpenMidiBackend(const char* choice, std::string* notice);

// The card's life. With a null back end (or one without output ports) the
// card never acknowledges a reset (the driver then finds no card). Before
// the card starts and after it stops the ports read as an empty bus (0xFF).
// The interrupt controller (the installed handler, the line's mask, which
// starts masked) belongs to the PC and outlives the card; a handler that
// does not send end of interrupt gets no further interrupts.
// Real time: a thread on CLOCK_MONOTONIC with absolute-deadline sleeps, at
// real-time priority when the system grants it. False when the thread could
// not be started (the ports then read as an empty bus).
bool StartMidiCard(MidiBackend* backend);
// Manual clock, for tests: no thread; time passes only through
// AdvanceMidiCard, and the handler runs on the caller's thread whenever the
// card holds a byte for the host, the line is unmasked and interrupts are
// enabled (after a port write, an unmask, an enable, or during an advance).
void StartManualMidiCard(MidiBackend* backend);
// Manual clock: n ticks of the card's timer pass; input that arrived at the
// back end is taken first. With the internal clock each is a song tick; with
// the MIDI clock (or FSK) source the song ticks come from the MIDI clocks in
// the input instead (timebase / 24 each) and the n ticks are only time; with
// the SMPTE source they are song ticks while the reader is locked. The
// manual clock's time (the time_ns of every send) advances by one tick's
// length at the current tempo per timer tick, from 0 at the start.
void AdvanceMidiCard(uint32_t ticks);
// Manual clock: time passes without a whole number of ticks, as it does
// between the real timer's ticks: every timer tick due within the time runs
// at its own time, and the card's time is then the time reached (the time
// of what the host starts or sends at once).
void AdvanceMidiCardTime(uint64_t nanoseconds);
// Stops the thread, silences every note the card started and every note
// MIDI thru passed on whose key is still held, closes nothing (the back end
// belongs to the caller).
void StopMidiCard();

// Song ticks the card's clock has counted since it started (readable from
// any thread, also from a back end's send).
uint64_t MidiCardTicks();
// Whether the card's thread runs at real-time priority.
bool MidiCardHasRealTimePriority();
// Whether anything needs the card's timer now: play, record, the clock to
// the host, the metronome, the SMPTE reader. While nothing does, the card's
// thread (real time) does not tick: it sleeps until the host writes a port,
// MIDI In brings bytes or the card stops, and what a write starts ticks
// from the moment of that write.
bool MidiCardTimerNeeded();

// While on, every run of the installed handler ends a wait for input (the
// wake of SignalWakeFd, as a signal's), after the handler returned: a host
// that waits for what its handler brings blocks in its wait for keys
// instead of looking again and again. Off, the handler wakes nobody.
void InterruptWakesInputWait(bool on);

// The back ends' wake hook: a back end calls it whenever bytes arrive at
// its input port, after they can be received, so that the card's thread
// wakes and takes them at once. Safe from any thread, also a real-time one
// or a signal handler: it never blocks, allocates or takes a lock.
void MidiInputArrived();

}  // namespace melo
