// Plain text files in and out of a heap text block (lines separated by LF,
// the text ending in LF NUL, both counted in the length), as the notepad,
// the comments and the System Exclusive editor keep their texts. No screen:
// the caller shows the messages. Internal errors name the module "notepad".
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
// resized to the text (grown or shrunk as needed). Only as much of the file
// is read as can be taken, so a huge file costs no more than a full block.
//
// The file is read as a DOS text file: CR LF is one line end, a Ctrl-Z ends
// the text, and a NUL byte becomes a blank (the text must end at its one
// NUL). A text that already ends in LF gets only its NUL, so that a text
// written with WriteTextBlock loads back as it was. A max_size above 65535
// counts as 65535 (the length is 16-bit). A null handle is an internal
// error ("Null handle in notepad") and gives kNoFile.
TextLoadResult LoadTextBlock(Handle block, uint32_t max_size, const std::string& path);

// Writes the block's text (up to its NUL, which is not written) to a text
// file, replacing it only when every byte was written; false with the errno
// of the failure in *error otherwise (error may be null). A null handle or a
// length beyond the block is an internal error, with EINVAL.
bool WriteTextBlock(Handle block, uint16_t length, const std::string& path, int* error);

}  // namespace melo
