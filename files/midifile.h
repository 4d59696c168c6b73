// Standard MIDI Files (module "midifile"): export of the whole song as a
// format 1 file, import of format 0 and 1 files into the song. No screen:
// the caller shows the messages the results name. Shared by the sequencer
// and its batch conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melo {

enum class MidiFileStatus : uint8_t {
  kOk,
  kCannotOpen,      // "Cannot open file" with the path
  kSystemError,     // reading: "File error" with the system's text for system_error
  kWriteError,      // writing: "Cannot save:" with the system's text for system_error
  kNotMidiFile,     // no MThd header of length 6: "Not a Standard MIDI File"
  kWrongFormat,     // "Can only read Format 0 and 1 MIDI Files" / "Sorry!"
  kUnexpectedEnd,   // "Cannot load" / "Unexpected end-of-file"
  kTooManyEvents,   // a track would pass 65,535 events (track says which)
  kNoMemory,        // "Not enough memory"
  kMeterPastLimit,  // "Meter change past measure 65,535"
  kTooManyTempos,   // "More than 65,535 tempo changes"
};

// What a successful import had to change or drop; all 0 when the song holds
// the file exactly.
struct MidiImportChanges {
  int tempos_limited = 0;        // outside 8..250 beats per minute
  int notes_shortened = 0;       // longer than 65,535 ticks
  int notes_unended = 0;         // never ended: closed at 65,535 ticks
  int events_moved = 0;          // past the song's largest time, moved to it
  int texts_dropped = 0;         // lyrics, markers, texts other than names
  int sysex_without_slot = 0;    // no free slot, too long, or never finished
  int events_dropped = 0;        // system bytes and stray F7 packets
  int track_chunks_ignored = 0;  // chunks beyond the 256th track
};

struct MidiFileResult {
  MidiFileStatus status = MidiFileStatus::kOk;
  int system_error = 0;       // errno for kSystemError
  int track = -1;             // the track concerned, where there is one
  bool saving = false;        // an export: a file that cannot be made is named with the system's reason
  MidiImportChanges changes;  // import
  bool scaled = false;        // import: the file's times were scaled to the time base
};

// The first line of the message box for a failure, and its second line;
// path is the file's name for the texts that show it. "" for kOk.
std::string MidiFileMessage(const MidiFileResult& result, const std::string& path);
std::string MidiFileMessageDetail(const MidiFileResult& result, const std::string& path);
// One short line saying what a successful import changed or dropped, "" when
// nothing: "Imported with changes: 2 tempos limited, 1 text dropped".
std::string MidiImportSummary(const MidiFileResult& result);

// Writes the song as a format 1 file, replacing the file only when every
// byte was written (the previous file stays on any failure).
MidiFileResult ExportMidiFile(const std::string& path);
void EncodeMidiFile(std::vector<uint8_t>& out);

// Replaces the song with the file's contents (the new-work reset first). On
// any failure the song is reset to a new work. System Exclusive messages go
// into free slots named from file_name and their first bytes.
MidiFileResult ImportMidiFile(const std::string& path);
MidiFileResult ImportMidiBytes(const uint8_t* data, size_t size, const std::string& file_name = std::string());

// True when `path` is the MIDI file imported last and its division was one
// the song could not hold, so that its times were scaled: saving over it
// loses timing detail.
bool MidiFileWasScaled(const std::string& path);

// The key of the last imported file (tonic index 0..11), written by export.
int MidiFileKey();
void SetMidiFileKey(int tonic);

}  // namespace melo
