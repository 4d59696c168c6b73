// Now, From and Thru: the song pointer and the edit range (Thru inclusive).
// The setters keep From <= Thru and tell the rest of the program what moved:
// the view and the position window through the redraw handler, playback
// through the tracks-changed handler's sibling below.
#pragma once

#include <cstdint>

namespace melo {

// Set From / Set Thru: the other marker moves along when the range would
// turn over.
void SetFromMarker(uint32_t t);
void SetThruMarker(uint32_t t);
// Set Now: the meter and tempo in effect at Now go to the interface when
// they differ from what was sent last, and playback re-reads its position.
void SetNowMarker(uint32_t t);
// Go to: Set Now, then the status window's meter and tempo are redrawn.
void GoToTime(uint32_t t);

// The GoTo menu's measure moves from Now.
// Previous: the start of the measure containing Now, or of the measure
// before when Now already is a measure start after measure 1.
uint32_t PreviousMeasureTarget(uint32_t now);
// Next: the last tick of the measure containing Now; when Now already is
// that tick, the last tick of the following measure.
uint32_t NextMeasureTarget(uint32_t now);

// The handler playback installs to re-read its position after Now moved.
void SetNowMovedHandler(void (*handler)());

}  // namespace melo
