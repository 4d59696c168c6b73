// Work files of the earlier fixed layout (versions 1.0 and 1.1), which have
// no header: a 6744-byte block of song settings and the track table, then
// 10-byte events. Load tries it when a file's header does not match. No
// screen: progress and results reach the caller through the report hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/textblock.h"

namespace melo {

constexpr size_t kRelease1HeaderBytes = 6744;

enum class Release1Status : uint8_t {
  kLoaded,        // "Release 1.1 file loaded OK." (for both versions)
  kNotRelease1,   // "Not a Melodeck work file" / "Nothing loaded"; the song is untouched
  kNoMemory,      // "Not enough memory"; the song was reset to a new work
  kUnexpectedEnd, // the events ran past the end of the file; the song was reset
};

struct Release1Report {
  // Message-line texts as they arise: "File is a Release 1.0/1.1
  // file. . .translating. . ." and "Translating old format file. . .%u
  // events left. . .". Null: nothing shown.
  void (*message_line)(const char* text, void* context) = nullptr;
  void* context = nullptr;
};

// Translates the file's bytes into the song (the new-work reset first).
Release1Status TranslateRelease1(const uint8_t* data, size_t size, const Release1Report& report = {});
// The same from a file (read with a bounded read).
Release1Status TranslateRelease1File(const std::string& path, const Release1Report& report = {});

// The comments of a Release 1 file: the text file beside the work file with
// the extension NOT (work_path's extension replaced, name matched in any
// case). kNoFile when there is none (the comment stays empty).
TextLoadResult LoadNotFileComments(const std::string& work_path);

}  // namespace melo
