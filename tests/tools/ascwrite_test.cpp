// ascwrite as a user runs it, and its conversion as the tests call it.
#include "tools/ascwrite/ascwriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "tools/ascwrite/ascformat.h"
#include "tools/converter_support.h"

namespace melo {
namespace {

using testing::AscwriteBinary;
using testing::BuildDemoSong;
using testing::Bytes;
using testing::ReadText;
using testing::RunProgram;
using testing::ScratchDir;
using testing::SongTest;

const char kTitle[] =
    "ASCWRITE  Melodeck work file to ASCII song file converter\n"
    "Writes a .WRK work file as .ASC text.\n"
    "\n";
const char kSuccess[] = "\n\nFile successfully converted.\n";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Builds the demo song in this process and encodes it, so the program under test reads what the
// work file writer really produces.
class AscwriteProgram : public SongTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the heap and the empty song that BuildDemoSong fills.
    SongTest::SetUp();
    BuildDemoSong();
    EncodeWorkFile(demo_);
  }
  // The demo song saved under `relative`.
  std::string Save(const std::string& relative) { return scratch_.Write(relative, std::string(demo_.begin(), demo_.end())); }

  ScratchDir scratch_;
  Bytes demo_;
};

// One run of the program, checked for its prompts, its messages and the file it leaves.
struct NamesCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;  // standard input
  std::string prompts;  // what the program asks, in order
  std::string target;   // the file it writes, below the scratch directory
};

// The rules for names mirror those of ascread: a default target lands beside the source, a named
// one in the working directory, and copy.txt keeps its own extension. The last case shows that a
// CR before the line end does not become part of a name.
TEST_F(AscwriteProgram, CompletesAndDefaultsTheNamesAsTheUserGivesThem) {
  Save("songs/demo.WRK");
  const NamesCase cases[] = {
      {"both asked, target left to the default", {}, "songs/demo\n\n",
       "SOURCE Work File [.WRK]: TARGET Ascii File [demo.ASC]: ", "songs/demo.ASC"},
      {"both asked, target named without extension", {}, "songs/demo.WRK\nout\n",
       "SOURCE Work File [.WRK]: TARGET Ascii File [demo.ASC]: ", "out.ASC"},
      {"source given, target asked", {"songs/demo"}, "copy.txt\n", "TARGET Ascii File [demo.ASC]: ", "copy.txt"},
      {"source given, standard input closed", {"songs/demo"}, "", "TARGET Ascii File [demo.ASC]: ", "songs/demo.ASC"},
      {"both given, nothing asked", {"songs/demo", "two"}, "", "", "two.ASC"},
      {"a name in another case finds the file", {"songs/DEMO.wrk", "case"}, "", "", "case.ASC"},
      {"CR LF answers", {}, "songs/demo\r\nwin\r\n", "SOURCE Work File [.WRK]: TARGET Ascii File [demo.ASC]: ",
       "win.ASC"},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunProgram(AscwriteBinary(), c.args, {}, scratch_.path(), c.answers);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kTitle + c.prompts + kSuccess);
    ASSERT_TRUE(Exists(scratch_.path() + "/" + c.target));
    const std::string text = ReadText(scratch_.path() + "/" + c.target);
    // 480 is the position BuildDemoSong stores, so finding it shows that the song's own data was
    // converted. The text has CR LF line ends.
    EXPECT_NE(text.find("[VARS]\r\nNow=480\r\n"), std::string::npos);
    // songs/demo.ASC is the target of two cases; left in place, it would let the second pass
    // without writing anything.
    std::filesystem::remove(scratch_.path() + "/" + c.target);
  }
}

TEST_F(AscwriteProgram, NamesTheSourceAsTypedInTheOpeningComment) {
  Save("demo.WRK");
  const auto r = RunProgram(AscwriteBinary(), {}, {}, scratch_.path(), "demo\n\n");
  ASSERT_EQ(r.exit_code, 0);
  // The answer was "demo", but the comment carries the completed name demo.WRK.
  EXPECT_NE(ReadText(scratch_.path() + "/demo.ASC").find(";;; Melodeck 2.x+ ASCII conversion from file 'demo.WRK'\r\n"),
            std::string::npos);
}

