// ascread as a user runs it, and its parser as the tests call it.
#include "tools/ascread/ascparser.h"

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

using testing::AscreadBinary;
using testing::Bytes;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunProgram;
using testing::ScratchDir;
using testing::SongTest;
using testing::WorkRecord;
using testing::WorkRecords;

// The title opens standard output in successful and failing runs alike. It is compared byte for
// byte, so any change in the program's wording has to be made here too.
const char kTitle[] =
    "ASCREAD  ASCII song file to Melodeck work file converter\n"
    "Writes .ASC text as a .WRK work file.\n"
    "\n";
// Prompts end without a line break, so the leading newlines are what take this message off the
// prompt's line.
const char kSuccess[] = "\n\nFile successfully converted.\n";
const char kSong[] = "[TIMEBASE]\n96\n[END]\n";
// The bytes kSong must become: an 11-byte header, then a record of type 10 with the four-byte
// little-endian length 2 and the body 96, 0, then the end mark 0xFF, which has no length.
const Bytes kSongFile = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0x00, 0x02, 10, 2, 0, 0, 0, 96, 0, 0xFF};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class AscreadProgram : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
  ScratchDir scratch_;
};

// One run of the program: `answers` goes to standard input, `prompts` must stand between title and
// success message, and `target` is the file, relative to the scratch directory, that must exist
// afterwards.
struct NamesCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;
  std::string prompts;
  std::string target;
};

// A defaulted target goes beside the source although the prompt shows only the bare name:
// text/song offers [song.WRK] and yields text/song.WRK. A target the user names is taken relative
// to the working directory, and an extension already given, as in other.wrk, is kept.
TEST_F(AscreadProgram, CompletesAndDefaultsTheNamesAsTheUserGivesThem) {
  scratch_.Write("text/song.ASC", kSong);
  const NamesCase cases[] = {
      {"both asked, target left to the default", {}, "text/song\n\n",
       "SOURCE Ascii File [.ASC]: TARGET Work File [song.WRK]: ", "text/song.WRK"},
      {"both asked, target named without extension", {}, "text/song.ASC\nwork\n",
       "SOURCE Ascii File [.ASC]: TARGET Work File [song.WRK]: ", "work.WRK"},
      {"source given, target asked", {"text/song"}, "other.wrk\n", "TARGET Work File [song.WRK]: ", "other.wrk"},
      {"source given, standard input closed", {"text/song"}, "", "TARGET Work File [song.WRK]: ", "text/song.WRK"},
      {"both given, nothing asked", {"text/song", "two"}, "", "", "two.WRK"},
      {"a name in another case finds the file", {"text/SONG.asc", "case"}, "", "", "case.WRK"},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunProgram(AscreadBinary(), c.args, {}, scratch_.path(), c.answers);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kTitle + c.prompts + kSuccess);
    // The section lines go to standard error even when the conversion succeeds, so this stream is
    // not empty in a good run.
    EXPECT_EQ(r.err, "Section '[TIMEBASE]'\nSection '[END]'\n");
    // Fatal on purpose: ReadBytes throws when the file does not exist.
    ASSERT_TRUE(Exists(scratch_.path() + "/" + c.target));
    EXPECT_EQ(ReadBytes(scratch_.path() + "/" + c.target), kSongFile);
    // Two cases write text/song.WRK. Without the removal the later one would find the earlier
    // one's file and pass even if it wrote nothing.
    std::filesystem::remove(scratch_.path() + "/" + c.target);
  }
}

