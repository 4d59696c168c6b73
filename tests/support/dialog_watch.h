// The dialog tests' common ground: the virtual screen, the redraw bits the
// program asked for, what the screen showed when the first wait for a key
// found it (the dialog being shown), and keys scripted for the next dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/virtualterm.h"
#include "song/redraw.h"
#include "support/fixtures.h"
#include "ui/input.h"

namespace melo::testing {

inline uint16_t g_requested = 0;
inline std::string g_seen;  // code page 437, a line a screen row

inline void CollectRedraws(uint16_t bits) { g_requested |= bits; }
inline void TakeScreen() {
  if (!g_seen.empty()) return;
  for (int r = 0; r < 25; ++r) g_seen += VirtualRowCp437(r) + "\n";
}

// The virtual screen, no redraw asked for yet and no screen seen yet.
inline ::testing::AssertionResult StartDialogWatch() {
  g_requested = 0;
  SetRedrawHandler(CollectRedraws);
  ::testing::AssertionResult started = StartVirtualScreen();
  if (!started) return started;
  g_seen.clear();
  SetIdleHook(TakeScreen);
  return ::testing::AssertionSuccess();
}
inline void StopDialogWatch() {
  StopVirtualScreen();
  SetRedrawHandler(nullptr);
}

// Keys for the next dialog; the pause before them lets the screen be seen.
inline void Keys(const char* text) {
  VirtualScriptTicks(1);
  VirtualScriptText(text);
}

}  // namespace melo::testing
