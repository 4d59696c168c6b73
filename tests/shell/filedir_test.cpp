/*
 * Drives the real file directory dialog on a virtual 25-row screen and checks what it shows, what
 * it returns and which directory it leaves current. Choose takes a list of steps; the idle hook
 * runs the next one whenever scripted input is used up, so a step sees the result of the keys
 * before it and queues those that follow. Helpers read the screen by fixed rows and columns and
 * build the lines expected there. Steps, current directory and remembered entry are global, so the
 * fixture resets them and builds a fresh tree. The last test checks pattern matching alone.
 */
#include "shell/filedir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"
#include "support/starved_input.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {
namespace {

namespace fs = std::filesystem;

// On the 25-row screen the dialog is 18 x 70 at row 3, column 5.
constexpr int kTop = 3;
constexpr int kLeft = 5;
constexpr int kPathRow = kTop + kFileDirPathRow;
// The + 1, here and in the column below, steps over the list's own frame.
constexpr int kFirstEntryRow = kTop + kFileDirListRow + 1;
constexpr int kEntryCol = kLeft + kFileDirListCol + 1;
// 12 rows. A list of up to 12 entries does not scroll, so there the row of an entry is also its
// index.
constexpr int kRowsShown = 25 - 13;
// The buttons' label rows; every label starts in column 61.
constexpr int kButtonLabelCol = 61;
// Rows 7, 13 and 16 of the screen. Comments has no constant and is written as this row plus 3.
constexpr int kNameLabelRow = kTop + 4;
constexpr int kCancelLabelRow = kTop + 10;
constexpr int kOkayLabelRow = kTop + 13;

// What the scripted input does each time it runs dry: the steps in order,
// then a failure (and Escape) when the test scripted too little.
std::vector<std::function<void()>> g_steps;
// Counts the steps already run; Choose compares it with the number given.
size_t g_next_step = 0;

void RunStepsWhenIdle() {
  // Input still waiting has to be read first, or the step would look at the screen before its keys
  // had taken effect.
  if (VirtualScriptLeft() > 0) return;
  if (g_next_step < g_steps.size()) {
    // The index moves on before the step runs, so a hook call from inside a step would take the
    // next one and not repeat this one.
    g_steps[g_next_step++]();
    return;
  }
  testing::EndStarvedWait("the dialog");
}

// Queues the keys without running anything; the dialog reads them after the step returns.
void Keys(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}

// Press and release at one cell. Two of these in a row on an entry make a double click.
void Click(int row, int col) {
  VirtualScriptMouse(MouseAction::kPress, 1, row, col);
  VirtualScriptMouse(MouseAction::kRelease, 1, row, col);
}

// A row of blanks becomes the empty string, which Shown takes as the end of the list.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The entry lines the list shows, trailing blanks cut, up to the first empty one.
std::vector<std::string> Shown() {
  std::vector<std::string> lines;
  for (int r = 0; r < kRowsShown; ++r) {
    // In CP437 each cell is one byte, so substr can cut by screen column. In UTF-8 a frame
    // character or accented letter would take several bytes and shift the columns.
    std::string line = TrimRight(VirtualRowCp437(kFirstEntryRow + r).substr(kEntryCol, kFileDirListCols));
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

// The shown rows drawn in reverse colours.
std::vector<int> ReversedRows() {
  // Both the first and the last cell of a row must be reversed, so a bar that does not span the
  // list's width is not counted. One current entry gives one number, counted from the list's first
  // row.
  std::vector<int> rows;
  for (int r = 0; r < kRowsShown; ++r)
    if (VirtualCell(kFirstEntryRow + r, kEntryCol).attr == RoleReverseAttribute(kDialogColours) &&
        VirtualCell(kFirstEntryRow + r, kEntryCol + kFileDirListCols - 1).attr == RoleReverseAttribute(kDialogColours))
      rows.push_back(r);
  return rows;
}

// A step that keeps the entry lines shown and closes the dialog.
std::function<void()> SeeAndClose(std::vector<std::string>* lines) {
  // The pointer is kept in the step, so the vector has to outlive the Choose call that runs it.
  return [lines] {
    *lines = Shown();
    Keys({kKeyEscape});
  };
}

std::string ShownPath() { return TrimRight(VirtualRowCp437(kPathRow).substr(kLeft + 2, 64)); }

// The comparison guards the subtraction: with size_t, a text longer than the width would wrap to a
// huge count. Such a text comes back unchanged.
std::string Pad(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The list's columns: the name, then the size, date and time, or in comments
// mode a narrower name and the comment.
constexpr size_t kNameCols = 20;
constexpr size_t kCommentNameCols = 13;

// Lines as the list shows them.
std::string DirLine(const std::string& name, size_t cols = kNameCols) { return Pad(" " + name, cols) + " <DIR>"; }
std::string CommentsDirLine(const std::string& name) { return DirLine(name, kCommentNameCols); }
// "notes.wrk" is padded from 9 to 20 columns, then come a blank and the details.
std::string FileLine(const std::string& name, const std::string& details) { return Pad(name, kNameCols) + " " + details; }
std::string CommentLine(const std::string& name, const std::string& comment) {
  // Shown cuts trailing blanks, so a file with an empty comment is expected as its bare name,
  // without padding.
  return comment.empty() ? name : Pad(name, kCommentNameCols) + " " + comment;
}

const std::string kDrive = "  [-C-]";

// Takes local time, as the list shows it. March 2024 is stored as year 124 and month 2, as struct
// tm wants.
void SetChanged(const std::string& path, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // -1 lets mktime work out whether daylight saving applied on that date.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // and not just copied.
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

// Sets up song heap, screen, mouse and a directory tree, and changes into that tree. TearDown
// undoes this and checks that the dialog left nothing behind: no input, no event mask, no
// please-wait and no trace on the screen.
class FileDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ForgetBlocksOfAGoneHeap();
    // The song has to be up before MakeTree, because SaveSong encodes the song in memory.
    ASSERT_TRUE(testing::StartEmptySong(heap_paragraphs_));
    ASSERT_TRUE(InitSongExtras());
    ASSERT_TRUE(ResetSong(false));
    ASSERT_TRUE(testing::StartVirtualScreen());
    ASSERT_TRUE(StartMouse(true));
    g_steps.clear();
    g_next_step = 0;
    SetIdleHook(RunStepsWhenIdle);
    ResetChooseFileIndex();
    // Taken before the change of directory, so that TearDown can go back.
    home_ = CurrentDirectory();
    MakeTree();
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
    // Read back after the change, so that it has the spelling the dialog shows and returns.
    root_ = CurrentDirectory();
  }
  void TearDown() override {
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    // Masking events and please-wait are counted, and a path out of the dialog that forgot to undo
    // one would leave the count above 0.
    EXPECT_EQ(EventMaskDepth(), 0);
    EXPECT_EQ(PleaseWaitDepth(), 0);
    // The dialog is gone: the screen shows the background again.
    for (int r = kTop; r < kTop + 18; ++r) EXPECT_EQ(TrimRight(VirtualRowText(r)), "") << "row " << r;
    // dir_ removes its folder only when the fixture is destroyed, after this, so the process has
    // left that folder by then.
    ChangeDirectory(home_);
    ResetInput();
    ShutdownMessages();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    ResetChooseFileIndex();
  }

  // A work file as the sequencer saves it, with this comments text.
  std::string SaveSong(const std::string& relative, const std::string& comments) {
    // The comments belong to the one global song, so those of the file written before would
    // otherwise end up in this one.
    ResetComments();
    if (!comments.empty()) {
      EXPECT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(comments.data()), uint32_t(comments.size())));
    }
    std::vector<uint8_t> bytes;
    EncodeWorkFile(bytes);
    return dir_.Write(relative, std::string(bytes.begin(), bytes.end()));
  }

  // The tree every test starts in:
  //   alpha/ (inner.wrk), Middle/, Zeta/, .hidden/, and the files below.
  void MakeTree() {
    // Made out of order and in mixed case, so the order in the list has to come from the dialog's
    // own sorting.
    dir_.MakeDir("Zeta");
    dir_.MakeDir("alpha");
    dir_.MakeDir("Middle");
    dir_.MakeDir(".hidden");
    SetChanged(SaveSong("alpha/inner.wrk", "Inside\n"), 2020, 1, 2, 9, 0);
    SetChanged(SaveSong("song.wrk", "Verse one\nChorus\n"), 2024, 3, 5, 14, 7);
    SetChanged(SaveSong("EMPTY.WRK", ""), 1999, 12, 31, 0, 5);
    // The length 11 is given because the literal holds a zero byte, at which it would otherwise
    // end: 8 letters and 3 bytes. With the 0xFF the file has 12 bytes, the size expected in the
    // list.
    const std::string header_and_end = std::string("MELODECK\x1A\x00\x02", 11) + "\xFF";
    SetChanged(dir_.Write("nocomm.wrk", header_and_end), 2001, 7, 4, 12, 30);
    SetChanged(dir_.Write("notes.wrk", std::string(1234, 'n')), 2010, 10, 10, 23, 59);
    dir_.Write("readme.txt", "not listed");
    // Matches *.WRK but begins with a dot, so like .hidden it must not appear.
    dir_.Write(".secret.wrk", header_and_end);
  }

  // Runs the dialog; the first step sees it drawn.
  bool Choose(std::vector<std::function<void()>> steps, const char* p1 = "*.WRK", const char* p2 = nullptr,
              const char* p3 = nullptr) {
    g_steps = std::move(steps);
    // One test may call Choose several times, and each call starts at its own first step.
    g_next_step = 0;
    // A marker that shows whether a dialog closed without a choice has left the caller's path
    // alone.
    path_ = "untouched";
    const bool chosen = ChooseFile(&path_, p1, p2, p3);
    // Fewer steps run than given means the dialog closed too early. Too few steps given is caught
    // in the idle hook.
    EXPECT_EQ(g_next_step, g_steps.size()) << "steps left over";
    return chosen;
  }

  std::string Size(const std::string& relative) {
    char text[16];
    // Right-aligned in seven columns as in the list, so 1234 becomes three blanks and the number.
    std::snprintf(text, sizeof text, "%7llu", static_cast<unsigned long long>(fs::file_size(root_ + "/" + relative)));
    return text;
  }

  // Read in SetUp, so a derived fixture that wants another heap size has to set it in its
  // constructor.
  uint32_t heap_paragraphs_ = 16384;
  testing::ScratchDir dir_;
  testing::ErrorCapture errors_;
  std::string home_;
  std::string root_;
  std::string path_;
};

TEST_F(FileDirTest, DirectoriesComeFirstThenMatchingFilesThenTheDrive) {
  std::vector<std::string> lines;
  std::vector<int> reversed;
  std::string shown_path;
  EXPECT_FALSE(Choose({[&] {
    lines = Shown();
    reversed = ReversedRows();
    shown_path = ShownPath();
    Keys({kKeyEscape});
  }}));
  // Directories and files are each sorted without regard to case, so alpha comes before Middle and
  // EMPTY before nocomm. Hours run from 12 to 11: 0:05 shows as 12:05a, 12:30 as 12:30p and 14:07
  // as 2:07p. readme.txt and the names with a leading dot are missing.
  const std::vector<std::string> expected = {
      DirLine(".."),
      DirLine("alpha"),
      DirLine("Middle"),
      DirLine("Zeta"),
      FileLine("EMPTY.WRK", Size("EMPTY.WRK") + " 12-31-99 12:05a"),
      FileLine("nocomm.wrk", "     12  7-04-01 12:30p"),
      FileLine("notes.wrk", "   1234 10-10-10 11:59p"),
      FileLine("song.wrk", Size("song.wrk") + "  3-05-24  2:07p"),
      kDrive,
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(reversed, std::vector<int>{0});
  EXPECT_EQ(shown_path, root_);
  EXPECT_EQ(path_, "untouched");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileDirTest, TheParentComesBeforeNamesThatSortBeforeIt) {
  // '#' is 35 and '-' is 45, both below the '.' (46) that ".." begins with, so a plain sort would
  // put the parent third.
  dir_.MakeDir("#old");
  dir_.MakeDir("-drafts");
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({SeeAndClose(&lines)}, "*.MID"));
  EXPECT_EQ(lines, (std::vector<std::string>{DirLine(".."), DirLine("#old"), DirLine("-drafts"), DirLine("alpha"),
                                             DirLine("Middle"), DirLine("Zeta"), kDrive}));
}

TEST_F(FileDirTest, TheDialogHasItsFrameAndButtons) {
  std::vector<std::string> rows;
  EXPECT_FALSE(Choose({[&] {
    // The rows are copied while the dialog is open, since it is gone from the screen once Choose
    // returns.
    for (int r = 0; r < 25; ++r) rows.push_back(VirtualRowCp437(r));
    Keys({kKeyEscape});
  }}));
  EXPECT_EQ(rows[kTop][kLeft], '\xC9');            // double frame, top left
  // The dialog is 18 rows by 70 columns, so its last cell is 17 down and 69 across from the first.
  EXPECT_EQ(rows[kTop + 17][kLeft + 69], '\xBC');  // bottom right
  EXPECT_EQ(rows[kTop + 3][kLeft + 2], '\xDA');    // the list's single frame
  EXPECT_EQ(rows[kNameLabelRow].substr(kButtonLabelCol, 7), "Name...");
  EXPECT_EQ(rows[kNameLabelRow + 3].substr(kButtonLabelCol, 8), "Comments");
  EXPECT_EQ(rows[kCancelLabelRow].substr(kButtonLabelCol, 6), "Cancel");
  EXPECT_EQ(rows[kOkayLabelRow].substr(kButtonLabelCol, 4), "Okay");
}

TEST_F(FileDirTest, OtherPatternsAddTheirFilesOnceEach) {
  std::vector<std::string> lines;
  // "S*" and "song.WRK" both match song.wrk, which must be listed once. With four directories, two
  // files and the drive that makes 7 lines.
  EXPECT_FALSE(Choose({SeeAndClose(&lines)}, "*.txt", "S*", "song.WRK"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4].substr(0, 12), "readme.txt  ");
  EXPECT_EQ(lines[5].substr(0, kNameCols + 1), Pad("song.wrk", kNameCols + 1));
  EXPECT_EQ(lines[6], kDrive);
}

TEST_F(FileDirTest, ADirectoryWithoutMatchingFilesListsItsDirectoriesAndTheDrive) {
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({SeeAndClose(&lines)}, "*.MID"));
  EXPECT_EQ(lines,
            (std::vector<std::string>{DirLine(".."), DirLine("alpha"), DirLine("Middle"), DirLine("Zeta"), kDrive}));
}

