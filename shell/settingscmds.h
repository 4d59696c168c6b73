// The Settings menu's MIDI dialogs and the Auto-shuttle settings: each
// edits copies of the settings and stores them only when accepted, then
// marks the work changed and asks for the status lines to be redrawn.
#pragma once

namespace melo {

void ClockCommand();         // "Clock": the clock source, refused sources left alone
void MetronomeCommand();     // "Metronome": when it sounds, the accent, the count-in
void MidiInCommand();        // "MIDI In/Thru": thru and the record channels
void MidiOutCommand();       // "MIDI Out": song position, locate delay, Continue, controllers, search-back
void RecordFilterCommand();  // "Record filter": the kinds of message recorded
void KeySignatureCommand();  // "Key Signature"
void MeterCommand();         // "Meter": the meter in effect at Now
void TimeFormatCommand();    // "Time Format" with the SMPTE offset
void ChannelTableCommand();  // "Channel to Track Translation Table"
void AutoSaveCommand();      // the minutes between automatic saves
void AutoShuttleCommand();   // Alt-F4: "Auto-shuttle settings"

}  // namespace melo
