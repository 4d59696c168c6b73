// The first comments line of a work file, as file lists show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

// Eight letters, a 0x1A byte and a two-byte version word, 11 bytes in all. The reader refuses a
// file whose version word is zero.
const Bytes kHeader = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0x00, 0x02};

// A file of hand-made records.
struct File {
  Bytes bytes = kHeader;
  File& Record(int type, const Bytes& body) { return RecordClaiming(type, uint32_t(body.size()), body); }
  // Writes the length low byte first, so 300 becomes 2C 01 00 00. The claimed length is kept apart
  // from the body so that a test can state one that does not fit.
  File& RecordClaiming(int type, uint32_t length, const Bytes& body) {
    bytes.push_back(uint8_t(type));
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(length >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  // END is a lone type byte: no length and no body follow it.
  File& End() {
    bytes.push_back(0xFF);
    return *this;
  }
};

// A Comments body: the u16 length, then the text.
Bytes CommentsBody(const std::string& text) {
  // The length field counts the text alone, without its own two bytes. It holds 16 bits, so the
  // text must stay under 65,536 bytes. No NUL is added.
  Bytes body(2 + text.size());
  body[0] = uint8_t(text.size());
  body[1] = uint8_t(text.size() >> 8);
  std::copy(text.begin(), text.end(), body.begin() + 2);
  return body;
}

const Bytes kTimeBase = {120, 0};

// Takes the left side by value, so the result is built in the copy and the caller's bytes stay as
// they were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class WorkCommentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blocks of an earlier test belong to a heap that is gone.
    testing::ForgetBlocksOfAGoneHeap();
    HeapSetDosMemory((1u << 20) / kParagraphBytes);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    ASSERT_TRUE(InitSongExtras());
    ASSERT_TRUE(ResetSong(false));
  }
  void TearDown() override { EXPECT_TRUE(errors_.empty()); }

  // The file the sequencer saves with this comments text.
  std::string Saved(const std::string& name, const std::string& comments) {
    // With an empty string the text from the reset stays in place, so the saved file still holds a
    // comment, one whose first line is empty.
    if (!comments.empty()) {
      EXPECT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(comments.data()), uint32_t(comments.size())));
    }
    Bytes bytes;
    EncodeWorkFile(bytes);
    return dir_.Write(name, Text(bytes));
  }

  // Seeds the output with text, so a reader that leaves it alone on failure is caught by the tests
  // that expect an empty line.
  static WorkCommentStatus Read(const std::string& path, std::string* line) {
    *line = "left over";
    return ReadWorkCommentLine(path, line);
  }

  ScratchDir dir_;
  testing::ErrorCapture errors_;
};

TEST_F(WorkCommentTest, ASavedSongGivesTheFirstLineOfItsComments) {
  std::string line;
  EXPECT_EQ(Read(Saved("song.wrk", "First line\nSecond line\n"), &line), WorkCommentStatus::kComment);
  EXPECT_EQ(line, "First line");
}

TEST_F(WorkCommentTest, ASavedSongWithAnEmptyCommentGivesAnEmptyLine) {
  std::string line;
  EXPECT_EQ(Read(Saved("empty.wrk", ""), &line), WorkCommentStatus::kComment);
  EXPECT_EQ(line, "");
}

// The first line has 36 characters. The digits make up the 30 that are kept, and the six letters
// fall away.
TEST_F(WorkCommentTest, ALongFirstLineIsCutToThirtyBytes) {
  std::string line;
  const std::string first = "123456789012345678901234567890abcdef";
  EXPECT_EQ(Read(Saved("long.wrk", first + "\nmore\n"), &line), WorkCommentStatus::kComment);
  EXPECT_EQ(line, first.substr(0, kWorkCommentLineBytes));
}

