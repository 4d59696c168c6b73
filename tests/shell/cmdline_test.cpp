/*
 * Feeds argument lists to ParseCommandLine and checks what comes back: the Options it fills in,
 * the outcome that says whether to run or with which code to exit, and the text it prints. Parse
 * wraps one call with both output streams captured; tests that need the file pointer itself call
 * the parser directly, with arguments they keep alive. A bad time base is reported and skipped,
 * while an unknown letter ends the program.
 */
#include "shell/cmdline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

struct Parsed {
  CommandLineOutcome outcome;
  Options options;
  std::string err;
  std::string out;
};

// Takes args by value because the parser gets writable pointers into these strings. argv holds
// exactly argc entries with no null pointer after them, so the parser must stop by the count.
// Options given in start stay unless an argument changes them.
Parsed Parse(std::vector<std::string> args, Options start = {}) {
  std::vector<char*> argv = {const_cast<char*>("melodeck")};
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  p.options = start;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  p.outcome = ParseCommandLine(int(argv.size()), argv.data(), p.options);
  p.out = ::testing::internal::GetCapturedStdout();
  p.err = ::testing::internal::GetCapturedStderr();
  // The file pointer refers into `args`, which dies here.
  p.options.file = p.options.file ? "<set>" : nullptr;
  return p;
}

TEST(CommandLine, TimebaseOptionTakesTheRestOfItsArgumentInEitherCaseAndPrefix) {
  for (const char* arg : {"-q96", "/Q96", "-Q96", "/q96"}) {
    Parsed p = Parse({arg});
    EXPECT_TRUE(p.outcome.run) << arg;
    EXPECT_EQ(p.options.timebase, 96) << arg;
    EXPECT_EQ(p.err, "") << arg;
  }
  // The extended time bases too.
  for (int base : {216, 240, 384, 480, 960}) {
    const std::string arg = "-Q" + std::to_string(base);
    Parsed p = Parse({arg.c_str()});
    EXPECT_EQ(p.options.timebase, base);
    EXPECT_EQ(p.err, "") << arg;
  }
}

// 48 and 192 are accepted while 47 and 193 are not, but 100 shows that lying between them is not
// enough. A missing number reads as 0, and one too large for an int is reported as 2147483647, the
// largest 32-bit int.
TEST(CommandLine, TimebaseOutsideTheInterfaceLimitsIsReportedAndIgnored) {
  struct Case {
    const char* arg;
    const char* message;
  } cases[] = {
      {"-Q200", "Bad timebase value 200 ignored\a\n"},
      {"-Q30", "Bad timebase value 30 ignored\a\n"},
      {"-Q", "Bad timebase value 0 ignored\a\n"},
      {"-Q47", "Bad timebase value 47 ignored\a\n"},
      {"-Q193", "Bad timebase value 193 ignored\a\n"},
      {"-Q1000", "Bad timebase value 1000 ignored\a\n"},
      {"-Q264", "Bad timebase value 264 ignored\a\n"},
      {"-Q100", "Bad timebase value 100 ignored\a\n"},  // not one the interface runs
      {"-Q99999999999999", "Bad timebase value 2147483647 ignored\a\n"},
  };
  for (const Case& c : cases) {
    Options start;
    // A value set beforehand shows that a refused one leaves the time base alone.
    start.timebase = 144;
    Parsed p = Parse({c.arg}, start);
    EXPECT_TRUE(p.outcome.run) << c.arg;
    EXPECT_EQ(p.options.timebase, 144) << c.arg;
    EXPECT_EQ(p.err, c.message) << c.arg;
  }
  EXPECT_EQ(Parse({"-Q48"}).options.timebase, 48);
  EXPECT_EQ(Parse({"-Q192"}).options.timebase, 192);
}

TEST(CommandLine, SeveralLettersShareOneArgument) {
  Parsed p = Parse({"-cm", "/bdeKorsx"});
  ASSERT_TRUE(p.outcome.run);
  const Options& o = p.options;
  // Ten letters over two arguments set these ten flags, one each.
  EXPECT_TRUE(o.no_break_handlers && o.no_mouse && o.plain_space && o.slow_sysx && o.send_switch32 &&
              o.no_switch31 && o.note_off && o.always_status && o.run_setup && o.no_dump_macros);
  EXPECT_EQ(Parse({}).options.no_mouse, false);
}

TEST(CommandLine, ScreenLinesNeedBothDigits) {
  EXPECT_EQ(Parse({"-43"}).options.screen_rows, 43);
  EXPECT_EQ(Parse({"-50"}).options.screen_rows, 50);
  // A 4 or 5 without its proper partner is dropped without a message, and the screen stays at 25
  // lines.
  for (const char* arg : {"-4", "-5", "-45", "-54"}) {
    Parsed p = Parse({arg});
    EXPECT_TRUE(p.outcome.run) << arg;
    EXPECT_EQ(p.options.screen_rows, 25) << arg;
    EXPECT_EQ(p.err, "") << arg;
  }
}

