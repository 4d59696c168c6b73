// The comments text of the song. Module "comments".
//
// One heap block; lines are separated by LF and the text ends with LF and
// NUL, both counted in the length. The empty comment is LF NUL.
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

constexpr uint32_t kMaxCommentsBytes = 61440;

struct Comments {
  Handle handle = kNullHandle;
  uint16_t length = 0;
};

extern Comments g_comments;

// The empty comment; false when the block cannot be allocated.
bool CreateComments();
// Frees the block and creates the empty comment ("Couldn't reallocate
// comments" when that fails).
void ResetComments();

// Replaces the text. Whatever the bytes hold, the stored text ends in
// exactly one LF NUL: a NUL ends the text, and a missing final LF is added.
// Text beyond kMaxCommentsBytes is cut. False when the block cannot be
// allocated; the comment is then unchanged.
bool SetCommentsText(const uint8_t* bytes, uint32_t size);

// The text (with its LF NUL) and its length; valid until the heap moves.
const uint8_t* CommentsBytes();

}  // namespace melo