TEST_F(AscwriteProgram, AnEmptySourceAnswerEndsAtOnceWithCodeOne) {
  // An answer of blanks alone counts as empty too.
  for (const std::string answers : {"\n", "   \n", ""}) {
    const auto r = RunProgram(AscwriteBinary(), {}, {}, scratch_.path(), answers);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string(kTitle) + "SOURCE Work File [.WRK]: ");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

TEST_F(AscwriteProgram, ReportsFilesItCannotOpenOrWrite) {
  const auto missing = RunProgram(AscwriteBinary(), {"missing", "out"}, {}, scratch_.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "ERROR: Cannot open Melodeck file missing.WRK\a\n");
  EXPECT_FALSE(Exists(scratch_.path() + "/out.ASC"));

  // The length is passed because the header holds a zero byte at index 9, where a plain C string
  // would end. Header and end mark alone make a valid file with no record to skip, so standard
  // error holds just the open error.
  scratch_.Write("tiny.WRK", std::string("MELODECK\x1a\x00\x02\xff", 12));
  const auto unwritable = RunProgram(AscwriteBinary(), {"tiny", "nodir/out"}, {}, scratch_.path());
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_EQ(unwritable.err, "ERROR: Cannot open ASCII file nodir/out.ASC (No such file or directory)\a\n");
  EXPECT_EQ(unwritable.out, kTitle);

  // Whoever runs it: a file without a write bit is not replaced.
  const std::string kept = scratch_.WriteReadOnly("KEEP.ASC", "an older text");
  const auto read_only = RunProgram(AscwriteBinary(), {"tiny", "KEEP"}, {}, scratch_.path());
  EXPECT_EQ(read_only.exit_code, 1);
  EXPECT_EQ(read_only.err, "ERROR: Cannot open ASCII file KEEP.ASC (Permission denied)\a\n");
  EXPECT_EQ(ReadText(kept), "an older text");
}

TEST_F(AscwriteProgram, AnAbortedConversionLeavesAnOlderTargetAsItWas) {
  // Needs a demo file of at least 200 bytes. The end mark is cut off, and the converter meets the
  // end of the data where it expects more.
  const Bytes cut(demo_.begin(), demo_.begin() + 200);
  scratch_.Write("cut.WRK", std::string(cut.begin(), cut.end()));
  const std::string older = scratch_.Write("cut.ASC", "an older text of the same name\n");
  const auto r = RunProgram(AscwriteBinary(), {"cut"}, {}, scratch_.path(), "\n");
  EXPECT_EQ(r.exit_code, 1);
  // Unlike the errors for files that cannot be opened, this message goes to standard output,
  // directly after the prompt on the same line.
  EXPECT_EQ(r.out, std::string(kTitle) + "TARGET Ascii File [cut.ASC]: Unexpected end-of-file or read error!\n Aborted.\n");
  EXPECT_EQ(ReadText(older), "an older text of the same name\n");
  // Nothing else was left beside it, not even a temporary file.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(AscwriteProgram, AnswersHelpAndVersionOnStandardOutput) {
  const auto help = RunProgram(AscwriteBinary(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // True only if the output begins with the usage line, so the title must not come before it.
  EXPECT_EQ(help.out.rfind("Usage: ascwrite [SOURCE [TARGET]]\n", 0), 0u);
  const auto version = RunProgram(AscwriteBinary(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // MatchesRegex has to match the whole output, so nothing may stand before or after the version
  // line.
  EXPECT_THAT(version.out, ::testing::MatchesRegex(std::string("ascwrite, ") + testing::kVersionTextPattern + "\n"));
  EXPECT_EQ(help.err + version.err, "");
}

// ------------------------------------------------------------ the conversion

struct Notices {
  // Kept apart so that tests can tell which stream the converter chose for a message.
  std::string out, err;
};
// The converter takes plain function pointers, so the object to append to travels through
// `context` and is cast back here.
void CollectOut(const char* text, void* context) { static_cast<Notices*>(context)->out += text; }
void CollectErr(const char* text, void* context) { static_cast<Notices*>(context)->err += text; }

class AsciiWriting : public SongTest {
 protected:
  // Notices are not cleared between calls, so a test that converts twice would see those of both
  // runs. The name passed is only a label; the data comes from memory.
  AscWriteStatus Convert(const Bytes& file) {
    const AscWriteNotices sink{CollectOut, CollectErr, &notices_};
    return WorkToAscii(file.data(), file.size(), "SONG.WRK", text_, sink);
  }
  std::string text_;
  Notices notices_;
};

TEST_F(AsciiWriting, WritesTheSectionsOfASavedSongInTheOrderOfItsRecords) {
  BuildDemoSong();
  Bytes saved;
  EncodeWorkFile(saved);
  ASSERT_EQ(Convert(saved), AscWriteStatus::kOk);
  std::vector<std::string> headers;
  // Finds headers at the start of a line. The match begins at the CR, so '[' is at `at + 2`, and
  // the length up to and including ']' is its position less `at` less 1: with `at` 10 and ']' at
  // 16, that is the five characters of [END]. The search goes on from the bracket, behind the
  // match.
  for (size_t at = text_.find("\r\n["); at != std::string::npos; at = text_.find("\r\n[", at + 2))
    headers.push_back(text_.substr(at + 2, text_.find(']', at) - at - 1));
  // [TRACK] and [STREAM] come twice because the demo song fills two tracks, 0 and 9.
  EXPECT_EQ(headers, (std::vector<std::string>{"[TIMEBASE]", "[VARS]", "[TRACK]", "[STREAM]", "[TRACK]", "[STREAM]",
                                               "[TEMPOMAP]", "[METERMAP]", "[SYSX]", "[TRACKOFFSET]", "[TRACKREPS]",
                                               "[TRACKPATCH]", "[TIMEFORMAT]", "[END]"}));
  std::string regions;
  // A work file has a record for all kRegionCount regions, not only for the one the demo song
  // names, and none of them has a section in the text.
  for (int i = 0; i < kRegionCount; ++i) regions += "Skipping Region Memory record.\n";
  EXPECT_EQ(notices_.err, "Skipping Comments record.\n" + regions);
  EXPECT_EQ(notices_.out, "");
}

TEST_F(AsciiWriting, PrintsEveryVariableFromItsOwnOffsetAndWidth) {
  // The 11 header bytes, the type and the four length bytes put the body at offset 16. The length
  // is written into one byte, so kVarsBytes has to stay below 256.
  Bytes file = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0x00, 0x02, kRecordVars, kVarsBytes, 0, 0, 0};
  // Neighbouring bytes differ, so reading from a wrong offset gives another number. The bytes from
  // 0x80 up also bring out the sign: 80 81 at offset 0 is -32384 as a signed 16-bit value.
  for (size_t i = 0; i < kVarsBytes; ++i) file.push_back(uint8_t(0x80 + i));
  file.push_back(kRecordEnd);
  ASSERT_EQ(Convert(file), AscWriteStatus::kOk);
  for (const AscVar& var : kAscVars) {
    const uint8_t* v = file.data() + 16 + var.offset;
    long long value = v[0];
    if (var.form == AscVarForm::kS16) value = int16_t(v[0] | (v[1] << 8));
    // The cast keeps the top byte from being shifted into an int's sign bit and makes the result
    // unsigned: 80 81 82 83 reads as 2206368128.
    if (var.form == AscVarForm::kU32) value = v[0] | (v[1] << 8) | (v[2] << 16) | (uint32_t(v[3]) << 24);
    // The line ends on both sides make this match a whole line, so a name that is the tail of a
    // longer one cannot pass for it.
    EXPECT_NE(text_.find("\r\n" + std::string(var.name) + "=" + std::to_string(value) + "\r\n"), std::string::npos)
        << var.name;
  }
}

TEST_F(AsciiWriting, GivesNoTextForAFileThatIsNoWorkFile) {
  // The signature is right, but the header stops before its last two bytes.
  const Bytes short_header = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A};
  EXPECT_EQ(Convert(short_header), AscWriteStatus::kNotWorkFile);
  EXPECT_EQ(Convert({}), AscWriteStatus::kNotWorkFile);
  EXPECT_EQ(text_, "");
}

}  // namespace
}  // namespace melo
