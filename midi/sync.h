// Following another machine: Play and Record started by a MIDI clock's
// Start or Continue or by SMPTE time code after a standby, the song
// position taken from a Song Position Pointer or a time code's cue, and
// chase mode, which keeps the sequencer following until a key. Module
// "sync".
//
// Everything here runs in the main program and looks at what the driver's
// interrupt sets, waiting between looks until the interrupt or a key wakes
// it (never a fixed period); the messages, the waits and the keys go through
// midi/midihooks.h, so that a test drives the standby with the card's
// manual clock.
#pragma once

#include <cstdint>

namespace melo {

// The standby messages on the message line.
extern const char kStandbyMidiText[];   // "\aStanding by for MIDI Start or Continue..."
extern const char kStandbySmpteText[];  // "\aStanding by for SMPTE timecode..."

// What a standby starts and how its record side follows the position.
struct StandbyRecording {
  // The record start moved (a song position, or a MIDI Start at 0); runs
  // with the interrupt masked.
  void (*moved)(uint32_t start);
  // A key gave the start up: the recording is abandoned.
  void (*abandon)();
};

// Play with the MIDI or SMPTE clock source: the Play preparations, the
// standby until the other machine starts (true) or a key gives up (false,
// stopped cleanly). False at once without the card, while playing or
// recording, or with another clock source.
bool ExternalPlayStart();
// Record with the same sources, after the recorder set the take up and
// marked the song as recording: the card in record standby, the position
// followed into the take's start; true when recording started.
bool ExternalRecordStart(const StandbyRecording& recording);

// Play's external start for the MIDI and SMPTE sources (SetExternalPlayStart).
void StartSyncEngine();

// Chase mode. Begin: with neither the MIDI nor the SMPTE source it asks
// "Change the Source Clock to MIDI?" (No: false, nothing changes) and
// selects the MIDI clock. Run: standby and play, again and again, until a
// key; `show` says what row 1 of the chase window shows (" Standby " or
// the arrows and "PLAYING"). End: the source found at Begin comes back,
// whatever it was.
bool BeginChaseMode();
void RunChaseMode(void (*show)(const char* state));
void EndChaseMode();
extern const char kChaseStandbyText[];
extern const char kChasePlayingText[];

}  // namespace melo