TEST(CommandLine, AnUnknownLetterEndsTheProgramAfterTheLettersBeforeIt) {
  // 43 is taken as a pair before z stops the parser, so options read before the error keep their
  // effect.
  Parsed p = Parse({"-43z"});
  EXPECT_FALSE(p.outcome.run);
  EXPECT_EQ(p.outcome.exit_code, 1);
  EXPECT_EQ(p.options.screen_rows, 43);
  EXPECT_EQ(p.err, "Unknown option: z\a\n");
  EXPECT_EQ(Parse({"-Z"}).err, "Unknown option: Z\a\n");
  // A 3 counts only after a 4; on its own it is an unknown letter.
  EXPECT_EQ(Parse({"/3"}).err, "Unknown option: 3\a\n");
}

TEST(CommandLine, TheScreenOptionCombinesWithTheLetterAfterIt) {
  // x is the option that skips the dump request macro file.
  Parsed p = Parse({"-43x"});
  EXPECT_TRUE(p.outcome.run);
  EXPECT_EQ(p.options.screen_rows, 43);
  EXPECT_TRUE(p.options.no_dump_macros);
  EXPECT_EQ(p.err, "");
}

TEST(CommandLine, HeapReserveKeepsThePreviousValueForZeroOrNoDigits) {
  // The start value is 1, and zero, no digits and a negative number all leave it there.
  EXPECT_EQ(Parse({"-H0"}).options.heap_reserve, 1u);
  EXPECT_EQ(Parse({"-H"}).options.heap_reserve, 1u);
  EXPECT_EQ(Parse({"-H-5"}).options.heap_reserve, 1u);
  EXPECT_EQ(Parse({"-h4096"}).options.heap_reserve, 4096u);
  // The number takes the rest of the argument, letters included.
  Parsed p = Parse({"-H12q96"});
  EXPECT_EQ(p.options.heap_reserve, 12u);
  EXPECT_EQ(p.options.timebase, kInitialTimebase);
}

TEST(CommandLine, OnlyTheFirstFileArgumentCountsAndEndsTheOptions) {
  Parsed p = Parse({"-m", "song.wrk", "-y", "other.wrk"});
  EXPECT_TRUE(p.outcome.run);
  EXPECT_TRUE(p.options.no_mouse);
  EXPECT_NE(p.options.file, nullptr);
  EXPECT_EQ(p.err, "");  // -y after the file is never looked at

  // Parse hides the file pointer, so this part builds argv itself; args must outlive the check, as
  // options.file points into it.
  std::vector<std::string> args = {"first.wrk", "second.wrk"};
  std::vector<char*> argv = {const_cast<char*>("melodeck"), args[0].data(), args[1].data()};
  Options options;
  ParseCommandLine(3, argv.data(), options);
  EXPECT_STREQ(options.file, "first.wrk");
}

// The slash is also an option prefix, so a path could be mistaken for a row of letters. It is
// taken as a file whether or not it exists.
TEST(CommandLine, AnAbsolutePathIsAFileNotAnOption) {
  testing::ScratchDir dir;
  std::string song = dir.Write("SONG.WRK");
  std::vector<char*> argv = {const_cast<char*>("melodeck"), song.data()};
  Options options;
  CommandLineOutcome outcome = ParseCommandLine(2, argv.data(), options);
  EXPECT_TRUE(outcome.run);
  EXPECT_EQ(options.file, song);

  std::string missing = "/no/such/dir/song.wrk";
  argv[1] = missing.data();
  Options other;
  EXPECT_TRUE(ParseCommandLine(2, argv.data(), other).run);
  EXPECT_EQ(other.file, missing);
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndEndWithSuccess) {
  Parsed help = Parse({"--help", "-y"});
  EXPECT_FALSE(help.outcome.run);
  EXPECT_EQ(help.outcome.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: melodeck"), std::string::npos);
  EXPECT_EQ(help.err, "");

  Parsed version = Parse({"--version"});
  EXPECT_FALSE(version.outcome.run);
  EXPECT_EQ(version.outcome.exit_code, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex(std::string(testing::kVersionTextPattern) + "\n"));
  EXPECT_EQ(version.err, "");

  Parsed other = Parse({"--frobnicate"});
  EXPECT_FALSE(other.outcome.run);
  EXPECT_EQ(other.outcome.exit_code, 1);
  // The first dash is the prefix, which makes the second one the unknown letter.
  EXPECT_EQ(other.err, "Unknown option: -\a\n");
}

}  // namespace
}  // namespace melo
