/*
 * Holds the song's comments as one heap block in g_comments; creating and resetting both go
 * through SetCommentsText, which fills a complete new block before it frees the old one.
 */
#include "files/comments.h"

#include <cstring>

#include "song/errors.h"

namespace melo {

static const char kModule[] = "comments";

Comments g_comments;

namespace {
const uint8_t kEmpty[2] = {'\n', '\0'};
}

bool CreateComments() { return SetCommentsText(kEmpty, sizeof kEmpty); }

void ResetComments() {
  if (g_comments.handle != kNullHandle) HeapFree(g_comments.handle);
  // The freed handle must be forgotten first, or SetCommentsText would free it a second time.
  g_comments = Comments{};
  if (!CreateComments()) MELO_INTERNAL_ERROR("Couldn't reallocate comments");
}

bool SetCommentsText(const uint8_t* bytes, uint32_t size) {
  uint32_t text = 0;
  while (text < size && bytes[text] != '\0') ++text;
  // Room for the LF and the NUL.
  if (text > kMaxCommentsBytes - 2) text = kMaxCommentsBytes - 2;
  bool ends_with_lf = text > 0 && bytes[text - 1] == '\n';
  // Text "ab" with or without its final LF gives 4 bytes: a, b, LF, NUL.
  uint32_t length = text + (ends_with_lf ? 1 : 2);
  Handle block = HeapAlloc(length);
  if (block == kNullHandle) return false;
  uint8_t* out = static_cast<uint8_t*>(HeapAddress(block));
  std::memcpy(out, bytes, text);
  if (!ends_with_lf) out[text++] = '\n';
  out[text] = '\0';
  if (g_comments.handle != kNullHandle) HeapFree(g_comments.handle);
  g_comments.handle = block;
  // Fits 16 bits, since the cut above keeps length within 61440.
  g_comments.length = uint16_t(length);
  return true;
}

const uint8_t* CommentsBytes() {
  if (g_comments.handle == kNullHandle) return nullptr;
  return static_cast<const uint8_t*>(HeapAddress(g_comments.handle));
}

}  // namespace melo