TEST_F(FileDirTest, ChoosingADirectoryListsItFromTheTopAndTheParentLeadsBack) {
  std::vector<std::string> in_zeta, in_alpha, back;
  std::string zeta_path, alpha_path;
  std::vector<int> zeta_reversed, back_reversed;
  EXPECT_TRUE(Choose({
      [&] {
        // From ".." three steps down pass alpha and Middle and land on Zeta.
        Keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
      },
      [&] {
        in_zeta = Shown();
        zeta_path = ShownPath();
        zeta_reversed = ReversedRows();
        Keys({kKeyEnter});  // ".."
      },
      [&] {
        back = Shown();
        back_reversed = ReversedRows();
        Keys({kKeyDown, kKeyEnter});
      },
      [&] {
        in_alpha = Shown();
        alpha_path = ShownPath();
        Keys({kKeyDown, kKeyEnter});
      },
  }));
  EXPECT_EQ(in_zeta, (std::vector<std::string>{DirLine(".."), kDrive}));
  EXPECT_EQ(zeta_path, root_ + "/Zeta");
  EXPECT_EQ(zeta_reversed, std::vector<int>{0});
  ASSERT_EQ(back.size(), 9u);
  EXPECT_EQ(back[3], DirLine("Zeta"));
  // Coming back starts at the top and not on Zeta, the directory just left. The Down in the same
  // step therefore leads to alpha.
  EXPECT_EQ(back_reversed, std::vector<int>{0});
  ASSERT_EQ(in_alpha.size(), 3u);
  EXPECT_EQ(in_alpha[1], FileLine("inner.wrk", Size("alpha/inner.wrk") + "  1-02-20  9:00a"));
  EXPECT_EQ(alpha_path, root_ + "/alpha");
  EXPECT_EQ(path_, root_ + "/alpha/inner.wrk");
  // Walking through the directories really changes the current one, and it stays changed after the
  // choice.
  EXPECT_EQ(CurrentDirectory(), root_ + "/alpha");
}

