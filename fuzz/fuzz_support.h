// What every fuzz target needs: quiet error reporting, a small heap, and a
// way to stop on a broken invariant so that the fuzzer records the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "song/errors.h"
#include "song/heapmem.h"

namespace melo::fuzz {

inline void IgnoreReport(const char*, const char*) {}
inline void IgnoreInternal(const char*, const char*, int) {}
inline const ErrorSink kQuietSink = {IgnoreReport, IgnoreInternal};

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Silences the error sink and creates a heap of `bytes`, small enough that
// large counts in the input run out of memory too.
inline void QuietHeap(const char* target, uint32_t bytes) {
  SetErrorSink(&kQuietSink);
  HeapSetDosMemory(bytes / kParagraphBytes);
  if (!HeapCreate(0, kNoMaximum, 0)) Fail(target, "no heap");
}

}  // namespace melo::fuzz
