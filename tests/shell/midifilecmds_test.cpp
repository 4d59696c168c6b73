#include "shell/midifilecmds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/midifile.h"
#include "files/workname.h"
#include "shell/filecmds.h"
#include "shell/scratch_song.h"
#include "platform/virtualterm.h"
#include "song/stream.h"
#include "song/timebase.h"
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

// A format 1 file: an empty first chunk, then a patch change and a note that
// ends after `length` ticks (never, for 0).
std::string SmallMidiFile(int division, uint8_t length) {
  std::string file("MThd\0\0\0\6\0\1\0\2", 12);
  file += char(division >> 8);
  file += char(division & 0xFF);
  file += std::string("MTrk\0\0\0\4\0\xFF\x2F\0", 12);
  std::string body("\0\xC0\x05\0\x90\x3C\x40", 7);
  if (length != 0) body += std::string{char(length), '\x3C', '\0'};
  body += std::string("\0\xFF\x2F\0", 4);
  file += std::string("MTrk\0\0\0", 7) + char(body.size()) + body;
  return file;
}

TEST_F(MidiFileCommandsTest, ALoadThatChangedSomethingSaysSoOnTheMessageLine) {
  const std::string path = dir_.Write("open.mid", SmallMidiFile(120, 0));
  EXPECT_TRUE(LoadCommand(path.c_str()));
  EXPECT_STREQ(MessageText(), "Imported with changes: 1 unended note closed");
  EXPECT_TRUE(errors_.empty());

  const std::string exact = dir_.Write("exact.mid", SmallMidiFile(120, 10));
  ClearMessage();
  EXPECT_TRUE(LoadCommand(exact.c_str()));
  EXPECT_STREQ(MessageText(), "idle");
}

TEST_F(MidiFileCommandsTest, SavingOverAFileOfAFinerDivisionAsksFirstAndNoKeepsIt) {
  const std::string original = SmallMidiFile(1000, 100);
  const std::string path = dir_.Write("fine.mid", original);
  ASSERT_TRUE(LoadCommand(path.c_str()));
  ASSERT_EQ(TimeBase(), 120);
  g_song.changed = true;

  VirtualScriptKey(kKeyEnter);  // the default: No
  EXPECT_FALSE(SaveCommand());
  EXPECT_EQ(testing::FileText(path), original);
  EXPECT_STREQ(WorkFileName(), path.c_str());
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(VirtualScriptLeft(), 0);

  // Another name is saved without a question.
  ASSERT_TRUE(SetWorkFileName(Path("coarse.mid").c_str()));
  EXPECT_TRUE(SaveCommand());
  EXPECT_EQ(testing::FileText(Path("coarse.mid")).substr(12, 2), std::string("\0\x78", 2));

  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  VirtualScriptKey('Y');
  EXPECT_TRUE(SaveCommand());
  EXPECT_EQ(testing::FileText(path).substr(12, 2), std::string("\0\x78", 2));
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(VirtualScriptLeft(), 0);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace melo
