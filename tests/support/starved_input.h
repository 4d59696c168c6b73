// The way out of a program under test that waits for more input than the
// test scripted, which would otherwise wait for ever.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "platform/terminal.h"
#include "platform/virtualterm.h"

namespace melo::testing {

// Thrown through the program under test when it cannot be ended: gtest
// fails that one test, under its name, runs its TearDown and goes on with
// the other tests.
struct StuckProgram : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// For a test's idle hook, once the scripted input is used up and the test
// has nothing more to hand over: scripts `keys` to end what waits (`what`,
// "the dialog"). Unless the test `expected` the wait, it fails at the first
// one. A program still waiting after 20 of them cannot be ended, and the
// test ends there.
inline void EndStarvedWait(const char* what, bool expected = false,
                           std::initializer_list<uint16_t> keys = {kKeyEscape}) {
  static const ::testing::TestInfo* test = nullptr;
  static int waits = 0;
  const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
  if (current != test) {
    test = current;
    waits = 0;
  }
  ++waits;
  if (waits == 1 && !expected) ADD_FAILURE() << what << " waited for more input than the test scripted";
  if (waits > 20) throw StuckProgram(std::string(what) + " could not be ended");
  for (uint16_t key : keys) VirtualScriptKey(key);
}

}  // namespace melo::testing
