/*
 * Moves text both ways between files in a scratch directory and one heap block, and checks the
 * bytes, the returned length and the status at each end. SetUp builds a fresh heap and a two-byte
 * block; a test then writes a file and loads it with LoadTextBlock, or fills the block and saves
 * it with WriteTextBlock. A length here counts the closing NUL, while a saved file has none.
 * Reported errors are captured, and TearDown demands that none are left, so a test that provokes
 * them must check and clear them itself.
 */
#include "files/textblock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "song/heapmem.h"
#include "support/error_capture.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ErrorCapture;
using testing::ScratchDir;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TextBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory((1u << 20) / kParagraphBytes);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    block_ = HeapAlloc(2);
    ASSERT_NE(block_, kNullHandle);
    // The two bytes are the line feed and the literal's own NUL, the form an empty text has in the
    // block.
    std::memcpy(HeapAddress(block_), "\n", 2);
  }
  void TearDown() override {
    EXPECT_TRUE(HeapCheck());
    // The message is evaluated when the check fails, so index 0 is not touched while the list is
    // empty.
    EXPECT_TRUE(errors_.empty()) << errors_.messages()[0];
  }

  // Fetches the address anew at each call, since a load in between may have resized the block, and
  // takes a length so that NULs inside the text are compared too.
  std::string Block(uint16_t length) const {
    return std::string(static_cast<const char*>(HeapAddress(block_)), length);
  }
  // Puts `text` (its NUL included) into the block; returns the length.
  uint16_t Fill(const std::string& text) {
    EXPECT_TRUE(HeapResize(block_, uint32_t(text.size()) + 1));
    std::memcpy(HeapAddress(block_), text.c_str(), text.size() + 1);
    return uint16_t(text.size() + 1);
  }

  ScratchDir dir_;
  ErrorCapture errors_;
  Handle block_ = kNullHandle;
};

// A tab or an inner NUL becomes one blank, CR LF becomes LF, a lone CR stays, and 0x1A ends the
// text. A line feed is added where the last one is missing: "no line end" has 11 characters, so LF
// and NUL make 13.
TEST_F(TextBlockTest, AFileIsReadAsDosTextIntoTheBlock) {
  struct Case {
    std::string file;
    std::string block;  // with its NUL
  } cases[] = {
      {"one\ttwo\n", std::string("one two\n\0", 9)},
      {"no line end", std::string("no line end\n\0", 13)},
      {"", std::string("\n\0", 2)},
      {"dos\r\nlines\r\n", std::string("dos\nlines\n\0", 11)},
      {"lone\rcr", std::string("lone\rcr\n\0", 9)},
      {"ends in cr\r", std::string("ends in cr\r\n\0", 13)},
      {"text\x1A garbage after the end mark", std::string("text\n\0", 6)},
      {std::string("nul\0inside\n", 11), std::string("nul inside\n\0", 12)},
      {"\n\n", std::string("\n\n\0", 3)},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("t.txt", c.file);
    const TextLoadResult r = LoadTextBlock(block_, 4096, path);
    EXPECT_EQ(r.status, TextLoadStatus::kLoaded) << c.file;
    EXPECT_EQ(r.length, c.block.size()) << c.file;
    EXPECT_EQ(Block(r.length), c.block) << c.file;
  }
}

// With a limit of 10 the text may have 7 characters, counted after conversion: "123456\r\n" is 8
// bytes but 7 characters and loads whole, while in "1234567\r\n" the LF is the eighth, so the
// status is truncated although the block looks the same. The end mark 0x1A is not counted.
TEST_F(TextBlockTest, AtMostMaxSizeLessThreeCharactersAreTaken) {
  struct Case {
    std::string file;
    TextLoadStatus status;
    std::string block;
  } cases[] = {
      // max_size 10: seven characters.
      {"1234567", TextLoadStatus::kLoaded, std::string("1234567\n\0", 9)},
      {"12345678", TextLoadStatus::kTruncated, std::string("1234567\n\0", 9)},
      {"123456\r\n", TextLoadStatus::kLoaded, std::string("123456\n\0", 8)},
      {"1234567\r\n", TextLoadStatus::kTruncated, std::string("1234567\n\0", 9)},
      {"1234567\x1A", TextLoadStatus::kLoaded, std::string("1234567\n\0", 9)},
      {"1234567\r", TextLoadStatus::kTruncated, std::string("1234567\n\0", 9)},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("t.txt", c.file);
    const TextLoadResult r = LoadTextBlock(block_, 10, path);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(Block(r.length), c.block) << c.file;
  }
}

TEST_F(TextBlockTest, AHugeFileIsCutAtTheLargestLength) {
  const std::string path = dir_.Write("big.txt", std::string(200000, 'x'));
  const TextLoadResult r = LoadTextBlock(block_, 1u << 20, path);
  EXPECT_EQ(r.status, TextLoadStatus::kTruncated);
  EXPECT_EQ(r.length, 65534);  // 65,532 characters, LF and NUL
  EXPECT_EQ(Block(r.length), std::string(65532, 'x') + std::string("\n\0", 2));
}