TEST_F(FileDirTest, EnterOnAFileGivesItsFullPath) {
  // End goes to the drive, the last entry, and Up from there to the last file.
  EXPECT_TRUE(Choose({[&] { Keys({kKeyEnd, kKeyUp, kKeyEnter}); }}));
  EXPECT_EQ(path_, root_ + "/song.wrk");
}

TEST_F(FileDirTest, TheDriveListsTheCurrentDirectoryAfreshFromTheTop) {
  std::vector<std::string> lines;
  std::vector<int> reversed;
  EXPECT_FALSE(Choose({[&] {
                         // Made while the dialog is open, so it can appear only if choosing the
                         // drive reads the directory again.
                         dir_.Write("added.wrk", "new");
                         Keys({kKeyEnd, kKeyEnter});
                       },
                       [&] {
                         lines = Shown();
                         reversed = ReversedRows();
                         Keys({kKeyEscape});
                       }}));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[4].substr(0, kNameCols + 1), Pad("added.wrk", kNameCols + 1));
  EXPECT_EQ(reversed, std::vector<int>{0});
  EXPECT_EQ(CurrentDirectory(), root_);
}

TEST_F(FileDirTest, ADirectoryThatVanishedIsReportedAndTheListStays) {
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({[&] {
                         // Removed behind the dialog's back: the list still shows Zeta, and
                         // choosing it fails with ENOENT.
                         fs::remove(root_ + "/Zeta");
                         Keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
                       },
                       SeeAndClose(&lines)}));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, SystemErrorText(ENOENT));
  EXPECT_EQ(errors_.errors()[0].line2, root_ + "/Zeta");
  // The failed change keeps all 9 old lines, the vanished Zeta among them, and the current
  // directory as well.
  EXPECT_EQ(lines.size(), 9u);
  EXPECT_EQ(CurrentDirectory(), root_);
}

