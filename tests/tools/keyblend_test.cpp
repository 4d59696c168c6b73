// keyblend as a user runs it: names on the command line, answers on standard
// input, the result in file 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/macro_file_bytes.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::KeysOf;
using testing::MacroFileBytes;
using testing::ProgramResult;
using testing::RunProgram;
using testing::ScratchDir;

// Hotkey codes that the tests use as record keys. Of the three, only kF5 has its printed name
// checked: the duplicate prompt must call it {F5}.
constexpr uint16_t kF1 = 315;
constexpr uint16_t kF2 = 316;
constexpr uint16_t kF5 = 319;

// The title comes out before the files are merged, so tests of a failed merge compare standard
// output with exactly this text, which also proves that no question was asked and no Done line
// printed.
const char kTitle[] =
    "KEYBLEND  Melodeck macro file merge utility\n"
    "Adds the keyboard macros of one .MAC file to another.\n";

// The leading newline leaves one blank line between title and usage when the two are joined for
// the comparison.
const char kUsage[] =
    "\nUsage: KEYBLEND <file1> <file2>\n"
    " Adds macros from <file1> to <file2>.\n"
    " (The resulting combination is put in <file2>)\n"
    " If duplicate hotkeys, asks you which file's version to use.\n"
    "\n Example:\n"
    "\tKEYBLEND NEW.MAC MELODECK.MAC\n"
    " adds macros from NEW.MAC to MELODECK.MAC.\n";

// Only an unset KEYBLEND_BIN falls back to the bare program name; a variable that is set but empty
// is returned as it is.
std::string KeyblendBinary() {
  const char* path = std::getenv("KEYBLEND_BIN");
  return path ? path : "keyblend";
}

// Binary mode keeps the bytes as they are on disk, which the comparisons with text() need. A file
// that cannot be opened reads as an empty string, so a missing result shows up as a mismatch and
// not as an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names appear as they were given on the command line, not as full paths.
std::string Done(const std::string& file1, const std::string& file2) {
  return "Done: Merged " + file1 + " into " + file2 + "\n";
}

// This covers the question only. The "Press 1 or 2:" lines depend on the input, so each test adds
// them itself.
std::string DuplicatePrompt(const std::string& key, const std::string& file1, const std::string& file2) {
  return "Duplicate hotkey `" + key + "'\a\nUse version from (1) " + file1 + " OR (2) " + file2 + "?\n";
}

class KeyblendProgram : public ::testing::Test {
 protected:
  // The program runs inside the scratch directory, so bare names in args resolve there and come
  // back unchanged in its messages. With the default empty input, a question that should not be
  // asked would find no answer.
  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(KeyblendBinary(), args, {}, scratch_.path(), input);
  }
  // The test process does not run in the scratch directory, so its own checks need the full path,
  // while the program is given the bare name.
  std::string Path(const std::string& name) const { return scratch_.path() + "/" + name; }
  std::string Write(const std::string& name, const MacroFileBytes& file) { return scratch_.Write(name, file.text()); }

  // GoogleTest builds a new fixture object for each test, so tests do not see one another's files.
  // The cases of a loop inside one test do share the directory and must write their files again.
  ScratchDir scratch_;
};

TEST_F(KeyblendProgram, FewerThanTwoNamesShowTheUsage) {
  Write("one.mac", MacroFileBytes().Record(kF1, KeysOf("a")));
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"one.mac"}}) {
    SCOPED_TRACE(args.size());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    // One side has to be a std::string first, because two character arrays cannot be joined with a
    // plus sign.
    EXPECT_EQ(r.out, std::string(kTitle) + kUsage);
    EXPECT_EQ(r.err, "");
  }
  // The single name given must not be taken as a file to write to.
  EXPECT_EQ(ReadFile(Path("one.mac")), MacroFileBytes().Record(kF1, KeysOf("a")).text());
}

