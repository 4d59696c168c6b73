// What playback and System Exclusive sending show the user: the message
// line, the error beep, and waits that keep the keyboard's input meanwhile.
// The shell installs the screen's at start-up, as it does the driver's
// message hook; tests install their own.
#pragma once

#include <cstdint>

namespace melo {

struct MidiHooks {
  // The message line; an empty text gives the line its idle text back.
  void (*message)(const char* text);
  void (*beep)();
  // Waits that many BIOS clock ticks.
  void (*delay)(uint32_t ticks);
};

// Null restores the default, which shows nothing and does not wait.
void SetMidiHooks(const MidiHooks* hooks);

void MidiMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MidiClearMessage();
void MidiBeep();
void MidiDelay(uint32_t ticks);

}  // namespace melo