TEST_F(FileDirTest, CommentsModeShowsEachWorkFilesFirstCommentLine) {
  std::vector<std::string> on, off, inner;
  int waits_after = -1;
  // Alt+C is used, because a plain 'c' moves to an entry that begins with it.
  EXPECT_FALSE(Choose({[&] { Keys({AltLetterKey('C')}); },
                       [&] {
                         on = Shown();
                         // Measured with the dialog still open, so the wait message must be gone
                         // as soon as the comments have been read.
                         waits_after = PleaseWaitDepth();
                         Keys({AltLetterKey('C')});
                       },
                       [&] {
                         off = Shown();
                         // The third Alt+C turns comments on again, then Down and Enter walk into
                         // alpha.
                         Keys({AltLetterKey('C'), kKeyDown, kKeyEnter});
                       },
                       [&] {
                         inner = Shown();
                         Keys({kKeyEscape});
                       }}));
  // EMPTY.WRK was saved with an empty comments text and shows nothing after its name, while
  // nocomm.wrk, just a header and an end, shows "<No comments>". Of song.wrk's two lines only the
  // first appears.
  const std::vector<std::string> expected = {
      CommentsDirLine(".."),
      CommentsDirLine("alpha"),
      CommentsDirLine("Middle"),
      CommentsDirLine("Zeta"),
      "EMPTY.WRK",
      CommentLine("nocomm.wrk", "<No comments>"),
      CommentLine("notes.wrk", "<Not a workfile>"),
      CommentLine("song.wrk", "Verse one"),
      kDrive,
  };
  EXPECT_EQ(on, expected);
  EXPECT_EQ(waits_after, 0);
  ASSERT_EQ(off.size(), 9u);
  EXPECT_EQ(off[6], FileLine("notes.wrk", "   1234 10-10-10 11:59p"));
  // The mode stays on in the directory walked into.
  EXPECT_EQ(inner, (std::vector<std::string>{CommentsDirLine(".."), CommentLine("inner.wrk", "Inside"), kDrive}));
}

