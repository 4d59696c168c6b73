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

// The longest text the notepad keeps, LF and NUL counted.
constexpr uint32_t kNotepadMaxLength = 0xFFFF;

// The same for a text that may not grow past max_length bytes (LF and NUL
// counted; cut to kNotepadMaxLength): an edit that would pass it is "Not
// enough memory" as for a block that cannot grow.
//
// Keys: Escape, F10 leave; Up, Down, PgUp, PgDn (rows - 3 lines), Ctrl-Home,
// Ctrl-End move; Enter splits the line at the cursor; Ctrl-Enter (LF) pulls
// the start of the next line up while the line stays within 76 characters;
// Ctrl-Y deletes the line (not the last one); the keys of the line editor
// edit the line (77 columns); any other key beeps. A text that does not end
// in LF NUL, or holds a NUL before them, is refused ("Bad text in notepad").
uint16_t EditNotepad(Handle block, uint16_t length, int row, int rows, const char* title, uint32_t max_length);

}  // namespace melo
