/*
 * Sends each request for a message, beep, wait or answer through one current table of function
 * pointers, which starts as a silent default so callers never test for null.
 */
#include "midi/midihooks.h"

#include <cstdarg>
#include <cstdio>

namespace melo {

namespace {

void NoMessage(const char*) {}
void NoBeep() {}
void NoDelay(uint32_t) {}
int DefaultAnswer(const char*, int default_answer) { return default_answer; }
void NoNotice(bool) {}
void NoPause(int) {}
int NoKey() { return -1; }

const MidiHooks kDefaultHooks = {NoMessage, NoBeep, NoDelay, DefaultAnswer, NoNotice, NoPause, NoKey};
const MidiHooks* g_hooks = &kDefaultHooks;

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use, and every member must be set
// because the calls below don't check them.
void SetMidiHooks(const MidiHooks* hooks) { g_hooks = hooks ? hooks : &kDefaultHooks; }

void MidiMessage(const char* format, ...) {
  // Holds 80 characters and the terminator; vsnprintf cuts longer text. The buffer ends with this
  // call, so a hook that keeps the text must copy it.
  char line[81];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_hooks->message(line);
}

void MidiClearMessage() { g_hooks->message(""); }
void MidiBeep() { g_hooks->beep(); }
void MidiDelay(uint32_t ticks) { g_hooks->delay(ticks); }
int MidiAskYesNo(const char* text, int default_answer) { return g_hooks->ask_yes_no(text, default_answer); }
void MidiPleaseWait(bool on) { g_hooks->please_wait(on); }
void MidiPause(int milliseconds) { g_hooks->pause(milliseconds); }
int MidiTakeKey() { return g_hooks->take_key(); }

}  // namespace melo
