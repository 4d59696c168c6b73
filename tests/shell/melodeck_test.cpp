// The melodeck program itself, started as a user starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::MelodeckBinary;
using testing::RunProgram;

TEST(MelodeckProgram, StartsAndEndsCleanlyWithoutArguments) {
  auto r = RunProgram(MelodeckBinary(), {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(MelodeckProgram, AnUnknownOptionEndsWithCodeOne) {
  auto r = RunProgram(MelodeckBinary(), {"-43y"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Unknown option: y\a\n");
}

TEST(MelodeckProgram, ABadTimebaseIsReportedAndStartUpGoesOn) {
  auto r = RunProgram(MelodeckBinary(), {"-Q200"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Bad timebase value 200 ignored\a\n");
}

TEST(MelodeckProgram, ReportsNotEnoughMemoryWhenTheReserveLeavesNoHeap) {
  auto r = RunProgram(MelodeckBinary(), {"-H99999999"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Not enough memory\n");
}

TEST(MelodeckProgram, HelpAndVersionAnswerOnStandardOutput) {
  auto help = RunProgram(MelodeckBinary(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("-Qn"), std::string::npos);
  auto version = RunProgram(MelodeckBinary(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex(std::string(testing::kVersionTextPattern) + "\n"));
}

TEST(MelodeckProgram, OptionsAfterTheFileAreNeverLookedAt) {
  auto r = RunProgram(MelodeckBinary(), {"song.wrk", "-y"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace melo
