// Any bytes as a macro file. A file that loads must be written again and
// load from what was written; the hotkeys' names must read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/keynames.h"
#include "shell/macros.h"
#include "fuzz/fuzz_support.h"
#include "song/errors.h"
#include "song/heapmem.h"

namespace {


[[noreturn]] void Fail(const char* what) { melo::fuzz::Fail("macrofile_fuzz", what); }

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // 256 KiB: small enough that long macros run out of memory too.
  melo::fuzz::QuietHeap("macrofile_fuzz", 256u << 10);
  melo::InitMacros();
}

// Duplicates are settled by the hotkey's low bit, as a user might answer.
melo::DuplicateChoice Alternate(uint16_t hotkey, void*) {
  return (hotkey & 1) ? melo::DuplicateChoice::kTakeRecord : melo::DuplicateChoice::kKeepTable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  melo::ClearMacros();
  const melo::MacroFileStatus status = melo::ReadMacroBytes(data, size);
  if (melo::CountMacros() > melo::kMacroSlots) Fail("more macros than slots");
  if (status == melo::MacroFileStatus::kOk) {
    std::vector<uint8_t> written;
    melo::EncodeMacroFile(written);
    melo::ClearMacros();
    if (melo::ReadMacroBytes(written.data(), written.size()) != melo::MacroFileStatus::kOk)
      Fail("a written file does not load");
    std::vector<uint8_t> rewritten;
    melo::EncodeMacroFile(rewritten);
    if (rewritten != written) Fail("a written file does not load as it was");
    for (uint16_t hotkey : melo::ListHotkeys()) {
      const uint16_t parsed = melo::ParseKeyName(melo::KeyName(hotkey));
      if (parsed != hotkey && parsed != 0) Fail("a key name reads back as another key");
    }
  }
  // As keyblend reads: the same bytes again into the table, asking about
  // every duplicate.
  melo::MacroReadOptions options;
  options.on_duplicate = Alternate;
  melo::ReadMacroBytes(data, size, options);
  if (melo::CountMacros() > melo::kMacroSlots) Fail("more macros than slots");
  // The bytes as a keystroke name typed in the editor.
  if (size <= 24) melo::ParseKeyName(std::string_view(reinterpret_cast<const char*>(data), size));
  melo::ClearMacros();
  return 0;
}
