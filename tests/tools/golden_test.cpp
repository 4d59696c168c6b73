// The golden cases of tools/golden/: each input goes through the real
// program, and what it writes and says must be exactly what the case's
// other files hold.
//
//   ascread/NAME.asc      input            ascwrite/NAME.hex    input (a hex dump)
//   ascread/NAME.hex      the work file    ascwrite/NAME.asc    the text
//   NAME.stderr           standard error, exactly
//   NAME.stdout           standard output, exactly (optional)
//
// No expected output file means: no target file, exit code 1.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "tools/converter_support.h"

namespace melo {
namespace {

using testing::AnnotatedHexDump;
using testing::AscreadBinary;
using testing::AscwriteBinary;
using testing::BuildDemoSong;
using testing::Bytes;
using testing::ParseHexDump;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunProgram;
using testing::ScratchDir;
using testing::SongTest;

const std::vector<std::string> kGoldenCases = {
#include "golden_cases.inc"
};

std::string GoldenPath(const std::string& name) { return std::string(MELO_GOLDEN_DIR) + "/" + name; }
bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class GoldenCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, ConvertsAsItsExpectedFilesSay) {
  const std::string name = GetParam();
  const std::string base = GoldenPath(name);
  const bool to_work = name.rfind("ascread/", 0) == 0;
  const std::string input = base + (to_work ? ".asc" : ".hex");
  const std::string expected = base + (to_work ? ".hex" : ".asc");
  ScratchDir scratch;
  const std::string source = to_work ? "SONG.ASC" : "SONG.WRK";
  const std::string target = to_work ? "SONG.WRK" : "SONG.ASC";
  if (to_work) {
    scratch.Write(source, ReadText(input));
  } else {
    const Bytes bytes = ParseHexDump(ReadText(input));
    scratch.Write(source, std::string(bytes.begin(), bytes.end()));
  }

  const auto r = RunProgram(to_work ? AscreadBinary() : AscwriteBinary(), {source, target}, {}, scratch.path());

  const std::string written = scratch.path() + "/" + target;
  if (Exists(expected)) {
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(Exists(written)) << r.out << r.err;
    if (to_work) {
      EXPECT_EQ(AnnotatedHexDump(ReadBytes(written)), AnnotatedHexDump(ParseHexDump(ReadText(expected))));
    } else {
      EXPECT_EQ(ReadText(written), ReadText(expected));
    }
  } else {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(Exists(written));
  }
  EXPECT_EQ(r.err, ReadText(base + ".stderr"));
  if (Exists(base + ".stdout")) {
    EXPECT_EQ(r.out, ReadText(base + ".stdout"));
  } else {
    const std::string success = "\n\nFile successfully converted.\n";
    const bool succeeded = r.out.size() >= success.size() && r.out.compare(r.out.size() - success.size(), success.size(), success) == 0;
    EXPECT_EQ(succeeded, Exists(expected)) << r.out;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenCase, ::testing::ValuesIn(kGoldenCases), CaseName);

// The input of the case that stands for a file the sequencer saved must be
// what the work file writer makes of the demo song; MELO_UPDATE_GOLDEN=1
// writes it anew.
class SavedSongGolden : public SongTest {};

TEST_F(SavedSongGolden, IsWhatTheWorkFileWriterMakesOfTheDemoSong) {
  BuildDemoSong();
  Bytes saved;
  EncodeWorkFile(saved);
  const std::string path = GoldenPath("ascwrite/saved_by_melodeck.hex");
  if (std::getenv("MELO_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << AnnotatedHexDump(saved);
  EXPECT_EQ(AnnotatedHexDump(ParseHexDump(ReadText(path))), AnnotatedHexDump(saved));
}

}  // namespace
}  // namespace melo
