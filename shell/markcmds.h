// The Mark and GoTo menus' commands and the Punch-in values dialog: thin
// routines over the markers (song/markers.h) with their time entries.
#pragma once

namespace melo {

// Mark menu.
void FromValueCommand();    // Alt-F9: "Enter value for From marker:"
void ThruValueCommand();    // Alt-F10: "Enter value for Thru marker:"
void FromIsNowCommand();    // F9
void ThruIsNowCommand();    // F10
void FromIsStartCommand();  // Ctrl-F9
void ThruIsEndCommand();    // Ctrl-F10
void RegionMemoryCommand(); // Sh-F5: the region memory window

// GoTo menu.
void GotoTimeCommand();  // F5: "Goto time:"
void GotoFromCommand();  // F7
void GotoThruCommand();  // F8
void GotoBeginningCommand();
void GotoEndCommand();
void PreviousMeasureCommand();
void NextMeasureCommand();
// The position window's beat moves.
void PreviousBeatCommand();
void NextBeatCommand();

// Realtime menu: Alt-F3, the "Punch-In settings" dialog.
void PunchInCommand();

}  // namespace melo
