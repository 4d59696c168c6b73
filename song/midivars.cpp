#include "song/midivars.h"

namespace melo {

MidiSettings g_midi;

void ResetTransportSettings() {
  MidiSettings fresh;
  fresh.clock_source = g_midi.clock_source;
  fresh.metronome_accent = g_midi.metronome_accent;
  fresh.patch_search_back = g_midi.patch_search_back;
  fresh.use_translation = g_midi.use_translation;
  for (int i = 0; i < 16; ++i) fresh.translation[i] = g_midi.translation[i];
  g_midi = fresh;
}

}  // namespace melo
