#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

TEST(SameFile, KnowsAFileByAnyOfItsNames) {
  testing::ScratchDir dir;
  const std::string file = dir.Write("a.mid");
  const std::string other = dir.Write("b.mid");
  dir.MakeDir("sub");
  EXPECT_TRUE(SameFile(file, dir.path() + "/sub/../a.mid"));
  EXPECT_FALSE(SameFile(file, other));
  EXPECT_TRUE(SameFile(dir.path() + "/gone.mid", dir.path() + "/gone.mid"));
  EXPECT_FALSE(SameFile(file, dir.path() + "/gone.mid"));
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

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int EntryCount(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) count += entry.exists() ? 1 : 0;
  return count;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The modes are the user's word whoever runs the program: a file or a
// folder without a write bit is kept even from root (the tests run as root
// in CI, so each case is asserted there too).
TEST(WriteFileAtomically, ReplacesOnlyWhatTheUserMayWriteAndKeepsItsMode) {
  const struct {
    mode_t file_mode;  // 0: no older file
    mode_t dir_mode;
    bool written;
  } cases[] = {
      {0644, 0755, true}, {0600, 0755, true}, {0, 0755, true},     {0444, 0755, false},
      {0400, 0755, false}, {0, 0555, false},  {0644, 0555, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.file_mode) + " in " + std::to_string(c.dir_mode));
    testing::ScratchDir scratch;
    const std::string dir = scratch.MakeDir("songs");
    const std::string path = dir + "/KEEP.WRK";
    if (c.file_mode != 0) {
      scratch.Write("songs/KEEP.WRK", "old");
      ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
    const uint8_t bytes[] = {'n', 'e', 'w'};
    int error = 0;
    const bool written = WriteFileAtomically(path, bytes, sizeof bytes, &error);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(written, c.written);
    if (c.written) {
      EXPECT_EQ(Contents(path), "new");
      if (c.file_mode != 0) {
        EXPECT_EQ(ModeOf(path), c.file_mode);
      }
    } else {
      EXPECT_EQ(error, EACCES);
      EXPECT_EQ(Contents(path), c.file_mode != 0 ? "old" : "");
    }
    EXPECT_EQ(EntryCount(dir), c.written || c.file_mode != 0 ? 1 : 0) << "no temporary file stays";
  }
}

TEST(WriteFileAtomically, ADirectoryOfTheTargetsNameIsNotReplaced) {
  testing::ScratchDir scratch;
  const std::string dir = scratch.MakeDir("SONG.WRK");
  const uint8_t bytes[] = {1};
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(dir, bytes, sizeof bytes, &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(IsDirectory(dir));
}

TEST(PathWithReason, AddsTheSystemsReasonWhereThereIsRoom) {
  EXPECT_EQ(PathWithReason("KEEP.WRK", EACCES), "KEEP.WRK (Permission denied)");
  EXPECT_EQ(PathWithReason("KEEP.WRK", EACCES, 28), "KEEP.WRK (Permission denied)");
  EXPECT_EQ(PathWithReason("KEEP.WRK", EACCES, 27), "KEEP.WRK");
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