TEST_F(KeyblendProgram, HelpAndVersionGoToStandardOutput) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: KEYBLEND <file1> <file2>\n"), std::string::npos);
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  // The option counts even after a file name, and the check on a.mac below proves that the name
  // before it was not acted on.
  const ProgramResult version = Run({"a.mac", "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex(std::string("keyblend, ") + testing::kVersionTextPattern + "\n"));
  EXPECT_FALSE(std::filesystem::exists(Path("a.mac")));
}

// A missing file 1 is reported on standard error but does not fail the run: the exit code stays 0,
// and file 2 is read and written out again.
TEST_F(KeyblendProgram, AMissingFirstFileStillWritesTheSecondBackInTableOrder) {
  struct Case {
    const char* what;
    MacroFileBytes file2;
    MacroFileBytes result;
  };
  // Both cases list F2 before F1 and expect that order back, so sorting by key code would fail
  // here. In the second, the header words 0x0101 and 0x7777 are replaced by the default ones and
  // the empty F5 record disappears.
  const Case cases[] = {
      {"as written", MacroFileBytes().Record(kF2, KeysOf("two")).Record(kF1, KeysOf("one")),
       MacroFileBytes().Record(kF2, KeysOf("two")).Record(kF1, KeysOf("one"))},
      {"other version, empty record",
       MacroFileBytes(0x0101, 0x7777).Record(kF2, KeysOf("two")).Record(kF5, {}).Record(kF1, KeysOf("one")),
       MacroFileBytes().Record(kF2, KeysOf("two")).Record(kF1, KeysOf("one"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("old.mac", c.file2);
    const ProgramResult r = Run({"missing.mac", "old.mac"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "\nERROR: Cannot open file, missing.mac\n");
    EXPECT_EQ(r.out, kTitle + Done("missing.mac", "old.mac"));
    EXPECT_EQ(ReadFile(Path("old.mac")), c.result.text());
  }
}

// The mirror case: file 2 does not exist, which is reported in the same way, yet the run succeeds
// and the new file holds just the macros of file 1.
TEST_F(KeyblendProgram, AMissingSecondFileIsCreatedFromTheFirst) {
  Write("new.mac", MacroFileBytes().Record(kF5, KeysOf("five")));
  const ProgramResult r = Run({"new.mac", "made.mac"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "\nERROR: Cannot open file, made.mac\n");
  EXPECT_EQ(r.out, kTitle + Done("new.mac", "made.mac"));
  EXPECT_EQ(ReadFile(Path("made.mac")), MacroFileBytes().Record(kF5, KeysOf("five")).text());
}

TEST_F(KeyblendProgram, ASharedHotkeyIsAskedOnceAndTheAnswerPicksTheVersion) {
  // F5 is the only key in both files. File 1 gives F5 and F1 the first two slots, then F2 follows
  // from file 2, so the result is F5, F1, F2 whichever version of F5 is chosen.
  const auto file1 = MacroFileBytes().Record(kF5, KeysOf("from one")).Record(kF1, KeysOf("only one"));
  const auto file2 = MacroFileBytes().Record(kF2, KeysOf("only two")).Record(kF5, KeysOf("from two"));
  struct Case {
    const char* input;
    std::string answers;  // what the prompt shows
    std::string f5;
  };
  // A bare "1" needs no Return. In "x\n1\n" the newline after the x must not count as another
  // wrong answer, or a third prompt would show. Escape is refused too, but nothing is echoed for
  // it. Its string is split in two because "\x1b2" would be read as one longer hex escape.
  const Case cases[] = {
      {"1", "Press 1 or 2: 1\n", "from one"},
      {"2", "Press 1 or 2: 2\n", "from two"},
      {"x\n1\n", "Press 1 or 2: x\nPress 1 or 2: 1\n", "from one"},
      {"\x1b" "2", "Press 1 or 2: \nPress 1 or 2: 2\n", "from two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Both files are written anew for each case, since the run before has already merged into
    // old.mac.
    Write("new.mac", file1);
    Write("old.mac", file2);
    const ProgramResult r = Run({"new.mac", "old.mac"}, c.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitle + DuplicatePrompt("{F5}", "new.mac", "old.mac") + c.answers + Done("new.mac", "old.mac"));
    // File 1's macros take the first slots, the replaced one keeps its slot.
    EXPECT_EQ(ReadFile(Path("old.mac")), MacroFileBytes()
                                             .Record(kF5, KeysOf(c.f5))
                                             .Record(kF1, KeysOf("only one"))
                                             .Record(kF2, KeysOf("only two"))
                                             .text());
  }
}

// The input holds one wrong answer and then ends. The second prompt therefore stays unanswered,
// and the program must give up with code 2 instead of asking forever or choosing a version itself.
TEST_F(KeyblendProgram, NoAnswerToTheDuplicateQuestionLeavesFileTwoAsItWas) {
  Write("new.mac", MacroFileBytes().Record(kF5, KeysOf("from one")));
  const auto file2 = MacroFileBytes().Record(kF5, KeysOf("from two"));
  Write("old.mac", file2);
  const ProgramResult r = Run({"new.mac", "old.mac"}, "x\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kTitle + DuplicatePrompt("{F5}", "new.mac", "old.mac") + "Press 1 or 2: x\nPress 1 or 2: \n");
  EXPECT_EQ(r.err, "\nERROR: No answer to the duplicate hotkey question, old.mac\n");
  EXPECT_EQ(ReadFile(Path("old.mac")), file2.text());
}

TEST_F(KeyblendProgram, MoreThanSixtyFourMacrosTogetherFailAndLeaveFileTwoUnchanged) {
  MacroFileBytes file1, file2;
  // Keys 1000 to 1039 and 2000 to 2039 do not overlap, so no question comes up. Each file alone
  // stays under the limit with 40 macros; only the 80 together exceed 64.
  for (uint16_t i = 0; i < 40; ++i) {
    file1.Record(uint16_t(1000 + i), KeysOf("one"));
    file2.Record(uint16_t(2000 + i), KeysOf("two"));
  }
  Write("new.mac", file1);
  Write("old.mac", file2);
  const ProgramResult r = Run({"new.mac", "old.mac"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "\nERROR: Too many macros, \n");
  EXPECT_EQ(r.out, kTitle);
  EXPECT_EQ(ReadFile(Path("old.mac")), file2.text());
}

TEST_F(KeyblendProgram, ABadHeaderFailsWithoutAMessageAndLeavesFileTwoUnchanged) {
  const auto good = MacroFileBytes().Record(kF1, KeysOf("good"));
  // Raw is used to spell the header out byte by byte. Both words are 0x0100, whose high byte is an
  // accepted version, so the refusal must come from the letters.
  const auto letters = MacroFileBytes::Raw()
                           .Byte('T').Byte('O').Byte('L').Byte('V').Byte('E').Byte('X').Byte('-')
                           .Byte('M').Byte('A').Byte('C').Byte('R').Byte('X').Byte(0x1A)
                           .Word(0x0100).Word(0x0100).Record(kF2, KeysOf("bad"));
  struct Case {
    const char* what;
    MacroFileBytes bad;
    // Tells which of the two names gets the bad file; the good one takes the other place.
    bool bad_is_file1;
  };
  const Case cases[] = {
      {"version 0x0200 in file 1", MacroFileBytes(0x0200).Record(kF2, KeysOf("bad")), true},
      {"version 0x0200 in file 2", MacroFileBytes(0x0200).Record(kF2, KeysOf("bad")), false},
      {"wrong letters in file 1", letters, true},
      {"wrong letters in file 2", letters, false},
      {"too short for a header", MacroFileBytes::Raw().Byte('T'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("new.mac", c.bad_is_file1 ? c.bad : good);
    Write("old.mac", c.bad_is_file1 ? good : c.bad);
    // File 2 is the good file in some cases and the bad one in others, so the expected content is
    // taken from disk before the run.
    const std::string before = ReadFile(Path("old.mac"));
    const ProgramResult r = Run({"new.mac", "old.mac"});
    EXPECT_EQ(r.exit_code, 2);
    // Standard error stays empty here, so the exit code is the only sign of failure.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitle);
    EXPECT_EQ(ReadFile(Path("old.mac")), before);
  }
}

// The low byte of the version is ignored: 0x0101 and 0x01FF both pass, while 0x0200 is refused in
// the test above. The result carries the default header, not that of either input.
TEST_F(KeyblendProgram, AnyVersionWithHighByteOneIsAccepted) {
  Write("new.mac", MacroFileBytes(0x0101, 0x1234).Record(kF1, KeysOf("one")));
  Write("old.mac", MacroFileBytes(0x01FF).Record(kF2, KeysOf("two")));
  const ProgramResult r = Run({"new.mac", "old.mac"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("old.mac")), MacroFileBytes().Record(kF1, KeysOf("one")).Record(kF2, KeysOf("two")).text());
}

TEST_F(KeyblendProgram, ARecordRunningPastTheEndFailsTheMergeBeforeAnyQuestion) {
  const auto file2 = MacroFileBytes().Record(kF5, KeysOf("from two"));
  Write("old.mac", file2);
  // The F1 record claims a length of 50 but holds only the keys of "short". The F5 record before
  // it is whole and clashes with file 2, so a program that merged while still reading would ask
  // its question here, and the waiting "1" would answer it.
  Write("new.mac", MacroFileBytes().Record(kF5, KeysOf("from one")).RecordClaiming(kF1, 50, KeysOf("short")));
  ProgramResult r = Run({"new.mac", "old.mac"}, "1");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kTitle);
  EXPECT_EQ(r.err, "\nERROR: File not valid, new.mac\n");
  EXPECT_EQ(ReadFile(Path("old.mac")), file2.text());

  // The same rule for file 2: one stray byte after a whole record is too little to be another
  // record.
  Write("new.mac", MacroFileBytes().Record(kF1, KeysOf("one")));
  Write("old.mac", MacroFileBytes().Record(kF2, KeysOf("two")).Byte(0x3C));
  const std::string before = ReadFile(Path("old.mac"));
  r = Run({"new.mac", "old.mac"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "\nERROR: File not valid, old.mac\n");
  EXPECT_EQ(ReadFile(Path("old.mac")), before);
}

TEST_F(KeyblendProgram, ASecondFileThatExistsButCannotBeReadIsNeverReplaced) {
  Write("new.mac", MacroFileBytes().Record(kF1, KeysOf("one")));
  // A directory takes the name of file 2. It exists but cannot be read as a macro file, and must
  // not be treated like a missing file, which would be created.
  scratch_.MakeDir("old.mac");
  const ProgramResult r = Run({"new.mac", "old.mac"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "\nERROR: Cannot open file, old.mac\n");
  EXPECT_TRUE(std::filesystem::is_directory(Path("old.mac")));
}

// Two messages are expected: the first from trying to read file 2, which is not fatal, the second
// from trying to create it, with the system's reason. Code 3 marks a failed output, where unusable
// input gives 2.
TEST_F(KeyblendProgram, AResultThatCannotBeCreatedExitsWithThree) {
  Write("new.mac", MacroFileBytes().Record(kF1, KeysOf("one")));
  const ProgramResult r = Run({"new.mac", "no/such/dir/old.mac"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "\nERROR: Cannot open file, no/such/dir/old.mac\n\nERROR: Cannot open file, no/such/dir/old.mac (No such "
            "file or directory)\n");
}

// Root may open a read-only file for writing, and a rename over it needs rights on the directory
// only. The refusal has to hold in those cases too.
TEST_F(KeyblendProgram, ASecondFileWithoutAWriteBitIsNeverReplacedWhoeverRunsIt) {
  Write("new.mac", MacroFileBytes().Record(kF1, KeysOf("one")));
  const auto file2 = MacroFileBytes().Record(kF2, KeysOf("two"));
  scratch_.WriteReadOnly("old.mac", file2.text());
  const ProgramResult r = Run({"new.mac", "old.mac"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "\nERROR: Cannot open file, old.mac (Permission denied)\n");
  EXPECT_EQ(ReadFile(Path("old.mac")), file2.text());
}

// A file-size limit makes the write fail partway, as a full disk does.
TEST_F(KeyblendProgram, AWriteThatFailsPartwayLeavesFileTwoExactlyAsItWas) {
  // At two bytes for each key, 1500 keys take 3000 bytes, well past either size of the limit
  // below.
  Write("new.mac", MacroFileBytes().Record(kF1, std::vector<uint16_t>(1500, 'n')));
  const auto file2 = MacroFileBytes().Record(kF2, KeysOf("two"));
  Write("old.mac", file2);
  // `ulimit -f 1` allows 512 or 1,024 bytes, depending on the shell; the result is about 3 KiB.
  const ProgramResult r = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", KeyblendBinary(),
                                                 "new.mac", "old.mac"},
                                     {}, scratch_.path(), "");
  // Going over the file-size limit raises SIGXFSZ, which ends a process by default. A zero here
  // shows that the program survived the signal and reported the failed write itself.
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "\nERROR: Cannot write file, old.mac (File too large)\n");
  EXPECT_EQ(r.out, kTitle);
  EXPECT_EQ(ReadFile(Path("old.mac")), file2.text());
  // The order of a directory listing is unspecified, hence the sort before comparing.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"new.mac", "old.mac"})) << "no temporary file is left behind";
}

}  // namespace
}  // namespace melo
