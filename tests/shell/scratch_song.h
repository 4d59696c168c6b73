// What the file command and auto-save tests share: an empty song on a small
// heap with its comments, the virtual screen with the message line, a
// scratch directory as the current directory, and a disk that fills up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edit/undo.h"
#include "files/comments.h"
#include "files/songreset.h"
#include "files/workname.h"
#include "platform/files.h"
#include "platform/virtualterm.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/file_limits.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {

// As platform/clock.h declares it; its type name clashes with the clock
// source enum of song/midivars.h, which the auto-save tests need.
void SetClockSource(uint64_t (*source)());

namespace testing {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the directory, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs f while files cannot grow beyond 64 bytes: writes then fail with
// EFBIG, even for root.
template <typename F>
auto WithFullDisk(F f) {
  FileSizeLimit limit(64);
  return f();
}

class ScratchSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartEmptySong(16384, 64));
    // The blocks of an earlier test belong to a heap that is gone.
    for (Stream& s : g_song.clipboard) s = Stream{};
    g_comments = Comments{};
    ASSERT_TRUE(InitSongExtras());
    InitialiseUndo();
    ASSERT_TRUE(StartVirtualScreen());
    ASSERT_TRUE(InitialiseMessages(24, "idle"));
    ClearWorkFileName();
    old_directory_ = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
    g_song.changed = false;
  }
  void TearDown() override {
    ChangeDirectory(old_directory_);
    ClearTrackTable();
    EmptyClipboard();
    SetIdleHook(nullptr);
    ClearWorkFileName();
    ShutdownMessages();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    g_meter = MeterMap{};
    g_tempo = TempoMap{};
  }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  ScratchDir dir_;
  std::string old_directory_;
  ErrorCapture errors_;
};

}  // namespace testing
}  // namespace melo
