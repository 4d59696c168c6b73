// The ASCII-to-work conversion: the text of an ASCII song file in, the
// bytes of a work file out. Each section becomes one record as soon as its
// lines are read, in the order of the text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace melo {

// Larger texts are refused before they are read.
constexpr uint64_t kMaxAsciiFileBytes = 1ull << 30;
// The syntax error that ends the conversion.
constexpr int kMaxSyntaxErrors = 15;

// Where the section lines, notices, syntax errors and fatal errors go:
// standard error in ascread.
struct AscReadMessages {
  void (*err)(const char* text, void* context) = nullptr;
  void* context = nullptr;
};

enum class AscReadStatus {
  kOk,     // the whole text was read (syntax errors below the limit included)
  kFatal,  // a fatal error ended the conversion; `out` is incomplete
};

struct AscReadResult {
  AscReadStatus status = AscReadStatus::kOk;
  int syntax_errors = 0;
  bool has_end = false;  // an [END] section was met: the sequencer can load the file
  int sections = 0;      // known section headers met; none means the text is no ASCII song
};

// Replaces `out` with the work file of `text`. Works through the song (the
// heap and the song extras must exist), which it resets first.
AscReadResult AsciiToWork(std::string_view text, std::vector<uint8_t>& out, const AscReadMessages& messages);

}  // namespace melo
