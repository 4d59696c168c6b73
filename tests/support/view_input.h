// The view tests' common ground: the key that ends each scripted run of a
// view, the mouse and the message line a view uses, and the idle hook that
// ends a run wanting more input than the test scripted.
#pragma once

#include <gtest/gtest.h>

#include "platform/virtualterm.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"
#include "views/viewtable.h"

namespace melo::testing {

// A key the views hand back, ending each scripted run.
constexpr int kViewEndKey = kKeyF1 + 9;

// A run that needs more input than the test scripted would wait for ever:
// the idle hook reports it and ends the run, giving up when even that fails.
inline void EndViewWhenStarved() {
  if (VirtualScriptLeft() > 0) return;
  EndStarvedWait("the view", false, {kKeyEscape, kViewEndKey});
}

// The mouse on, the message line, and EndViewWhenStarved as the idle hook.
inline ::testing::AssertionResult StartViewInput() {
  if (!StartMouse(true)) return ::testing::AssertionFailure() << "no mouse";
  if (!InitialiseMessages(24, "idle")) return ::testing::AssertionFailure() << "no message line";
  SetIdleHook(EndViewWhenStarved);
  return ::testing::AssertionSuccess();
}

// Leaves the view and closes its window when a test opened one; no idle
// hook and no message line after.
inline void StopView(const ViewRoutines& view, Window* window) {
  if (window) {
    view.leave();
    CloseWindow(window);
  }
  SetIdleHook(nullptr);
  ShutdownMessages();
}

}  // namespace melo::testing
