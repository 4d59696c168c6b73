// Runs a program with arguments and environment additions, collecting its
// standard output, standard error and how it ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace melo::testing {

struct ProgramResult {
  int exit_code = -1;    // when it exited
  int term_signal = 0;   // when a signal ended it
  std::string out;
  std::string err;
};

// `env` entries are "NAME=value" added to (or replacing in) the test's own
// environment. `cwd` empty keeps the current directory. With `input`, the
// program reads it as its standard input (then the end of the input);
// without, it shares the test's.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& cwd = "",
                         const std::optional<std::string>& input = std::nullopt);

// What every program's --version prints after its own name (none for
// melodeck): the product as the title screen names it, then the build's own
// version. A regular expression for ::testing::MatchesRegex.
constexpr char kVersionTextPattern[] = R"(Melodeck Professional 3\.0 \(build [0-9]+\.[0-9]+\.[0-9]+\))";

// The melodeck binary under test (from MELODECK_BIN).
std::string MelodeckBinary();

}  // namespace melo::testing
