// What playback, recording and System Exclusive sending show or ask the
// user: the message line, the error beep, waits that keep the keyboard's
// input meanwhile, the Yes/No question, the busy notice and a key typed to
// break off a wait.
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
  // A Yes/No question: 1 Yes, 0 No.
  int (*ask_yes_no)(const char* text, int default_answer);
  // The nesting busy notice of a long operation.
  void (*please_wait)(bool on);
  // Waits up to that many milliseconds, keeping the input that arrives;
  // kPauseUntilInput: until a key or the card's interrupt (while it wakes
  // the wait, InterruptWakesInputWait) brought something.
  void (*pause)(int milliseconds);
  // A key the user typed (read, so gone), or -1 when none waits.
  int (*take_key)();
};

constexpr int kPauseUntilInput = -1;

// Null restores the default, which shows nothing, does not wait, answers
// every question with its default and sees no key.
void SetMidiHooks(const MidiHooks* hooks);

void MidiMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MidiClearMessage();
void MidiBeep();
void MidiDelay(uint32_t ticks);
int MidiAskYesNo(const char* text, int default_answer);
void MidiPleaseWait(bool on);
void MidiPause(int milliseconds);
int MidiTakeKey();

}  // namespace melo