// The scan goes record by record and stops at the first Comments record or at END, whichever comes
// first. A Comments body is read by its own length field: in the "layout" case the record claims 2
// bytes, yet the whole text of 7 characters is found. Where the data runs out before that, the
// answer is that it is not a work file, and the line comes back empty.
TEST_F(WorkCommentTest, HandMadeFilesAreToldApart) {
  struct Case {
    const char* what;
    Bytes bytes;
    WorkCommentStatus status;
    std::string line;
  };
  const std::string thirty(30, 'x');
  const Case cases[] = {
      {"only END", File().End().bytes, WorkCommentStatus::kNoComments, ""},
      {"END before comments", File().Record(10, kTimeBase).End().Record(8, CommentsBody("late\n")).bytes,
       WorkCommentStatus::kNoComments, ""},
      {"records of other types are skipped by their length",
       File().Record(10, kTimeBase).Record(20, Bytes(300, 0xFF)).Record(8, CommentsBody("after\n")).End().bytes,
       WorkCommentStatus::kComment, "after"},
      {"the first Comments record counts",
       File().Record(8, CommentsBody("one\n")).Record(8, CommentsBody("two\n")).End().bytes,
       WorkCommentStatus::kComment, "one"},
      {"a NUL ends the line", File().Record(8, CommentsBody(std::string("ab\0cd\n", 6))).End().bytes,
       WorkCommentStatus::kComment, "ab"},
      {"a text without a line feed", File().Record(8, CommentsBody("no end")).End().bytes, WorkCommentStatus::kComment,
       "no end"},
      {"a text of exactly thirty bytes", File().Record(8, CommentsBody(thirty)).End().bytes,
       WorkCommentStatus::kComment, thirty},
      {"the comment's length field is read, not the record's",
       File().RecordClaiming(8, 2, CommentsBody("layout\n")).End().bytes, WorkCommentStatus::kComment, "layout"},
      {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, WorkCommentStatus::kNotWorkFile, ""},
      {"an empty file", Bytes{}, WorkCommentStatus::kNotWorkFile, ""},
      {"a version word of zero", Bytes{'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0, 0, 0xFF},
       WorkCommentStatus::kNotWorkFile, ""},
      {"no END record", File().Record(10, kTimeBase).bytes, WorkCommentStatus::kNotWorkFile, ""},
      {"a length past the end of the file", File().RecordClaiming(3, 100000, Bytes(10, 0)).bytes,
       WorkCommentStatus::kNotWorkFile, ""},
      {"a comment shorter than its length", File().RecordClaiming(8, 12, Bytes{10, 0, 'a', 'b'}).bytes,
       WorkCommentStatus::kNotWorkFile, ""},
      {"a length field cut short", Bytes(kHeader.begin(), kHeader.end()) + Bytes{10, 2, 0},
       WorkCommentStatus::kNotWorkFile, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string line;
    // Each case gets its own file name, so no case can read what an earlier one left.
    const std::string path = dir_.Write("case" + std::to_string(n++) + ".wrk", Text(c.bytes));
    EXPECT_EQ(Read(path, &line), c.status) << c.what;
    EXPECT_EQ(line, c.line) << c.what;
  }
}

TEST_F(WorkCommentTest, AFileCutAnywhereBeforeItsCommentIsNotAWorkFile) {
  Bytes whole = File().Record(10, kTimeBase).Record(3, Bytes(89, 0)).Record(8, CommentsBody("Kept\n")).End().bytes;
  // The comment's text ends right before END.
  const size_t text_end = whole.size() - 1;
  // The header has 11 bytes, the time base record 7, the record of type 3 has 94 and the comments
  // record 12, which puts the end of the text at 124 and END in the last of 125 bytes. A cut at
  // 124 loses just END, and the comment still counts, so the reader does not need END once it has
  // the text.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::string line;
    const std::string path = dir_.Write("cut.wrk", Text(Bytes(whole.begin(), whole.begin() + long(cut))));
    const WorkCommentStatus status = Read(path, &line);
    if (cut < text_end) {
      EXPECT_EQ(status, WorkCommentStatus::kNotWorkFile) << "cut at " << cut;
      EXPECT_EQ(line, "") << "cut at " << cut;
    } else {
      EXPECT_EQ(status, WorkCommentStatus::kComment) << "cut at " << cut;
      EXPECT_EQ(line, "Kept") << "cut at " << cut;
    }
  }
}

TEST_F(WorkCommentTest, WhatIsNotARegularFileIsNotAWorkFile) {
  std::string line;
  EXPECT_EQ(Read(dir_.path() + "/missing.wrk", &line), WorkCommentStatus::kNotWorkFile);
  EXPECT_EQ(line, "");
  // On POSIX systems a directory can be opened for reading and the failure comes at the read, so
  // this is a case apart from the missing file.
  EXPECT_EQ(Read(dir_.MakeDir("folder.wrk"), &line), WorkCommentStatus::kNotWorkFile);
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace melo
