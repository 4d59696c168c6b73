// Text files in and out of heap text blocks.
//
// Loading reads the file in small pieces and stops as soon as the block's
// limit is reached, so that the memory used never depends on the file's size.
#include "files/textblock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/files.h"
#include "song/errors.h"

namespace melo {

static const char kModule[] = "notepad";

namespace {

constexpr uint32_t kMaxTextBlockBytes = 65535;  // the length is 16-bit
constexpr size_t kReadPiece = 4096;
constexpr uint8_t kCtrlZ = 0x1A;  // the DOS end-of-text mark

// Collects the characters of a DOS text file up to a limit.
class TextCollector {
 public:
  TextCollector(std::vector<uint8_t>& text, size_t limit) : text_(text), limit_(limit) {}

  // False once the text is complete (limit reached or end mark seen).
  bool Feed(uint8_t c) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (c == '\n') return Put('\n');
      if (!Put('\r')) return false;
    }
    switch (c) {
      case '\r':
        pending_cr_ = true;
        return true;
      case kCtrlZ:
        return false;
      case '\t':
      case '\0':
        return Put(' ');
      default:
        return Put(c);
    }
  }
  // At the end of the file: a CR that no LF followed is a character.
  void Finish() {
    if (pending_cr_) {
      pending_cr_ = false;
      Put('\r');
    }
  }
  bool truncated() const { return truncated_; }

 private:
  bool Put(uint8_t c) {
    if (text_.size() >= limit_) {
      truncated_ = true;
      return false;
    }
    text_.push_back(c);
    return true;
  }

  std::vector<uint8_t>& text_;
  size_t limit_;
  bool pending_cr_ = false;
  bool truncated_ = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The text of the file, at most `limit` characters; false when it cannot be
// read.
bool ReadText(const std::string& path, size_t limit, std::vector<uint8_t>& text, bool* truncated) {
  // Only a plain file: a FIFO or a device would block or never end.
  if (!IsRegularFile(path)) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(NormalizeSeparators(path).c_str(), "rb"));
  if (!file) return false;
  TextCollector collector(text, limit);
  uint8_t piece[kReadPiece];
  bool more = true;
  while (more) {
    const size_t n = std::fread(piece, 1, sizeof piece, file.get());
    for (size_t i = 0; i < n && more; ++i) more = collector.Feed(piece[i]);
    if (n < sizeof piece) {
      if (std::ferror(file.get())) return false;
      break;
    }
  }
  // Unless the text is already complete, a CR still waiting for its LF
  // is a character of its own.
  if (more) collector.Finish();
  *truncated = collector.truncated();
  return true;
}

}  // namespace

TextLoadResult LoadTextBlock(Handle block, uint32_t max_size, const std::string& path) {
  if (block == kNullHandle) {
    MELO_INTERNAL_ERROR("Null handle in notepad");
    return {TextLoadStatus::kNoFile, 0};
  }
  if (HeapAddress(block) == nullptr) return {TextLoadStatus::kNoFile, 0};  // the heap has reported it
  max_size = std::min(max_size, kMaxTextBlockBytes);
  const size_t limit = max_size > 3 ? max_size - 3 : 0;
  std::vector<uint8_t> text;
  bool truncated = false;
  try {
    text.reserve(std::min<size_t>(limit, kReadPiece));
    if (!ReadText(path, limit, text, &truncated)) return {TextLoadStatus::kNoFile, 0};
  } catch (const std::bad_alloc&) {
    return {TextLoadStatus::kNoMemory, 0};
  }
  const bool ends_with_lf = !text.empty() && text.back() == '\n';
  const uint32_t length = uint32_t(text.size()) + (ends_with_lf ? 1 : 2);
  if (!HeapResize(block, length)) return {TextLoadStatus::kNoMemory, 0};
  auto* out = static_cast<uint8_t*>(HeapAddress(block));  // the block may have moved
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  size_t at = text.size();
  if (!ends_with_lf) out[at++] = '\n';
  out[at] = '\0';
  return {truncated ? TextLoadStatus::kTruncated : TextLoadStatus::kLoaded, uint16_t(length)};
}

bool WriteTextBlock(Handle block, uint16_t length, const std::string& path, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  if (block == kNullHandle) {
    MELO_INTERNAL_ERROR("Null handle in notepad");
    *error = EINVAL;
    return false;
  }
  const auto* text = static_cast<const uint8_t*>(HeapAddress(block));
  if (text == nullptr) {  // the heap has reported it
    *error = EINVAL;
    return false;
  }
  if (length > HeapBlockBytes(block)) {
    MELO_INTERNAL_ERROR("Text longer than its block");
    *error = EINVAL;
    return false;
  }
  const auto* nul = static_cast<const uint8_t*>(std::memchr(text, '\0', length));
  const size_t size = nul != nullptr ? size_t(nul - text) : length;
  return WriteFileAtomically(path, text, size, error);
}

}  // namespace melo
