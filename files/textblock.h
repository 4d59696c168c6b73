// Plain text files in and out of a heap text block (lines separated by LF,
// the text ending in LF NUL, both counted in the length), as the notepad,
// the comments and the System Exclusive editor keep their texts. No screen:
// the caller shows the messages.
#pragma once

#include <cstdint>
#include <string>

#include "song/heapmem.h"

namespace melo {

enum class TextLoadStatus : uint8_t {
  kLoaded,     // the whole file is in the block
  kTruncated,  // the file was longer: "Notepad file was too big." / "It was truncated."
  kNoFile,     // the file cannot be opened or read; the block is unchanged
  kNoMemory,   // the block cannot be made large enough; the block is unchanged
};

struct TextLoadResult {
  TextLoadStatus status = TextLoadStatus::kNoFile;
  uint16_t length = 0;  // the new length, LF and NUL counted
};

// Reads a text file into the block: each tab becomes a blank, at most
// max_size - 3 characters are taken, LF NUL is appended and the block is
// shrunk to the text. A null handle is the caller's fault (false status
// kNoMemory is not used for it: the caller reports it).
TextLoadResult LoadTextBlock(Handle block, uint32_t max_size, const std::string& path);

// Writes the block's text (without its final NUL) to a text file, replacing
// it only when every byte was written; the errno of the failure otherwise.
bool WriteTextBlock(Handle block, uint16_t length, const std::string& path, int* error);

}  // namespace melo
