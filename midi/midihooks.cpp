#include "midi/midihooks.h"

#include <cstdarg>
#include <cstdio>

namespace melo {

namespace {

void NoMessage(const char*) {}
void NoBeep() {}
void NoDelay(uint32_t) {}

const MidiHooks kDefaultHooks = {NoMessage, NoBeep, NoDelay};
const MidiHooks* g_hooks = &kDefaultHooks;

}  // namespace

void SetMidiHooks(const MidiHooks* hooks) { g_hooks = hooks ? hooks : &kDefaultHooks; }

void MidiMessage(const char* format, ...) {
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

}  // namespace melo