TEST_F(TextBlockTest, TheBlockIsResizedToTheText) {
  ASSERT_TRUE(HeapResize(block_, 8000));
  const std::string path = dir_.Write("t.txt", "short\n");
  const TextLoadResult r = LoadTextBlock(block_, 8000, path);
  ASSERT_EQ(r.status, TextLoadStatus::kLoaded);
  EXPECT_EQ(HeapBlockBytes(block_), kParagraphBytes);  // 7 bytes fill one paragraph
  const std::string longer = dir_.Write("l.txt", std::string(3000, 'y'));
  EXPECT_EQ(LoadTextBlock(block_, 8000, longer).length, 3002);
  EXPECT_GE(HeapBlockBytes(block_), 3002u);
}

TEST_F(TextBlockTest, WhatCannotBeReadLeavesTheBlockAsItWas) {
  const uint16_t length = Fill("keep me\n");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so the loader
  // has to refuse it without waiting.
  mkfifo((dir_.path() + "/fifo").c_str(), 0600);
  const std::string paths[] = {dir_.path() + "/missing.txt", dir_.MakeDir("sub"), dir_.path() + "/fifo"};
  for (const std::string& path : paths) {
    const TextLoadResult r = LoadTextBlock(block_, 4096, path);
    EXPECT_EQ(r.status, TextLoadStatus::kNoFile) << path;
    EXPECT_EQ(Block(length), std::string("keep me\n\0", 9)) << path;
  }
}

TEST_F(TextBlockTest, ABlockThatCannotGrowIsLeftAsItWas) {
  // A new heap replaces the one from SetUp, so block_ must be allocated again before use. 4,000
  // characters with LF and NUL need 4,002 bytes, more than this heap has.
  HeapSetDosMemory(64);  // 1 KB
  ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  block_ = HeapAlloc(16);
  ASSERT_NE(block_, kNullHandle);
  const uint16_t length = Fill("old\n");
  const std::string path = dir_.Write("t.txt", std::string(4000, 'z'));
  const TextLoadResult r = LoadTextBlock(block_, 8000, path);
  EXPECT_EQ(r.status, TextLoadStatus::kNoMemory);
  EXPECT_EQ(Block(length), std::string("old\n\0", 5));
}

TEST_F(TextBlockTest, ANullHandleIsAnInternalError) {
  const std::string path = dir_.Write("t.txt", "text\n");
  EXPECT_EQ(LoadTextBlock(kNullHandle, 4096, path).status, TextLoadStatus::kNoFile);
  int error = 0;
  EXPECT_FALSE(WriteTextBlock(kNullHandle, 2, dir_.path() + "/out.txt", &error));
  EXPECT_EQ(error, EINVAL);
  ASSERT_EQ(errors_.errors().size(), 2u);
  for (const auto& e : errors_.errors()) {
    EXPECT_EQ(e.line1, "Null handle in notepad");
    EXPECT_EQ(e.module, "notepad");
  }
  errors_.clear();
}

TEST_F(TextBlockTest, WritingGivesTheTextWithoutItsNulAndLoadsBackTheSame) {
  const uint16_t length = Fill("first\n\tsecond\n");
  // The old contents are 21 bytes and the new text 14, so a write that did not shorten the file
  // would leave a tail.
  const std::string path = dir_.Write("out.txt", "the previous contents");
  int error = -1;
  ASSERT_TRUE(WriteTextBlock(block_, length, path, &error));
  EXPECT_EQ(FileText(path), "first\n\tsecond\n");
  const uint16_t same = Fill("first\n second\n");  // the tab comes back as a blank
  const TextLoadResult r = LoadTextBlock(block_, 4096, path);
  EXPECT_EQ(r.length, same);
  EXPECT_EQ(Block(r.length), std::string("first\n second\n\0", 15));
}

// The given length is an upper bound. Bytes 4 to 7 hold more text behind the first NUL, which must
// not reach the file. The error pointer may be null.
TEST_F(TextBlockTest, WritingStopsAtTheFirstNul) {
  ASSERT_TRUE(HeapResize(block_, 8));
  std::memcpy(HeapAddress(block_), "ab\n\0cd\n\0", 8);
  const std::string path = dir_.path() + "/out.txt";
  ASSERT_TRUE(WriteTextBlock(block_, 8, path, nullptr));
  EXPECT_EQ(FileText(path), "ab\n");
}

TEST_F(TextBlockTest, AFailedWriteKeepsTheOldFileAndGivesTheReason) {
  const uint16_t length = Fill("new\n");
  int error = 0;
  EXPECT_FALSE(WriteTextBlock(block_, length, dir_.path() + "/no/such/dir/out.txt", &error));
  EXPECT_EQ(error, ENOENT);
  // A file without a write bit stays, whoever runs the program.
  const std::string kept = dir_.WriteReadOnly("kept.txt", "kept text");
  EXPECT_FALSE(WriteTextBlock(block_, length, kept, &error));
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(FileText(kept), "kept text");
  const std::string path = dir_.Write("old.txt", "old text");
  // One byte more than the block has is refused with the old file left alone. Of the three
  // failures here this is the one that is also reported as an error; the two system failures above
  // just come back through `error`.
  EXPECT_FALSE(WriteTextBlock(block_, uint16_t(HeapBlockBytes(block_) + 1), path, &error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(FileText(path), "old text");
  ASSERT_EQ(errors_.messages().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].module, "notepad");
  errors_.clear();
}

}  // namespace
}  // namespace melo
