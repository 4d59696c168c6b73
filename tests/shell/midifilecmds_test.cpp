#include "shell/midifilecmds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/midifile.h"
#include "files/workname.h"
#include "shell/filecmds.h"
#include "shell/scratch_song.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "ui/message.h"

namespace melo {
namespace {

class MidiFileCommandsTest : public testing::ScratchSongTest {
 protected:
  void SetUp() override {
    ScratchSongTest::SetUp();
    InstallMidiFileCommands();
  }
  void TearDown() override {
    SetMidiFileHooks(nullptr);
    ScratchSongTest::TearDown();
  }
  static void PutNote(int track, uint32_t tick) {
    ASSERT_TRUE(InsertEvent(g_song.tracks[track].events, g_song.tracks[track].events.count,
                            MakeEvent(tick, 0x90, 60, 64, 10)));
    g_song.tracks[track].flags = 0;
    g_song.changed = true;
  }
};

TEST_F(MidiFileCommandsTest, SaveExportsAndLoadImportsAMidiFileByItsName) {
  PutNote(4, 0);
  PutNote(4, 96);
  ASSERT_TRUE(SetWorkFileName(Path("tune.mid").c_str()));
  EXPECT_TRUE(SaveCommand());
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(PleaseWaitDepth(), 0);

  g_song.changed = false;
  EXPECT_TRUE(LoadCommand(Path("tune.mid").c_str()));
  EXPECT_EQ(g_song.tracks[0].events.count, 2);
  EXPECT_EQ(g_song.tracks[4].events.count, 0);
  EXPECT_EQ(std::string(WorkFileName()), Path("tune.mid"));
  EXPECT_EQ(PleaseWaitDepth(), 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MidiFileCommandsTest, AFullDiskReportsCannotSaveKeepsTheFileAndTheChangedFlag) {
  const std::string path = dir_.Write("tune.mid", "the old song");
  for (uint32_t i = 0; i < 100; ++i) PutNote(0, i * 10);
  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  EXPECT_FALSE(testing::WithFullDisk([] { return SaveCommand(); }));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot save:");
  EXPECT_FALSE(errors_.errors()[0].line2.empty());
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(testing::FileText(path), "the old song");
  EXPECT_EQ(PleaseWaitDepth(), 0);
  errors_.clear();
}

TEST_F(MidiFileCommandsTest, AReadOnlyFileIsNotReplacedWhoeverRunsTheProgram) {
  const std::string path = dir_.WriteReadOnly("tune.mid", "the old song");
  PutNote(0, 0);
  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  EXPECT_FALSE(SaveCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  EXPECT_EQ(errors_.errors()[0].line2, path + " (Permission denied)");
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(testing::FileText(path), "the old song");
  errors_.clear();
}

TEST_F(MidiFileCommandsTest, AFailedImportIsReportedAndLeavesANewWorkWithoutAName) {
  const std::string path = dir_.Write("bad.mid", std::string("MThd\0\0\0\6\0\2\0\1\0\x78", 14));
  PutNote(2, 0);
  g_song.changed = false;
  EXPECT_FALSE(LoadCommand(path.c_str()));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Can only read Format 0 and 1 MIDI Files");
  EXPECT_EQ(errors_.errors()[0].line2, "Sorry!");
  EXPECT_EQ(g_song.tracks[2].events.count, 0);
  EXPECT_FALSE(HasWorkFileName());
  errors_.clear();
}

}  // namespace
}  // namespace melo
