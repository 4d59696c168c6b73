// The work-to-ASCII conversion: a work file's bytes in, the text of an
// ASCII song file out. The records are read by the sequencer's own work
// file reader and rendered one section each, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace melo {

// Where the notices go: standard output and standard error in ascwrite.
struct AscWriteNotices {
  void (*out)(const char* text, void* context) = nullptr;
  void (*err)(const char* text, void* context) = nullptr;
  void* context = nullptr;
};

enum class AscWriteStatus {
  kOk,
  kNotWorkFile,    // the header does not match
  kUnexpectedEnd,  // the file ends before its END record, or inside a record
  kNoMemory,       // the song does not fit into the heap
};

// `source_name` is the path named in the opening comment. The song is
// loaded on the way (the heap and the song extras must exist); `text` is
// complete only for kOk.
AscWriteStatus WorkToAscii(const uint8_t* data, size_t size, const std::string& source_name, std::string& text,
                           const AscWriteNotices& notices);

}  // namespace melo