TEST_F(FileDirTest, CommentsModeStartsOffAtEveryCall) {
  std::vector<std::string> second;
  // Closes with comments mode on, so the second call shows whether the mode is carried over.
  EXPECT_FALSE(Choose({[&] { Keys({AltLetterKey('C'), kKeyEscape}); }}));
  EXPECT_FALSE(Choose({[&] {
    second = Shown();
    Keys({kKeyEscape});
  }}));
  ASSERT_EQ(second.size(), 9u);
  EXPECT_EQ(second[6], FileLine("notes.wrk", "   1234 10-10-10 11:59p"));
}

TEST_F(FileDirTest, ALetterMovesToTheNextEntryBeginningWithItAndWraps) {
  dir_.Write("score.wrk", "x");
  dir_.Write("Coda.wrk", "x");
  dir_.Write("1st.wrk", "x");
  // The list: .., alpha, Middle, Zeta, 1st, Coda, EMPTY, nocomm, notes, score, song, drive.
  struct Jump {
    int key;
    int current;  // the list row that is current afterwards
  };
  // The search starts below the current entry and wraps at the end. From the top 's' goes to score
  // (9), again to song (10), then round to 9. 'c' from row 7 passes the drive line without
  // stopping, although that contains a C, and ends on Coda (5). The 12 entries just fill the list,
  // so rows and indexes agree.
  const std::vector<Jump> jumps = {
      {'s', 9}, {'S', 10}, {'s', 9},            // the last S wraps to the first
      {'n', 7}, {'n', 8},  {'N', 7},            // the letters of the Name...
      {'c', 5}, {'C', 5},                       // and Comments buttons move too
      {'m', 2}, {'Z', 3},  {'1', 4},  {'e', 6}, // a directory's name after its blank; digits too
      {'a', 1}, {'a', 1},                       // the only match is the current entry
  };
  // Each step after the first records where the previous key left the cursor.
  std::vector<std::vector<int>> seen;
  std::vector<std::function<void()>> recorded;
  for (size_t i = 0; i < jumps.size(); ++i)
    recorded.push_back([&seen, &jumps, i] {
      // A step finds the result of the key queued by the step before, so it completes the previous
      // entry and then adds an empty one for its own key.
      if (i > 0) seen.back() = ReversedRows();
      seen.push_back({});
      Keys({jumps[i].key});
    });
  // One more step is needed to record where the last key led.
  recorded.push_back([&seen] {
    seen.back() = ReversedRows();
    Keys({kKeyEscape});
  });
  const int bells = VirtualBellCount();
  EXPECT_FALSE(Choose(recorded));
  ASSERT_EQ(seen.size(), jumps.size());
  for (size_t i = 0; i < jumps.size(); ++i)
    EXPECT_EQ(seen[i], std::vector<int>{jumps[i].current}) << "after key " << i << " '" << char(jumps[i].key) << "'";
  // A match on the entry already current, as for the second 'a', is still a match and must not
  // beep.
  EXPECT_EQ(VirtualBellCount(), bells);
}