TEST_F(AscreadProgram, AnEmptySourceAnswerEndsAtOnceWithCodeOne) {
  // An empty line and the end of input count as the same answer, and neither gets as far as the
  // target prompt.
  for (const std::string answers : {"\n", ""}) {
    const auto r = RunProgram(AscreadBinary(), {}, {}, scratch_.path(), answers);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string(kTitle) + "SOURCE Ascii File [.ASC]: ");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

TEST_F(AscreadProgram, ReportsFilesItCannotOpenOrWrite) {
  scratch_.Write("song.ASC", kSong);
  const auto missing = RunProgram(AscreadBinary(), {"missing", "out"}, {}, scratch_.path());
  EXPECT_EQ(missing.exit_code, 1);
  // The extension is added before the file is opened, so the message names missing.ASC. No section
  // line comes before it, since nothing was parsed.
  EXPECT_EQ(missing.err, "ERROR: Cannot open ASCII file, missing.ASC\n");
  EXPECT_FALSE(Exists(scratch_.path() + "/out.WRK"));

  const auto unwritable = RunProgram(AscreadBinary(), {"song", "nodir/out"}, {}, scratch_.path());
  EXPECT_EQ(unwritable.exit_code, 1);
  // The section lines come first because the whole source is parsed before the target is opened.
  EXPECT_EQ(unwritable.err,
            "Section '[TIMEBASE]'\nSection '[END]'\nERROR: Cannot open .WRK file, nodir/out.WRK (No such file or "
            "directory)\n");
  EXPECT_EQ(unwritable.out, kTitle);

  // Whoever runs it: a file without a write bit is not replaced.
  const std::string kept = scratch_.WriteReadOnly("KEEP.WRK", "an older work file");
  const auto read_only = RunProgram(AscreadBinary(), {"song", "KEEP"}, {}, scratch_.path());
  EXPECT_EQ(read_only.exit_code, 1);
  EXPECT_EQ(read_only.err, "Section '[TIMEBASE]'\nSection '[END]'\nERROR: Cannot open .WRK file, KEEP.WRK (Permission denied)\n");
  EXPECT_EQ(ReadText(kept), "an older work file");
}

// An unclosed quote is fatal at once rather than one more counted syntax error, and the target
// must not have been touched by then.
TEST_F(AscreadProgram, AFatalErrorLeavesAnOlderTargetAsItWas) {
  scratch_.Write("bad.ASC", "[TRACK]\n0 \"no closing quotes\n");
  // The target "bad" is completed to bad.WRK, so this older file is the one a successful run would
  // replace.
  const std::string older = scratch_.Write("bad.WRK", "an older work file");
  const auto r = RunProgram(AscreadBinary(), {"bad", "bad"}, {}, scratch_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kTitle);
  EXPECT_EQ(ReadText(older), "an older work file");
  // Only bad.ASC and bad.WRK may be there; a third file would be a temporary one left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(AscreadProgram, AnswersHelpAndVersionOnStandardOutput) {
  const auto help = RunProgram(AscreadBinary(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the usage line and not with the title.
  EXPECT_EQ(help.out.rfind("Usage: ascread [SOURCE [TARGET]]\n", 0), 0u);
  const auto version = RunProgram(AscreadBinary(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex(std::string("ascread, ") + testing::kVersionTextPattern + "\n"));
  EXPECT_EQ(help.err + version.err, "");
}

// ------------------------------------------------------------ the parser

void Collect(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

// Runs the parser inside the test process; `file_` receives the work file and `messages_` the text
// the program would show.
class AsciiReading : public SongTest {
 protected:
  // Messages are cleared here, but `file_` is not: tests that convert more than once count on
  // AsciiToWork to replace its contents.
  AscReadResult Convert(const std::string& text) {
    messages_.clear();
    const AscReadMessages sink{Collect, &messages_};
    return AsciiToWork(text, file_, sink);
  }
  // The body of the only record of `type`; fails when there is not exactly one.
  Bytes Body(int type) {
    std::vector<Bytes> found;
    for (const WorkRecord& r : WorkRecords(file_))
      if (r.type == type) found.push_back(r.body);
    // ASSERT cannot be used in a function that returns a value, so a wrong count is recorded and
    // the test goes on. With no match the body is empty, which is why callers check the size
    // before they index.
    EXPECT_EQ(found.size(), 1u) << "records of type " << type;
    return found.empty() ? Bytes() : found[0];
  }
  // Record types in file order, the end record included.
  std::vector<int> Types() {
    std::vector<int> types;
    for (const WorkRecord& r : WorkRecords(file_)) types.push_back(r.type);
    return types;
  }
  Bytes file_;
  std::string messages_;
};

TEST_F(AsciiReading, TakesLineEndsOfEitherKind) {
  const std::string lf = "[VARS]\nNow=480\n[TRACK]\n1 \"a\" \"b\" 1 0 0 0 0 255 *\n[END]\n";
  ASSERT_EQ(Convert(lf).syntax_errors, 0);
  // The file made from plain LF text is the reference. It was required to have no syntax errors,
  // so equal results cannot come from equally rejected input.
  const Bytes expected = file_;
  std::string crlf, mixed;
  for (size_t i = 0; i < lf.size(); ++i) {
    if (lf[i] == '\n') crlf += '\r';
    if (lf[i] == '\n' && i % 2 == 0) mixed += '\r';
    crlf += lf[i];
    mixed += lf[i];
  }
  EXPECT_EQ(Convert(crlf).syntax_errors, 0);
  EXPECT_EQ(file_, expected);
  EXPECT_EQ(Convert(mixed).syntax_errors, 0);
  EXPECT_EQ(file_, expected);
}

TEST_F(AsciiReading, ReadsLinesOfAnyLengthAsOneLine) {
  const std::string long_comment = "; " + std::string(100000, 'x');
  Convert("[VARS]\n" + long_comment + "\nNow=" + std::string(300, ' ') + "480\nBad\n[END]\n");
  EXPECT_EQ(messages_, "Section '[VARS]'\nSYNTAX ERROR line 4: Bad syntax\n Bad\nSection '[END]'\n");
  const Bytes vars = Body(kRecordVars);
  ASSERT_EQ(vars.size(), kVarsBytes);
  // Now sits at offset 0, low byte first: 480 is stored as 0xE0, 0x01, and 224 + 256 gives 480
  // again.
  EXPECT_EQ(vars[0] | (vars[1] << 8), 480);
}

TEST_F(AsciiReading, PutsEveryVariableAtItsOffsetInItsWidth) {
  for (const AscVar& var : kAscVars) {
    SCOPED_TRACE(var.name);
    // All four bytes of the value differ, so a wrong offset, width or byte order shows. Digits
    // that do not fit a narrower variable are dropped without a syntax error.
    ASSERT_EQ(Convert("[VARS]\n" + std::string(var.name) + "=2309737967\n").syntax_errors, 0);  // 0x89ABCDEF
    const Bytes vars = Body(kRecordVars);
    ASSERT_EQ(vars.size(), kVarsBytes);
    Bytes expected(kVarsBytes, 0);
    // Defaults go in first because the variable under test may have one, which its own value must
    // then overwrite.
    for (const AscVarDefault& d : kAscVarDefaults) expected[d.offset] = d.value;
    const uint8_t value[4] = {0xEF, 0xCD, 0xAB, 0x89};
    // Copies only as many low bytes as the variable is wide; a two-byte one gets EF CD.
    for (size_t i = 0; i < AscVarBytes(var.form); ++i) expected[var.offset + i] = value[i];
    EXPECT_EQ(vars, expected);
  }
}

TEST_F(AsciiReading, NamesLongerThanAWorkFileHoldsAreErrorsAndAreCut) {
  const std::string name(80, 'n');
  Convert("[TRACK]\n2 \"" + name + "\" \"\" 1 0 0 0 5 255\n[SYSX]\n1 \"" + name + "x\" 1 0\n[END]\n");
  EXPECT_EQ(messages_, "Section '[TRACK]'\nSYNTAX ERROR line 2: Name longer than 79 characters\n " + name +
                           "\nSection '[SYSX]'\nSYNTAX ERROR line 4: Name longer than 79 characters\n " + name +
                           "x\nSection '[END]'\n");
  const Bytes track = Body(kRecordTrack);
  // Two bytes, then the first name as a length byte and 79 characters, the empty second name as a
  // lone length byte, and five more fields: 88 bytes. The fixed positions used below rest on this
  // size.
  ASSERT_EQ(track.size(), 2u + 80 + 1 + 5);
  EXPECT_EQ(track[2], 79);
  EXPECT_EQ(std::string(track.begin() + 3, track.begin() + 82), name.substr(0, 79));
  // The fields after the names are the line's own: channel 255, port 5, plays.
  EXPECT_EQ(Bytes(track.begin() + 82, track.end()), (Bytes{0, 0xFF, 0, 0, 5, 0}));
  const Bytes sysx = Body(kRecordSysx);
  ASSERT_EQ(sysx.size(), 4u + 80);
  EXPECT_EQ(sysx[4], 79);
}

TEST_F(AsciiReading, ChannelsOutsideOneToSixteenNeverReachTheKindNibble) {
  // 65537 and 4294967297 would both turn into channel 1 if cut to 16 or 32 bits before the range
  // check. Channel 17 less one is 0x10, which would spill into the upper half of the status byte.
  for (const char* channel : {"0", "17", "255", "-1", "65537", "4294967297"}) {
    SCOPED_TRACE(channel);
    const std::string line = std::string(channel) + " 20 P 7";
    Convert("[STREAM]\n3\n2\n5 10 C 7 100\n" + line + "\n[END]\n");
    EXPECT_EQ(messages_, "Section '[STREAM]'\nSYNTAX ERROR line 5: Channel outside 1..16 in [STREAM]\n " + line +
                             "\nSection '[END]'\n");
    const Bytes stream = Body(kRecordStream);
    // Four bytes of track and count, then two events of eight bytes each, so the second event
    // starts at 12. Its status 0xC4 joins kind C to channel 5, stored as 4.
    ASSERT_EQ(stream.size(), 4u + 16);
    // The event keeps the channel of the line before and its own kind.
    EXPECT_EQ(Bytes(stream.begin() + 12, stream.end()), (Bytes{20, 0, 0, 0xC4, 7, 0, 0, 0}));
  }
}

TEST_F(AsciiReading, CountsAbove65535AreErrorsAndNoRecord) {
  const struct {
    const char* section;
    std::string lines;
    int type;
  } cases[] = {
      {"[STREAM]", "0\n65536\n1 0 P 1\n", kRecordStream},
      {"[METERMAP]", "65536\n1 4/4\n", kRecordMeterMap},
      {"[TEMPOMAP]", "4294967297\n0 120\n", kRecordTempoMap},
      {"[SYSX]", "0 \"\" 0 65536\n240\n", kRecordSysx},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const AscReadResult result = Convert(std::string(c.section) + "\n" + c.lines + "[TIMEBASE]\n120\n[END]\n");
    EXPECT_EQ(result.syntax_errors, 1);
    EXPECT_NE(messages_.find(": Count outside 0..65535\n"), std::string::npos) << messages_;
    // The entry lines are lines outside a section; what follows is read.
    EXPECT_EQ(Types(), (std::vector<int>{kRecordTimeBase, kRecordEnd}));
  }
}

// Fourteen errors still give a finished file with its end; one more stops the parser before it
// reaches [END].
TEST_F(AsciiReading, TheFifteenthSyntaxErrorEndsTheConversion) {
  std::string text = "[VARS]\n";
  for (int i = 0; i < 14; ++i) text += "Bad" + std::to_string(i) + "\n";
  const AscReadResult fourteen = Convert(text + "[END]\n");
  EXPECT_EQ(fourteen.status, AscReadStatus::kOk);
  EXPECT_EQ(fourteen.syntax_errors, 14);
  EXPECT_TRUE(fourteen.has_end);
  const AscReadResult fifteen = Convert(text + "Bad14\n[END]\n");
  EXPECT_EQ(fifteen.status, AscReadStatus::kFatal);
  EXPECT_EQ(fifteen.syntax_errors, 15);
  EXPECT_FALSE(fifteen.has_end);
  // 34 is the length of the expected last line. Had fewer characters been collected, the
  // subtraction would wrap and substr would throw.
  EXPECT_EQ(messages_.substr(messages_.size() - 34), "ERROR: Too many errors, Aborting.\n");
}

TEST_F(AsciiReading, ASemicolonInsideAQuotedNameIsPartOfTheName) {
  Convert("[TRACK]\n7 \"Verse; take 2\" \";\" 1 0 0 0 0 255 ; a comment \"with quotes\"\n[END]\n");
  EXPECT_EQ(messages_, "Section '[TRACK]'\nSection '[END]'\n");
  const Bytes track = Body(kRecordTrack);
  // track[2] is the name's length, 13 here, so the second name's length byte is at 16 and its only
  // character at 17.
  EXPECT_EQ(std::string(track.begin() + 3, track.begin() + 3 + track[2]), "Verse; take 2");
  EXPECT_EQ(track[3 + track[2]], 1);
  EXPECT_EQ(track[4 + track[2]], ';');
}

}  // namespace
}  // namespace melo
