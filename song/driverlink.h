// What the song model tells the MIDI interface: meter, tempo, relative tempo,
// time base and SMPTE offset, what to send at once, and when its interrupt
// must wait. The interface driver installs its functions; until then (and
// without an interface) nothing is sent.
#pragma once

#include <cstdint>

namespace melo {

struct DriverLink {
  void (*set_meter)(int beats_per_measure, int clocks_per_beat);
  void (*set_tempo)(int quarter_notes_per_minute);
  void (*set_relative_tempo)(uint8_t ratio);  // 64 = 1.00
  void (*set_timebase)(int ticks_per_quarter);
  void (*set_smpte_offset)(uint32_t frames);
  // A short message sent at once on a port (0-7), outside playback: the
  // patch of a track whose patch was just changed.
  void (*send_now)(int port, const uint8_t* bytes, int length);
  // A System Exclusive slot's messages sent at once (a Sysx event heard
  // from the Event view); an empty slot sends nothing.
  void (*send_sysx_slot)(int slot);
  // Around a change to what the interface's interrupt handler reads while
  // the song plays (a track's play parameters): true masks the interrupt
  // and waits for a handler that runs, false puts back the state before.
  // Nests.
  void (*hold_interrupt)(bool hold);
};

// Null restores the default, which sends nothing.
void SetDriverLink(const DriverLink* link);
const DriverLink& Driver();
// Whether an interface installed its link (the card is present).
bool DriverPresent();

}  // namespace melo
