// The Realtime menu's Chase mode (Sh-F4): the sequencer follows another
// machine's MIDI clock or time code, in a small window, until a key.
#pragma once

namespace melo {

void ChaseModeCommand();

}  // namespace melo
