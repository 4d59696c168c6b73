// The notepad: a full-width text editor over a heap text block (lines
// separated by LF, the text ending in LF NUL, both counted in the length).
// Module "notepad". The comments, the keyboard macro editor and the System
// Exclusive editor use it.
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

// Edits the block in a window of `rows` rows and 80 columns at screen row
// `row`, titled "NOTEPAD: <title>", until Escape or F10; returns the new
// length. The help topic is "NOTEPAD" while it runs. A block that cannot
// grow gives "Not enough memory" and the edit of that line is not applied.
uint16_t EditNotepad(Handle block, uint16_t length, int row, int rows, const char* title);

}  // namespace melo
