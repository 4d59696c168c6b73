// The MIDI back ends' shared pieces: each back end's opener, the splitting
// of bytes into whole messages, the JACK frame arithmetic, and the store of
// the libraries' own messages. The libraries (libjack, alsa-lib, RtMidi,
// FluidSynth) would print to standard error, which is the screen; their
// handlers put every message here instead, for the program's own reporting.
//
// Threads: send is called by one thread at a time (the card calls it only
// under its lock, on its own thread or, for a message sent at once, on the
// main thread); it never waits and never allocates: it puts the message
// into the back end's queue (midibackend_queue.h), which the back end's own
// thread or process callback empties, and a full queue drops the message
// and counts it. receive is called by one thread at a time too. close is
// called once, when no other call is running; it sends what is still
// queued first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/midicard.h"

namespace melo {

// What MidiInputArrived calls: the card's wake-up, installed by the card
// (null: nothing). The handler must be safe from any thread.
void SetMidiInputHandler(void (*handler)());

// Output ports of the JACK, ALSA, synth and log back ends.
constexpr int kMidiBackendPorts = 4;

// How an opener failed. kAbsent: the service is not there at all (no JACK
// server, no ALSA sequencer), so the automatic choice moves on to the next
// one; kFailed: it is there but could not be used.
enum class BackendFailure { kNone, kAbsent, kFailed };

// Each returns null on failure with *notice saying why (*failure, when not
// null, saying how). Nothing is printed.
MidiBackend* OpenJackBackend(std::string* notice, BackendFailure* failure);
MidiBackend* OpenAlsaBackend(std::string* notice, BackendFailure* failure);
// A device file or FIFO, written (and, for a device, read) as raw bytes.
MidiBackend* OpenRawBackend(const std::string& path, std::string* notice);
// Every message with its due time, appended to the file, one line each.
MidiBackend* OpenLogBackend(const std::string& path, std::string* notice);

// The built-in synthesizer (FluidSynth and a General MIDI soundfont: the
// file MELOSF2 names, else the installed one). The four output ports are
// four banks of 16 channels: port p, channel c sounds on synth channel
// 16p + c. Without a wav_path it plays through the first of FluidSynth's
// audio drivers that opens (PipeWire, PulseAudio, ALSA, JACK); kAbsent
// when there is no soundfont or no audio. With one it renders in real time
// into that WAV file (44100 Hz, 16-bit stereo), following clock_ns (null:
// CLOCK_MONOTONIC, the card's clock in real time): frame 0 is the clock's
// time at the opening, each message sounds at its due time's frame, and
// closing renders up to the clock's time then and finishes the header.
struct SynthOptions {
  std::string wav_path;
  uint64_t (*clock_ns)() = nullptr;
};
MidiBackend* OpenSynthBackend(const SynthOptions& options, std::string* notice, BackendFailure* failure);
// The synthesizer library is loaded when the synth back end first opens
// (kAbsent when it cannot be). Tests name another file here, which the
// next opening loads instead.
void UseFluidSynthLibraryForTesting(const char* file);
// The synth's input port becomes `input`'s (a JACK or ALSA back end, whose
// outputs go unused), which the synth then owns and closes; also while the
// card runs on the synth (its thread sees the input whole, and is woken
// for what arrived before). A synth has one input for good: one attached
// later is closed at once, as is `input` for anything but a synth.
void AttachSynthInput(MidiBackend* synth, MidiBackend* input);
// The synth's part of MidiBackendInUse: soundfont, audio or file, input.
std::string SynthBackendDescription(const MidiBackend* synth);

// Messages the back end dropped because a queue was full (its server,
// device or synthesizer took nothing for a while); 0 for none.
uint64_t MidiBackendDropped(const MidiBackend* backend);
// Each back end's part of it.
uint64_t JackBackendDropped(const MidiBackend* jack);
uint64_t AlsaBackendDropped(const MidiBackend* alsa);
uint64_t RawBackendDropped(const MidiBackend* raw);
uint64_t LogBackendDropped(const MidiBackend* log);
uint64_t SynthBackendDropped(const MidiBackend* synth);

// The message line's words for the back end in use, for example
// "MIDI: the built-in synthesizer (FluidR3_GM.sf2, PulseAudio)"; "" for none.
std::string MidiBackendInUse(const MidiBackend* backend);

// The log back end's line for one message: the due time in monotonic
// nanoseconds, the output port 1..4, and the bytes in two-digit upper-case
// hex, separated by single spaces, ending in '\n'.
//   "1234567890 1 90 3C 64\n"
std::string MidiLogLine(uint64_t time_ns, int port, const uint8_t* bytes, size_t length);

// Data bytes that follow a status byte in a complete message; -1 for a
// SysEx start (it ends at F7), 0 for the one-byte messages.
int MidiDataLength(uint8_t status);

// Splits bytes into complete messages and calls emit(bytes, length) for
// each: running status (data bytes after a channel message) is rebuilt
// from *running_status, which the call keeps up to date; a SysEx F0 .. F7
// is one message (an unterminated one ends where the bytes end or where a
// status byte other than a real-time one starts); real-time bytes stand
// alone, also when they come inside another message; data bytes with no status to follow and incomplete messages are
// dropped.
template <class Emit>
void ForEachMidiMessage(const uint8_t* bytes, size_t length, uint8_t* running_status, Emit&& emit) {
  size_t i = 0;
  while (i < length) {
    uint8_t first = bytes[i];
    if (first >= 0xF8) {
      emit(bytes + i, size_t{1});
      ++i;
      continue;
    }
    if (first == 0xF0) {
      size_t end = i + 1;
      while (end < length && bytes[end] != 0xF7 && (bytes[end] < 0x80 || bytes[end] >= 0xF8)) ++end;
      if (end < length && bytes[end] == 0xF7) ++end;
      *running_status = 0;
      emit(bytes + i, end - i);
      i = end;
      continue;
    }
    uint8_t message[3];
    if (first >= 0x80) {
      message[0] = first;
      *running_status = first < 0xF0 ? first : 0;
      ++i;
    } else if (*running_status != 0) {
      message[0] = *running_status;
    } else {
      ++i;  // a data byte with no status before it
      continue;
    }
    int need = MidiDataLength(message[0]);
    size_t have = 1;
    while (static_cast<int>(have) <= need && i < length) {
      if (bytes[i] >= 0xF8) {
        emit(bytes + i, size_t{1});  // real time may come between any two bytes
        ++i;
      } else if (bytes[i] < 0x80) {
        message[have++] = bytes[i++];
      } else {
        break;
      }
    }
    if (static_cast<int>(have) == need + 1) emit(static_cast<const uint8_t*>(message), have);
  }
}

// Where a message due at time_ns goes in a JACK cycle of `frames` frames
// that started at cycle_start_ns and lasts cycle_ns: the frame offset, one
// period and kJackHandOverNs later than the due time, so that a message
// handed over at its due time, by a thread that woke up to that much late,
// still finds its exact frame. Negative: it is late (write it at the first
// free frame); frames or more: it belongs to a later cycle.
constexpr uint64_t kJackHandOverNs = 500'000;
int64_t JackFrameOffset(uint64_t time_ns, uint64_t cycle_start_ns, uint64_t cycle_ns, uint32_t frames);

// When an input event at frame `offset` of a JACK cycle of `frames` frames
// (started at cycle_start_ns, lasting cycle_ns) arrived: the buffer of a
// cycle holds what came during the period before it, so the event's time
// lies that period back, the period of latency the output adds: a message
// looped back from an output port reads as due (plus kJackHandOverNs).
uint64_t JackInputTimeNs(uint32_t offset, uint64_t cycle_start_ns, uint64_t cycle_ns, uint32_t frames);

// The libraries' messages: the last few lines, oldest first, each on its
// own line. Keeping one is safe from any thread and never allocates.
void KeepLibraryMessage(const char* library, const char* text);
std::string MidiLibraryMessages();
// The newest line kept since `since` (a count from LibraryMessageCount()),
// "" when none came.
std::string NewestLibraryMessage(unsigned since);
unsigned LibraryMessageCount();

}  // namespace melo
