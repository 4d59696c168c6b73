// Any text through the ASCII song reader. What it writes must be a work
// file of whole records that the sequencer's reader takes; and a text read
// without a syntax error must come back from ascwrite and ascread as the
// same work file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/songreset.h"
#include "files/workfile.h"
#include "fuzz/fuzz_support.h"
#include "song/bytes.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "tools/ascread/ascparser.h"
#include "tools/ascwrite/ascwriter.h"

namespace {

void IgnoreText(const char*, void*) {}

[[noreturn]] void Fail(const char* what) { melo::fuzz::Fail("ascread_fuzz", what); }

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  melo::fuzz::QuietHeap("ascread_fuzz", 4u << 20);
  if (!melo::InitSongExtras()) Fail("no song");
}

using melo::Le32;

// Header, then records whose lengths stay inside the file; true when the
// last one is the only END.
bool WholeRecords(const std::vector<uint8_t>& file) {
  if (file.size() < melo::kWorkHeaderBytes) Fail("no header");
  size_t at = melo::kWorkHeaderBytes;
  bool end_last = false;
  int ends = 0;
  while (at < file.size()) {
    end_last = file[at] == melo::kRecordEnd;
    if (end_last) {
      ++ends;
      ++at;
      continue;
    }
    if (file.size() - at < 5 || Le32(file.data() + at + 1) > file.size() - at - 5) Fail("a record is cut");
    at += 5 + Le32(file.data() + at + 1);
  }
  return end_last && ends == 1;
}

// A CR that ends no line: a name may hold one, which the writer turns into
// a blank.
bool HasLoneCarriageReturn(std::string_view text) {
  for (size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1))
    if (i + 1 == text.size() || text[i + 1] != '\n') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const melo::AscReadMessages quiet{IgnoreText, nullptr};
  std::vector<uint8_t> work;
  const melo::AscReadResult read = melo::AsciiToWork(text, work, quiet);
  if (read.status != melo::AscReadStatus::kOk) return 0;
  const bool ends_once = WholeRecords(work);
  const melo::WorkFileResult loaded = melo::ReadWorkFileBytes(work.data(), work.size());
  if (read.has_end && loaded.status == melo::WorkFileStatus::kUnexpectedEnd) Fail("a file with END does not load");

  if (read.syntax_errors > 0 || !ends_once || HasLoneCarriageReturn(text)) return 0;
  std::string again;
  const melo::AscWriteNotices quiet_notices{IgnoreText, IgnoreText, nullptr};
  if (melo::WorkToAscii(work.data(), work.size(), "FUZZ.WRK", again, quiet_notices) != melo::AscWriteStatus::kOk) {
    return 0;  // out of memory
  }
  std::vector<uint8_t> work_again;
  const melo::AscReadResult reread = melo::AsciiToWork(again, work_again, quiet);
  if (reread.syntax_errors > 0) Fail("ascwrite wrote a text that ascread does not read");
  if (reread.status != melo::AscReadStatus::kOk) return 0;  // out of memory
  if (work_again != work) Fail("a text does not come back as the same work file");
  return 0;
}
