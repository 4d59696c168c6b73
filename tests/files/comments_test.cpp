/*
 * Checks how the comment text of a song is stored: ended by one line feed and a NUL, cut at the
 * size limit, and kept when a replacement cannot be allocated. The tests write through
 * SetCommentsText and read the stored bytes back from the global g_comments, whose block lies in
 * the heap that SetUp creates.
 */
#include "files/comments.h"

#include <gtest/gtest.h>

#include <string>

#include "song/heapmem.h"
#include "support/error_capture.h"

namespace melo {
namespace {

class CommentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(1 << 14);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    g_comments = Comments{};  // the block of an earlier test's heap is gone
  }
  // Takes the stored length rather than stopping at a NUL, so the ending bytes can be compared
  // too.
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(CommentsBytes()), g_comments.length);
  }
  testing::ErrorCapture errors_;
};

TEST_F(CommentsTest, TheEmptyCommentIsLineFeedAndNul) {
  ASSERT_TRUE(CreateComments());
  EXPECT_EQ(Text(), std::string("\n\0", 2));
  EXPECT_EQ(g_comments.length, 2);
}

TEST_F(CommentsTest, EveryStoredTextEndsInExactlyOneLineFeedAndNul) {
  // Given text counts up to its first NUL: of the 18 bytes in the "cut" case three letters remain,
  // and the two ending bytes make five.
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {std::string("two\nlines\n\0", 11), std::string("two\nlines\n\0", 11)},
      {"no ending", std::string("no ending\n\0", 11)},
      {"ends in LF\n", std::string("ends in LF\n\0", 12)},
      {std::string("cut\0after the NUL\n", 18), std::string("cut\n\0", 5)},
      {"", std::string("\n\0", 2)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(c.given.data()), uint32_t(c.given.size())));
    EXPECT_EQ(Text(), c.stored) << c.given;
  }
}

TEST_F(CommentsTest, TooLongATextIsCutToTheLargestComment) {
  std::string big(kMaxCommentsBytes + 100, 'x');
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(big.data()), uint32_t(big.size())));
  // The ending counts towards the limit, so at most kMaxCommentsBytes - 2 letters of the text are
  // kept.
  EXPECT_EQ(g_comments.length, kMaxCommentsBytes);
  std::string text = Text();
  EXPECT_EQ(text.substr(text.size() - 2), std::string("\n\0", 2));
}

TEST_F(CommentsTest, AFailedAllocationKeepsTheOldText) {
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>("keep\n"), 5));
  std::string huge(kMaxCommentsBytes, 'y');  // more than this small heap holds
  HeapSetDosMemory(64);
  ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  g_comments = Comments{};
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>("keep\n"), 5));
  // The old text can survive this only if it is not given up before the new block has been
  // obtained.
  EXPECT_FALSE(SetCommentsText(reinterpret_cast<const uint8_t*>(huge.data()), uint32_t(huge.size())));
  EXPECT_EQ(Text(), std::string("keep\n\0", 6));
}

TEST_F(CommentsTest, ResetGivesTheEmptyCommentAgain) {
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>("text"), 4));
  ResetComments();
  EXPECT_EQ(Text(), std::string("\n\0", 2));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace melo
