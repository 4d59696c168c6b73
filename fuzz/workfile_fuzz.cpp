// Any bytes through the work file readers. A file that loads must be written
// again and load from what was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/songreset.h"
#include "files/workfile.h"
#include "fuzz/fuzz_support.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/tempo.h"

namespace {


[[noreturn]] void Fail(const char* what) { melo::fuzz::Fail("workfile_fuzz", what); }

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // 4 MiB: small enough that large counts run out of memory too.
  melo::fuzz::QuietHeap("workfile_fuzz", 4u << 20);
  if (!melo::InitSongExtras() || !melo::InitMeterMap(melo::g_meter, 4, 2, false) ||
      !melo::InitTempoMap(melo::g_tempo, melo::kInitialTempo, false)) {
    Fail("no song");
  }
}

// Touches every byte handed over, so that a body beyond the input shows.
void TouchBody(uint8_t, const uint8_t* body, uint32_t length, void* context) {
  auto* sum = static_cast<unsigned*>(context);
  for (uint32_t i = 0; i < length; ++i) *sum += body[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const melo::WorkFileResult read = melo::ReadWorkFileBytes(data, size);
  if (read.status == melo::WorkFileStatus::kOk) {
    std::vector<uint8_t> written;
    melo::EncodeWorkFile(written);
    const melo::WorkFileResult again = melo::ReadWorkFileBytes(written.data(), written.size());
    if (again.status != melo::WorkFileStatus::kOk) Fail("a written file does not load");
    std::vector<uint8_t> rewritten;
    melo::EncodeWorkFile(rewritten);
    if (rewritten != written) Fail("a written file does not load as it was");
  }
  melo::MergeWorkFileBytes(data, size);
  // As the work-to-ASCII converter reads: some types left out, every record
  // taken handed over.
  unsigned sum = 0;
  melo::WorkReadOptions options;
  options.ignored_types = (1u << melo::kRecordRegion) | (1u << melo::kRecordComments);
  options.record_read = TouchBody;
  options.context = &sum;
  melo::ReadWorkFileBytes(data, size, options);
  return 0;
}
