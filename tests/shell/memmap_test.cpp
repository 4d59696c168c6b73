#include "shell/memmap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace melo {
namespace {

TEST(DebugPassword, WithoutTheSettingTheMapCannotBeOpened) {
  unsetenv("MELO_DEBUG_PASSWORD");
  EXPECT_FALSE(DebugPasswordAccepts(""));
  EXPECT_FALSE(DebugPasswordAccepts("secret"));
  setenv("MELO_DEBUG_PASSWORD", "", 1);
  EXPECT_FALSE(DebugPasswordAccepts(""));
  unsetenv("MELO_DEBUG_PASSWORD");
}

TEST(DebugPassword, OnlyTheExactEntryIsAccepted) {
  setenv("MELO_DEBUG_PASSWORD", "zebras", 1);
  EXPECT_TRUE(DebugPasswordAccepts("zebras"));
  for (const char* wrong : {"Zebras", "zebra", "zebrass", "", "zebraz"}) EXPECT_FALSE(DebugPasswordAccepts(wrong)) << wrong;
  unsetenv("MELO_DEBUG_PASSWORD");
}

}  // namespace
}  // namespace melo
