// Auto-save on a clock the test moves: the interval, the unchanged work, the
// flag and the name left alone, and a failing write that switches it off.
#include "shell/autosave.h"

#include <filesystem>
#include <string>
#include <vector>

#include "files/workfile.h"
#include "shell/filecmds.h"
#include "shell/procmd.h"
#include "song/midivars.h"
#include "ui/input.h"
#include "tests/shell/scratch_song.h"

namespace melo {

namespace {

using testing::DirectoryNames;
using testing::FileText;

// Seconds as the auto-save code sees them; they move only when a test changes them, so no test has
// to wait.
int64_t g_seconds = 0;
int64_t TestSeconds() { return g_seconds; }

// Runs each test on the scratch song with the test clock installed and an interval of five
// minutes. TearDown removes the clock and turns auto-save off before the base class cleans up, so
// neither setting leaks into later tests.
class AutoSaveTest : public testing::ScratchSongTest {
 protected:
  void SetUp() override {
    ScratchSongTest::SetUp();
    g_seconds = 1000;
    SetAutoSaveClock(TestSeconds);
    ResetAutoSaveClock();
    g_midi.autosave_minutes = 5;
    ASSERT_TRUE(SetTrackName(g_song.tracks[2].name, "Organ"));
  }
  void TearDown() override {
    SetAutoSaveClock(nullptr);
    ResetAutoSaveClock();
    g_midi.autosave_minutes = 0;
    ScratchSongTest::TearDown();
  }

  bool Saved() const { return PathExists(Path("AUTOSAVE.WRK")); }
};

TEST_F(AutoSaveTest, NothingIsWrittenWhileTheWorkIsUnchanged) {
  EXPECT_FALSE(AutoSaveCheck());  // starts the clock
  g_seconds += 60 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_FALSE(Saved());
}

TEST_F(AutoSaveTest, TheFirstCheckAfterTheIntervalWritesAndLeavesFlagAndName) {
  ASSERT_TRUE(SetWorkFileName("/music/mine.WRK"));
  EXPECT_FALSE(AutoSaveCheck());
  g_song.changed = true;
  // The clock started at 1000, so 1299 is one second early and 1300 is the first moment that
  // counts as due.
  g_seconds += 5 * 60 - 1;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_FALSE(Saved());
  g_seconds += 1;
  EXPECT_TRUE(AutoSaveCheck());
  EXPECT_TRUE(Saved());
  // An auto-save does not count as saving the work: it stays marked as changed and keeps its own
  // file name.
  EXPECT_TRUE(g_song.changed);
  EXPECT_STREQ(WorkFileName(), "/music/mine.WRK");
  EXPECT_EQ(g_midi.autosave_minutes, 5);
  EXPECT_STREQ(MessageText(), "idle");
  EXPECT_EQ(PleaseWaitDepth(), 0);
  EXPECT_TRUE(errors_.empty());
  // The file is the whole work.
  ASSERT_EQ(ReadWorkFile(Path("AUTOSAVE.WRK")).status, WorkFileStatus::kOk);
  ASSERT_NE(g_song.tracks[2].name, nullptr);
  EXPECT_STREQ(g_song.tracks[2].name, "Organ");
}

TEST_F(AutoSaveTest, TheClockStartsAgainAfterEachAutoSave) {
  EXPECT_FALSE(AutoSaveCheck());
  g_song.changed = true;
  g_seconds += 5 * 60;
  EXPECT_TRUE(AutoSaveCheck());
  // Counted from the save at 1300: 1540 is only four minutes on, and 1600 makes the full five.
  g_seconds += 4 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  g_seconds += 60;
  EXPECT_TRUE(AutoSaveCheck());
}

// The main loop waits for input until the next auto-save is due, and
// without a timeout while nothing is (nothing plays here).
TEST_F(AutoSaveTest, TheMainLoopWaitsUntilTheNextAutoSaveOrForInputAlone) {
  EXPECT_EQ(MainLoopWaitMs(), 0) << "the first check starts the clock";
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_EQ(MainLoopWaitMs(), kIdleNothingDue) << "unchanged work: only a key can change it";
  g_song.changed = true;
  g_seconds += 90;
  // The interval runs from the first check, not from the change: 300 - 90 leaves 210 seconds, or
  // 210000 ms.
  EXPECT_EQ(MainLoopWaitMs(), (5 * 60 - 90) * 1000);
  g_seconds += 5 * 60 - 90;
  EXPECT_TRUE(AutoSaveCheck());
  EXPECT_EQ(MainLoopWaitMs(), 5 * 60 * 1000) << "a whole interval after the auto-save";
  g_midi.autosave_minutes = 0;
  EXPECT_EQ(MainLoopWaitMs(), kIdleNothingDue) << "auto-save off";
}

TEST_F(AutoSaveTest, OffMeansNever) {
  g_midi.autosave_minutes = 0;
  g_song.changed = true;
  EXPECT_FALSE(AutoSaveCheck());
  g_seconds += 24 * 60 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_FALSE(Saved());
}

// Calls AutoSave itself, not AutoSaveCheck, so no interval has to pass before the write is tried.
bool AutoSaveWithFullDisk() { return testing::WithFullDisk(AutoSave); }

TEST_F(AutoSaveTest, AFullDiskSwitchesAutoSaveOffAndLeavesNoFile) {
  g_song.changed = true;
  EXPECT_FALSE(AutoSaveWithFullDisk());
  EXPECT_EQ(g_midi.autosave_minutes, 0);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Disabling auto-save");
  // The simulated full disk shows up as EFBIG, the error for a write past the file size limit.
  EXPECT_EQ(errors_.errors()[0].line2, SystemErrorText(EFBIG));
  EXPECT_TRUE(DirectoryNames(dir_.path()).empty()) << "no partial file remains";
  EXPECT_TRUE(g_song.changed);
  EXPECT_STREQ(MessageText(), "idle");
}

TEST_F(AutoSaveTest, AFailedAutoSaveKeepsThePreviousOne) {
  g_song.changed = true;
  dir_.Write("AUTOSAVE.WRK", "the last good one");
  EXPECT_FALSE(AutoSaveWithFullDisk());
  EXPECT_EQ(g_midi.autosave_minutes, 0);
  EXPECT_EQ(FileText(Path("AUTOSAVE.WRK")), "the last good one");
  // The listing also rules out a leftover temporary file beside the old one.
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"AUTOSAVE.WRK"});
}

