// Standard MIDI files behind the File menu's Load, Save and Save As: the
// import and export of files/midifile.h with the Please Wait box and the
// error boxes around them.
#pragma once

#include <string>

namespace melo {

// Replaces the song with the file (a new work after any failure, which is
// reported; what a successful import changed is summed up on the message
// line). True when the file was loaded.
bool ImportMidiFileWithMessages(const std::string& path);
// Saving over the MIDI file loaded last, whose times had to be scaled,
// asks first (default No). True when the export may go ahead.
bool MayExportMidiFile(const std::string& path);
// Writes the song as a MIDI file; a failure is reported and the previous
// file stays. True when the file was written.
bool ExportMidiFileWithMessages(const std::string& path);

// Start-up: gives these to the file commands.
void InstallMidiFileCommands();

}  // namespace melo