TEST_F(FileDirTest, ALetterThatNoEntryBeginsWithBeepsAndStays) {
  std::vector<int> reversed;
  int bells = 0;
  EXPECT_FALSE(Choose({[&] {
                         bells = VirtualBellCount();
                         // Down first, so that staying on row 1 can be told from jumping back to
                         // the top.
                         Keys({kKeyDown, 'q'});
                       },
                       [&] {
                         reversed = ReversedRows();
                         bells = VirtualBellCount() - bells;
                         Keys({kKeyEscape});
                       }}));
  EXPECT_EQ(reversed, std::vector<int>{1});
  EXPECT_EQ(bells, 1);
}

TEST_F(FileDirTest, NameGivesATypedFileThatExists) {
  struct Case {
    const char* typed;
    std::string result;
  };
  const Case cases[] = {
      {"song.wrk", "song.wrk"},
      {"SONG.WRK", "song.wrk"},  // the file of that name in another case
      {"alpha/inner.wrk", "alpha/inner.wrk"},
      {"alpha\\INNER.wrk", "alpha/inner.wrk"},
      {"readme.txt", "readme.txt"},  // any file, not only those listed
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Choose({[&] {
      Keys({AltLetterKey('N')});
      VirtualScriptText(c.typed);
      Keys({kKeyEnter});
    }})) << c.typed;
    // A typed name comes back relative, as it was typed, but with the spelling on disk and forward
    // slashes. A file taken from the list gives its full path instead.
    EXPECT_EQ(path_, c.result) << c.typed;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileDirTest, NameWithAMissingFileSaysSoAndTheDialogGoesOn) {
  EXPECT_TRUE(Choose({[&] {
                        Keys({AltLetterKey('N')});
                        VirtualScriptText("missing.wrk");
                        Keys({kKeyEnter});
                      },
                      [&] {
                        // Still open: a directory name is no file either.
                        Keys({AltLetterKey('N')});
                        VirtualScriptText("alpha");
                        Keys({kKeyEnter});
                      },
                      [&] {
                        // A prompt cancelled leaves the dialog open too.
                        Keys({AltLetterKey('N'), kKeyEscape});
                      },
                      [&] {
                        // The dialog is still usable after two errors and a cancelled prompt, and
                        // a normal choice ends it.
                        Keys({kKeyEnd, kKeyUp, kKeyEnter});
                      }}));
  EXPECT_EQ(path_, root_ + "/song.wrk");
  // Two errors for three prompts: cancelling one is not reported.
  ASSERT_EQ(errors_.errors().size(), 2u);
  EXPECT_EQ(errors_.errors()[0].kind, "ERROR");
  EXPECT_EQ(errors_.errors()[0].line1, "File does not exist");
  EXPECT_EQ(errors_.errors()[0].line2, "missing.wrk");
  EXPECT_EQ(errors_.errors()[1].line2, "alpha");
}

TEST_F(FileDirTest, EscapeAndCancelCloseWithoutAResult) {
  EXPECT_FALSE(Choose({[&] { Keys({kKeyDown, kKeyEscape}); }}));
  EXPECT_EQ(path_, "untouched");
  EXPECT_FALSE(Choose({[&] { Click(kCancelLabelRow, kButtonLabelCol + 1); }}));
  EXPECT_EQ(path_, "untouched");
}

TEST_F(FileDirTest, OkayAndADoubleClickTakeTheCurrentEntry) {
  EXPECT_TRUE(Choose({[&] {
    Keys({kKeyEnd, kKeyUp});
    Click(kOkayLabelRow, kButtonLabelCol);
  }}));
  EXPECT_EQ(path_, root_ + "/song.wrk");
  // A double click on "notes.wrk".
  EXPECT_TRUE(Choose({[&] {
    // Row 6 is notes.wrk: four directories, then EMPTY.WRK and nocomm.wrk stand before it.
    Click(kFirstEntryRow + 6, kEntryCol + 2);
    Click(kFirstEntryRow + 6, kEntryCol + 2);
  }}));
  EXPECT_EQ(path_, root_ + "/notes.wrk");
  // The buttons answer the mouse as their letters: Comments, then Okay on a directory.
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({[&] {
                         Click(kNameLabelRow + 3, kButtonLabelCol);
                         // Home is needed because the dialog opens on the entry remembered from
                         // the call before. Down then reaches alpha, and Okay walks into it
                         // without closing the dialog.
                         Keys({kKeyHome, kKeyDown});
                         Click(kOkayLabelRow, kButtonLabelCol);
                       },
                       SeeAndClose(&lines)}));
  EXPECT_EQ(lines, (std::vector<std::string>{CommentsDirLine(".."), CommentLine("inner.wrk", "Inside"), kDrive}));
}

