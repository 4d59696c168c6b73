// Batch conversion (melodeck --convert IN OUT): a song file loaded as Load
// loads it and saved as Save saves it, without the screen or the MIDI
// interface. The messages are the texts Load and Save show in their message
// boxes, one line each (an empty second line is left out), for the caller
// to print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace melo {

struct ConversionResult {
  bool converted = false;
  // Every message box the conversion raised, in order; on success it may
  // still hold a warning (a comments file that had to be cut).
  std::vector<std::string> lines;
};

// IN by its extension: 'W' a work file (or the earlier headerless layout,
// with the comments of the text file beside it), 'M' a Standard MIDI file;
// a name without an extension gets ".WRK", and is found without regard to
// case. OUT by its extension: 'W' a work file, 'M' a Standard MIDI file.
// OUT is only written when IN was loaded, and then only whole. The song
// model (heap, track table, maps, comments) must exist; the song is
// replaced by IN.
ConversionResult ConvertSongFile(const std::string& in, const std::string& out);

// The command line's conversion: the heap (with `heap_reserve` paragraphs
// left outside it) and an empty song, the conversion, its lines on standard
// error. Returns the exit code: 0 converted, 1 not.
int RunConversion(const std::string& in, const std::string& out, uint32_t heap_reserve);

}  // namespace melo