TEST_F(AutoSaveTest, AReadOnlyAutoSaveFileIsKeptAndAutoSaveGoesOff) {
  const std::string kept = dir_.WriteReadOnly("AUTOSAVE.WRK", "kept on purpose");
  g_song.changed = true;
  EXPECT_FALSE(AutoSaveCheck());
  // The check above only started the clock; the attempt to write, and its one error, come after
  // the interval.
  g_seconds += 5 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_EQ(g_midi.autosave_minutes, 0);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open auto-save file");
  EXPECT_EQ(FileText(kept), "kept on purpose");
}

TEST_F(AutoSaveTest, AFileThatCannotBeMadeSwitchesAutoSaveOff) {
  // The current directory is gone.
  const std::string gone = dir_.MakeDir("gone");
  // The directory is entered first and removed afterwards: POSIX lets a process stay in a removed
  // directory, but no file can be created there.
  ASSERT_TRUE(ChangeDirectory(gone));
  std::filesystem::remove(gone);
  g_song.changed = true;
  EXPECT_FALSE(AutoSaveCheck());
  g_seconds += 5 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_EQ(g_midi.autosave_minutes, 0);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open auto-save file");
  EXPECT_EQ(errors_.errors()[0].line2, "Disabling auto-save");
  // Off now: later checks do nothing.
  g_seconds += 60 * 60;
  EXPECT_FALSE(AutoSaveCheck());
  EXPECT_EQ(errors_.errors().size(), 1u);
}

TEST_F(AutoSaveTest, AFileCommandInProgressHoldsTheAutoSave) {
  EXPECT_FALSE(AutoSaveCheck());
  g_song.changed = true;
  g_seconds += 10 * 60;
  // The check runs while the Drive prompt waits for its key.
  static bool checked = false;
  // Starts as true, so that only a check that really ran and declined gives false. Static storage
  // lets the hook reach both variables without a capture.
  static bool wrote = true;
  checked = false;
  SetIdleHook([] {
    if (checked) return;
    checked = true;
    wrote = AutoSaveCheck();
  });
  // The tick gives the prompt an empty wait, in which the hook can run, before Escape ends the
  // command.
  VirtualScriptTicks(1);
  VirtualScriptKey(kKeyEscape);
  EXPECT_FALSE(DriveCommand());
  SetIdleHook(nullptr);
  EXPECT_TRUE(checked);
  // Ten minutes is well past due, so it is the running command that holds the save back. The
  // refused check does not restart the clock either, since the one below writes at once.
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(Saved());
  // Once the command is over it goes ahead.
  EXPECT_TRUE(AutoSaveCheck());
}

TEST_F(AutoSaveTest, TerminationWritesAChangedWorkSilently) {
  // Termination saves even with auto-save off; here the changed flag makes the difference.
  g_midi.autosave_minutes = 0;
  EXPECT_FALSE(SaveWorkOnTermination());
  EXPECT_FALSE(Saved());
  g_song.changed = true;
  EXPECT_TRUE(SaveWorkOnTermination());
  EXPECT_TRUE(Saved());
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(ReadWorkFile(Path("AUTOSAVE.WRK")).status, WorkFileStatus::kOk);
  EXPECT_STREQ(g_song.tracks[2].name, "Organ");
}

}  // namespace
}  // namespace melo