TEST_F(FileDirTest, TheNextDialogStartsOnTheEntryCurrentWhenTheLastOneClosed) {
  std::vector<int> reversed, clamped;
  EXPECT_FALSE(Choose({[&] { Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEscape}); }}));
  // Five steps from ".." (0) give index 5. Escape saves the position just as a choice would.
  EXPECT_EQ(ChooseFileIndex(), 5);
  EXPECT_FALSE(Choose({[&] {
    reversed = ReversedRows();
    Keys({kKeyDown, kKeyDown, kKeyEscape});
  }}));
  EXPECT_EQ(reversed, std::vector<int>{5});
  EXPECT_EQ(ChooseFileIndex(), 7);
  // A shorter list: the last entry.
  EXPECT_FALSE(Choose({[&] {
                        clamped = ReversedRows();
                        Keys({kKeyEscape});
                      }},
                      "*.MID"));
  // The remembered index is 7, but *.MID lists just four directories and the drive, so it is held
  // to the last entry, 4, and that is what is remembered next.
  EXPECT_EQ(clamped, std::vector<int>{4});
  EXPECT_EQ(ChooseFileIndex(), 4);
}

TEST_F(FileDirTest, OnlyDirectoriesAndRegularFilesAreListed) {
  // Links are judged by what they lead to: this one is listed as a directory and alias.wrk as a
  // file, while broken.wrk leads nowhere and is left out.
  fs::create_directory_symlink(root_ + "/alpha", root_ + "/linked");
  fs::create_symlink(root_ + "/nowhere.wrk", root_ + "/broken.wrk");
  fs::create_symlink(root_ + "/song.wrk", root_ + "/alias.wrk");
  // Opening a FIFO for reading blocks until someone writes to it, so reading its comments would
  // hang the dialog.
  ASSERT_EQ(mkfifo((root_ + "/pipe.wrk").c_str(), 0600), 0);
  std::vector<std::string> lines;
  // Comments mode on: the FIFO, were it listed, would never answer.
  EXPECT_FALSE(Choose({[&] { Keys({AltLetterKey('C')}); }, SeeAndClose(&lines)}));
  const std::vector<std::string> expected = {
      CommentsDirLine(".."),
      CommentsDirLine("alpha"),
      CommentsDirLine("linked"),
      CommentsDirLine("Middle"),
      CommentsDirLine("Zeta"),
      CommentLine("alias.wrk", "Verse one"),
      "EMPTY.WRK",
      CommentLine("nocomm.wrk", "<No comments>"),
      CommentLine("notes.wrk", "<Not a workfile>"),
      CommentLine("song.wrk", "Verse one"),
      kDrive,
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(FileDirTest, NamesShowInTheScreensCharacters) {
  // C3 A9 is é in UTF-8, which CP437 has as 82. FF can never occur in UTF-8, so that name shows a
  // '?' in its place.
  dir_.Write("Caf\xC3\xA9.wrk", "x");
  dir_.Write("bad\xFF.wrk", "x");
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({SeeAndClose(&lines)}));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[4].substr(0, kNameCols + 1), Pad("bad?.wrk", kNameCols + 1));
  EXPECT_EQ(lines[5].substr(0, kNameCols + 1), Pad("Caf\x82.wrk", kNameCols + 1));
}

