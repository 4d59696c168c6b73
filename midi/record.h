// Recording: the song plays as it does for Play while live recording turns
// what is played into a take; the user keeps the take or not. A kept take
// goes into the record track, or over the tracks by channel, or in
// multi-take mode onto the next empty track as "take N". Punch-in limits
// what a take replaces; a count-in of whole measures goes before the start.
// Module "record".
//
// Everything here runs in the main program; what runs in the interrupt is
// live recording's (midi/liverec.h). Questions, the busy notice and the
// waits go through midi/midihooks.h, errors through the error sink.
#pragma once

#include <cstdint>

namespace melo {

// Record (R, F3): starts recording on `track` (-1: the current track), or
// stops when recording. False, and nothing starts, without the card (the
// error beep), while playing, or when memory is short (the error box).
// With the MIDI or SMPTE clock source the take waits in standby for the
// other machine's start; false when a key gave it up.
bool RecordToggle(int track = -1);
// Ctrl-F3: Now to the start of the song first.
bool RewindAndRecord();

enum class RecordStop : uint8_t { kCommand, kAutoStop, kExternal, kAbort };
// Stops recording and asks "Keep take?" (an abort does not wait for the
// card's last data); then the auto-shuttle and multi-take mode may record
// again. Nothing happens when not recording.
void StopRecording(RecordStop cause);

// Multi-take mode: each kept take goes to the next track without events,
// named "take N" and muted, and recording goes on there.
bool ToggleMultiTakeMode();
bool MultiTakeMode();
uint16_t TakeCounter();
// The track the next take goes to.
int RecordTrack();

// Key entry from the MIDI keyboard, for the key fields of dialogs and
// views: Begin listens to MIDI In (false without the card, while playing
// or recording, or when memory is short: "Not enough memory"); Take gives
// the key of the last note played since the last Take, or -1, and listens
// on; End stops listening.
bool BeginKeyFromMidi();
int TakeKeyFromMidi();
void EndKeyFromMidi();

// On the way out of the program (a fatal error, a termination signal):
// recording stops as a stop does and the take is kept without a question,
// so that the work written then holds what was played; a take whose "Keep
// take?" waits is kept as well.
void KeepTakeAtExit();

// Run by the transport check while recording: a full record stream (two
// error beeps) and the auto-stop time stop recording; with an external
// clock source the other machine's Stop does.
void RecordingTransportCheck();

// Forgets everything (for tests): multi-take off, the counter 0.
void ResetRecording();

}  // namespace melo
