#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/scratch_dir.h"

namespace melo {
namespace {

TEST(Paths, JoinAndSplitAcceptBothSeparators) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } joins[] = {{"", "A.WRK", "A.WRK"}, {"/tmp", "A.WRK", "/tmp/A.WRK"}, {"/tmp/", "A.WRK", "/tmp/A.WRK"},
               {"C:\\", "A.WRK", "C:\\A.WRK"}, {"/", "A.WRK", "/A.WRK"}};
  for (const Case& c : joins) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir;

  EXPECT_EQ(DirectoryOf("/usr/bin/melodeck"), "/usr/bin");
  EXPECT_EQ(DirectoryOf("songs\\SONG.WRK"), "songs");
  EXPECT_EQ(DirectoryOf("/melodeck"), "/");
  EXPECT_EQ(DirectoryOf("melodeck"), "");
  EXPECT_EQ(NormalizeSeparators("a\\b/c"), "a/b/c");
}

TEST(FindInDirectory, PrefersTheExactNameThenMatchesWithoutRegardToCase) {
  testing::ScratchDir dir;
  std::string lower = dir.Write("song.wrk");
  EXPECT_EQ(FindInDirectory(dir.path(), "SONG.WRK"), lower);
  EXPECT_EQ(FindInDirectory(dir.path(), "Song.Wrk"), lower);
  std::string exact = dir.Write("SONG.WRK");
  EXPECT_EQ(FindInDirectory(dir.path(), "SONG.WRK"), exact);
  EXPECT_EQ(FindInDirectory(dir.path(), "OTHER.WRK"), "");
  EXPECT_EQ(FindInDirectory(dir.path() + "/missing", "SONG.WRK"), "");
}

TEST(FileKinds, TellFilesFromDirectories) {
  testing::ScratchDir dir;
  std::string file = dir.Write("a");
  std::string sub = dir.MakeDir("b");
  EXPECT_TRUE(IsRegularFile(file));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_TRUE(IsDirectory(sub));
  EXPECT_FALSE(IsRegularFile(sub));
  EXPECT_TRUE(PathExists(sub));
  EXPECT_FALSE(PathExists(dir.path() + "/c"));
}

TEST(ReadWholeFile, SaysWhyAFileCannotBeReadWhateverErrnoHeldBefore) {
  testing::ScratchDir dir;
  const std::string folder = dir.MakeDir("folder");
  std::vector<uint8_t> bytes;
  for (int stale : {0, ENOENT}) {
    errno = stale;
    int error = 0;
    EXPECT_FALSE(ReadWholeFile(folder, bytes, 100, &error));
    EXPECT_EQ(error, EISDIR) << stale;
    EXPECT_FALSE(ReadWholeFile(dir.path() + "/missing", bytes, 100, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ReadWholeFile(dir.Write("big", "12345"), bytes, 4, &error));
    EXPECT_EQ(error, EFBIG);
  }
}

TEST(CurrentDirectory, ChangesAndComesBack) {
  testing::ScratchDir dir;
  std::string before = CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(dir.path()));
  EXPECT_EQ(CurrentDirectory(), dir.path());
  EXPECT_FALSE(ChangeDirectory(dir.path() + "/missing"));
  ASSERT_TRUE(ChangeDirectory(before));
}

}  // namespace
}  // namespace melo