// Names are shown as they are; one longer than its column is cut with
// "...", and the size, date and time stay in their columns.
TEST_F(FileDirTest, LongNamesAreCutToTheirColumnAndTheColumnsStayAligned) {
  dir_.MakeDir("a-folder-with-a-long-name");
  SetChanged(dir_.Write("a-rather-long-song-title.wrk", "x"), 2024, 3, 5, 14, 7);
  SetChanged(dir_.Write("Twenty-Chars-123.wrk", "x"), 2024, 3, 5, 14, 7);
  std::vector<std::string> lines, comments;
  EXPECT_FALSE(Choose({[&] {
                         lines = Shown();
                         Keys({AltLetterKey('C')});
                       },
                       SeeAndClose(&comments)}));
  ASSERT_EQ(lines.size(), 12u);
  // A directory's blank counts in its column: 1 + 16 + 3 dots make 20. A file has 17 characters
  // and the dots.
  EXPECT_EQ(lines[1], " a-folder-with-a-... <DIR>");
  EXPECT_EQ(lines[5], "a-rather-long-son...       1  3-05-24  2:07p");
  // Exactly 20 characters long, so it is the longest name that shows uncut.
  EXPECT_EQ(lines[10], "Twenty-Chars-123.wrk       1  3-05-24  2:07p");
  // Every file's line ends at the list's edge, so its columns are those of the others.
  for (int i = 5; i <= 10; ++i) {
    // Name 20, size 7, date 8 and time 6, with three blanks between them, make 44 columns.
    EXPECT_EQ(lines[i].size(), size_t(kFileDirListCols)) << lines[i];
  }
  ASSERT_EQ(comments.size(), 12u);
  // In comments mode the name column is 13 wide, so 9 characters of a directory and 10 of a file
  // remain before the dots.
  EXPECT_EQ(comments[1], " a-folder-... <DIR>");
  EXPECT_EQ(comments[5], "a-rather-l... <Not a workfile>");
  EXPECT_EQ(comments[10], "Twenty-Cha... <Not a workfile>");
}

TEST_F(FileDirTest, TimesShowInTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied, because the text getenv points to may change with the setenv below.
  const std::string old_tz = saved ? saved : "";
  // POSIX counts the offset westward, so -5 means ahead of UTC: 09:07 becomes 14:07, shown as
  // 2:07p.
  setenv("TZ", "XST-5", 1);  // five hours east of UTC
  tzset();
  const std::string path = dir_.Write("zoned.wrk", "x");
  // 09:07 UTC on 5 March 2024.
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1709629620)));
  std::vector<std::string> lines;
  EXPECT_FALSE(Choose({SeeAndClose(&lines)}));
  // The zone is put back before the first ASSERT, which would leave the test early and hand the
  // changed zone to later ones.
  if (saved)
    setenv("TZ", old_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8], FileLine("zoned.wrk", "      1  3-05-24  2:07p"));
}

TEST_F(FileDirTest, TheRootHasNoParentEntry) {
  ASSERT_TRUE(ChangeDirectory("/"));
  std::vector<std::string> lines;
  std::string shown_path;
  EXPECT_FALSE(Choose({[&] {
                        lines = Shown();
                        shown_path = ShownPath();
                        Keys({kKeyEscape});
                      }},
                      "no-such-pattern"));
  ASSERT_FALSE(lines.empty());
  // What the root holds differs between machines, so only the first line and the path are checked;
  // the pattern keeps files out of the list.
  EXPECT_NE(lines[0], DirLine(".."));
  EXPECT_EQ(shown_path, "/");
}

class FileDirSmallHeapTest : public FileDirTest {
 protected:
  // A quarter of the usual heap. The constructor runs before SetUp, which starts the heap with
  // this value.
  FileDirSmallHeapTest() { heap_paragraphs_ = 4096; }
};

TEST_F(FileDirSmallHeapTest, AListThatDoesNotFitInMemoryIsReportedAndNothingOpens) {
  for (int i = 0; i < 400; ++i) dir_.Write("many" + std::to_string(i) + ".wrk", "x");
  const uint32_t free_before = HeapFreeTotal();
  // No steps are given: the error must come before the dialog waits for a key, and a dialog that
  // did open would fail in the idle hook.
  EXPECT_FALSE(Choose({}));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not enough memory");
  // The part of the list built before memory ran out has to be given back.
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST(FileNameMatches, PatternsMatchWholeNamesInAnyCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // "*.*" matches README although it has no dot, as in DOS, but "*.WRK" needs its dot and refuses
  // "wrk". '?' stands for exactly one character, so "S?NG.*" does not match sng.mid. A pattern
  // must cover the whole name, which rules out song.wrk.bak.
  const Case cases[] = {
      {"*.WRK", "song.wrk", true},    {"*.WRK", "SONG.WRK", true},    {"*.WRK", "song.wrk.bak", false},
      {"*.WRK", "wrk", false},        {"*.*", "README", true},        {"*.*", "a.b", true},
      {"S?NG.*", "song.mid", true},   {"S?NG.*", "sng.mid", false},   {"*", "anything", true},
      {"a*b*c", "aXbYc", true},       {"a*b*c", "aXbY", false},       {"*song*", "my song here", true},
      {"song.wrk", "Song.Wrk", true}, {"song.wrk", "song.wr", false}, {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace melo
