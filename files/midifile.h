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
};

struct MidiFileResult {
  MidiFileStatus status = MidiFileStatus::kOk;
  int system_error = 0;       // errno for kSystemError
  int track_chunks_ignored = 0;  // chunks beyond the 256th (import)
  int track = -1;             // the track concerned, where there is one
  bool saving = false;        // an export: a file that cannot be made is named with the system's reason
};

// The first line of the message box for a result, and its second line; path
// is the file's name for the texts that show it. For kOk both are "" unless
// track chunks were ignored, which a successful import then reports.
std::string MidiFileMessage(const MidiFileResult& result, const std::string& path);
std::string MidiFileMessageDetail(const MidiFileResult& result, const std::string& path);

// Writes the song as a format 1 file, replacing the file only when every
// byte was written (the previous file stays on any failure).
MidiFileResult ExportMidiFile(const std::string& path);
void EncodeMidiFile(std::vector<uint8_t>& out);

// Replaces the song with the file's contents (the new-work reset first). On
// any failure the song is reset to a new work.
MidiFileResult ImportMidiFile(const std::string& path);
MidiFileResult ImportMidiBytes(const uint8_t* data, size_t size);

// The key of the last imported file (tonic index 0..11), written by export.
int MidiFileKey();
void SetMidiFileKey(int tonic);

}  // namespace melo
