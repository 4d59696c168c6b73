// Work files of the earlier fixed layout (versions 1.0 and 1.1), which have
// no header: a 6744-byte block of song settings and the track table, then
// 10-byte events. Load tries it when a file's header does not match. No
// screen: progress and results reach the caller through the report hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/textblock.h"

namespace melo {

constexpr size_t kRelease1HeaderBytes = 6744;
constexpr size_t kRelease1EventBytes = 10;
// The largest file the layout can describe (65,535 events), with room to
// spare for bytes after the events; larger files are refused unread.
constexpr uint64_t kMaxRelease1FileBytes = 1u << 20;

enum class Release1Status : uint8_t {
  kLoaded,        // "Release 1.1 file loaded OK." (for both versions)
  kNotRelease1,   // "Not a Melodeck work file" / "Nothing loaded"; the song is untouched
  kNoMemory,      // "Not enough memory"; the song was reset to a new work (or is
                  // untouched when the file could not even be read into memory)
  kUnexpectedEnd, // the events ran past the end of the file; the song was reset
};

struct Release1Report {
  // Message-line texts as they arise: "File is a Release 1.0/1.1
  // file. . .translating. . .", "Translating old format file. . .%u
  // events left. . .", "Loading comments from %s.NOT file. . . ." and
  // "Release 1.1 file loaded OK.". Null: nothing shown.
  void (*message_line)(const char* text, void* context) = nullptr;
  // A two-line message box: "Notepad file was too big." / "It was
  // truncated." when the comments file was cut. Null: nothing shown.
  void (*message_box)(const char* first, const char* second, void* context) = nullptr;
  void* context = nullptr;
};

// Translates the file's bytes into the song (the new-work reset first, the
// time base kept). The events of each track are kept in time order; entries
// of no known kind are dropped with those the layout marks as dropped. The
// bytes alone carry no comments: the closing message is left to the caller.
// The record channel mask is stored in the song's MIDI settings only.
Release1Status TranslateRelease1(const uint8_t* data, size_t size, const Release1Report& report = {});
// The same from a file (read with a bounded read), then the comments from
// the NOT file beside it and "Release 1.1 file loaded OK.".
Release1Status TranslateRelease1File(const std::string& path, const Release1Report& report = {});

// The comments of a Release 1 file: the text file beside the work file with
// the extension NOT (work_path's extension replaced, name matched in any
// case). kNoFile when there is none or it cannot be read, kNoMemory when the
// comments block cannot grow: the comment then stays as it was, without a
// message. A longer file than the block the heap can give (at most 61,440
// bytes) is cut, with the message box through the report.
TextLoadResult LoadNotFileComments(const std::string& work_path, const Release1Report& report = {});

}  // namespace melo
