// The File menu's file commands against real files in a scratch directory,
// with the file directory dialog replaced by a chosen answer and the other
// dialogs driven through the virtual terminal.
#include "shell/filecmds.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/cutpaste.h"
#include "edit/undo.h"
#include "files/release1.h"
#include "files/workfile.h"
#include "shell/procmd.h"
#include "song/bytes.h"
#include "song/heapmem.h"
#include "tests/shell/scratch_song.h"

namespace melo {
namespace {

using testing::DirectoryNames;
using testing::FileText;

// 21 is 'U' (85) minus 64, the code a terminal sends for Ctrl+U. Tests queue it first when the
// field already holds text, since typed characters would otherwise join what is there.
constexpr int kCtrlU = 21;  // clears a text field
// Expected for an empty name as well as for one with a space, and both in the File Name dialog and
// at the rename prompt.
const char kSpaces[] = "You can't put spaces in DOS filenames.";

// The file directory dialog's stand-in: the answer and the patterns asked for.
std::string g_choice;
// False plays the user who leaves the file directory without choosing.
bool g_choose = true;
// SetUp empties this, so a list still empty after a command means the chooser was never called.
std::vector<std::string> g_patterns;
// Records the patterns before it looks at g_choose, so a refused call leaves them behind too. On
// refusal the caller's path is left as it was.
bool FakeChooser(std::string* path, const char* p1, const char* p2, const char* p3) {
  g_patterns.clear();
  // A command with fewer than three patterns passes null for the rest; those are skipped, because
  // building a std::string from null is undefined.
  for (const char* p : {p1, p2, p3})
    if (p) g_patterns.push_back(p);
  if (!g_choose) return false;
  *path = g_choice;
  return true;
}

// What the screen showed each time the program waited.
std::vector<std::string> g_screens;
// Installed as the idle hook. The 25 rows are joined with newlines, so a text searched for later
// has to lie within one row.
void TakeLook() {
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += VirtualRowText(r) + "\n";
  g_screens.push_back(screen);
}
// Searches all screens captured since SetUp, so it also finds a dialog that has closed by now. In
// a test that runs several commands, a match may come from an earlier one.
bool ScreenShowed(const std::string& text) {
  for (const std::string& s : g_screens)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// A tick before each key lets the screen be looked at while the program
// waits for it.
// Ticks before each key: a button's flash and a beep each take two of them,
// and those left let the screen be looked at while the program waits.
void Pause() {
  // When a flash and a beep both happen they use 2 + 2 of the 6 ticks, which still leaves 2 for
  // TakeLook to capture the screen.
  for (int i = 0; i < 6; ++i) VirtualScriptTicks(1);
}
// This only queues input. The keys are used up when the command called afterwards waits for them,
// so every answer has to be queued before that command, in the order in which its dialogs ask.
void Keys(std::initializer_list<int> keys) {
  for (int key : keys) {
    Pause();
    VirtualScriptKey(uint16_t(key));
  }
}
// The whole string gets a single pause in front, where Keys pauses before each key.
void Text(const char* text) {
  Pause();
  VirtualScriptText(text);
}

// Fills a stream with note-ons (0x90) 120 apart whose keys rise by one: n = 5 and key = 70 give
// times 0 to 480 and keys 70 to 74. Tests check the last key to see that a stream arrived whole. A
// failed allocation fails the test but leaves only this helper, so the caller's next line still
// runs.
void PutEvents(Stream& stream, int n, uint8_t key) {
  Event* events = AllocStream(stream, uint32_t(n));
  ASSERT_NE(events, nullptr);
  for (int i = 0; i < n; ++i) events[i] = MakeEvent(uint32_t(i * 120), 0x90, uint8_t(key + i), 100, 60);
}

// Track 1 "Piano" with 4 notes, track 4 "Bass" with 2.
void BuildSong() {
  // Track numbers in the comments count from 1 and the array from 0, so track 4 is tracks[3].
  ASSERT_TRUE(SetTrackName(g_song.tracks[0].name, "Piano"));
  PutEvents(g_song.tracks[0].events, 4, 60);
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name, "Bass"));
  PutEvents(g_song.tracks[3].events, 2, 36);
  // The streams were filled directly, so the song end has to be worked out again once the events
  // are in place.
  ComputeSongEnd();
  // Set by hand so that a test can see Save clear it. With the flag set Load stops at the
  // save-changes prompt, so a test must either script an answer or clear the flag first.
  g_song.changed = true;
}

// An unnamed track has a null name, which is turned into "" so that it can be compared as a
// string.
std::string NameOf(int track) { return g_song.tracks[track].name ? g_song.tracks[track].name : ""; }

// Looks at the tracks' events and both names, not at the clipboard or other song data.
bool SongIsEmpty() {
  for (const Track& t : g_song.tracks)
    if (t.events.count != 0 || t.name != nullptr || t.name2 != nullptr) return false;
  return true;
}

// Writes the current song to a file without going through the commands.
void WriteSong(const std::string& path) { ASSERT_EQ(WriteWorkFile(path).status, WorkFileStatus::kOk); }

// Where the body of the first STREAM record with events starts.
size_t FirstStreamBody(const std::vector<uint8_t>& bytes) {
  // After the header the file is a run of records: one type byte, a four-byte little-endian
  // length, then that many bytes of body. The walk hops from record to record until it finds a
  // stream with events.
  size_t pos = kWorkHeaderBytes;
  // The five bytes of type and length must lie inside the buffer before they are read.
  while (pos + 5 <= bytes.size() && bytes[pos] != kRecordEnd) {
    const uint32_t length = Le32(bytes.data() + pos + 1);
    // Four bytes stand before the events in a stream's body, so a length of 4 is a stream without
    // events. Callers add the same 4 when they work out where to cut the file.
    if (bytes[pos] == kRecordStream && length > 4) return pos + 5;
    pos += 5 + length;
  }
  // Zero means that no stream has events; a real body cannot start there, since the walk begins
  // behind the header.
  return 0;
}

class FileCommandsTest : public testing::ScratchSongTest {
 protected:
  // The base class goes first, so the scratch song and screen are there before the command state
  // is reset and TakeLook is hooked in.
  void SetUp() override {
    ScratchSongTest::SetUp();
    ResetCommandState();
    SetFileChooser(FakeChooser);
    SetMidiFileHooks(nullptr);
    g_choice.clear();
    g_choose = true;
    g_patterns.clear();
    g_screens.clear();
    SetIdleHook(TakeLook);
  }
  void TearDown() override {
    // Catches a command that asked fewer questions than the test answered. A test that expects no
    // prompt at all scripts nothing and relies on the command not waiting.
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    SetFileChooser(nullptr);
    SetMidiFileHooks(nullptr);
    ResetCommandState();
    ScratchSongTest::TearDown();
  }
};

// Save and Save As -------------------------------------------------------

TEST_F(FileCommandsTest, SaveWithoutANameAsksForOneAndWritesTheWorkFile) {
  BuildSong();
  // No file name is set, so the Name field starts empty and needs no Ctrl+U. The default kind
  // supplies the .WRK.
  Text("demo");
  Keys({kKeyEnter});
  EXPECT_TRUE(SaveCommand());
  EXPECT_TRUE(ScreenShowed("File Name"));
  EXPECT_TRUE(ScreenShowed("MIDI File (.MID)"));
  EXPECT_EQ(std::string(WorkFileName()), Path("demo.WRK"));
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(errors_.empty());
  // What was written loads back.
  ASSERT_EQ(ReadWorkFile(Path("demo.WRK")).status, WorkFileStatus::kOk);
  // ReadWorkFile has just replaced g_song, so these names and the count come from the file.
  EXPECT_EQ(NameOf(0), "Piano");
  EXPECT_EQ(NameOf(3), "Bass");
  EXPECT_EQ(g_song.tracks[3].events.count, 2);
}

TEST_F(FileCommandsTest, SaveWithANameWritesWithoutAsking) {
  BuildSong();
  ASSERT_TRUE(SetWorkFileName(Path("song.WRK").c_str()));
  EXPECT_TRUE(SaveCommand());
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(g_screens.empty()) << "nothing waited for a key";
  // Comparing the whole listing also shows that saving leaves no second file beside song.WRK.
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"song.WRK"});
}

TEST_F(FileCommandsTest, SaveAsOntoAnExistingFileAnsweredNoWritesNothingAndDropsTheName) {
  BuildSong();
  dir_.Write("demo.WRK", "the old song");
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  // The dialog opens with "mine" from the current name, which has to go before "demo" is typed.
  Keys({kCtrlU});
  Text("demo");
  // Enter accepts the dialog, then 'n' answers the question about replacing demo.WRK.
  Keys({kKeyEnter, 'n'});
  EXPECT_FALSE(SaveAsCommand());
  EXPECT_TRUE(ScreenShowed("File with that name already exists -- replace it?"));
  // Refusing the replacement drops even the earlier name mine.WRK, while Escape in the dialog
  // itself keeps it.
  EXPECT_FALSE(HasWorkFileName());
  EXPECT_EQ(FileText(Path("demo.WRK")), "the old song");
  EXPECT_TRUE(g_song.changed);
}

TEST_F(FileCommandsTest, SaveAsOntoAnExistingFileReplacesItByDefault) {
  BuildSong();
  dir_.Write("demo.WRK", "the old song");
  Text("demo");
  // The second Enter takes the default of the replace question, which is yes.
  Keys({kKeyEnter, kKeyEnter});
  EXPECT_TRUE(SaveAsCommand());
  EXPECT_EQ(std::string(WorkFileName()), Path("demo.WRK"));
  EXPECT_NE(FileText(Path("demo.WRK")), "the old song");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"demo.WRK"});
}

TEST_F(FileCommandsTest, CancellingTheFileNameDialogChangesNothing) {
  BuildSong();
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  Keys({kCtrlU});
  Text("other");
  Keys({kKeyEscape});
  EXPECT_FALSE(SaveAsCommand());
  // Escape comes before any decision about a file, so the name, the changed flag and the directory
  // all stay as they were.
  EXPECT_EQ(std::string(WorkFileName()), Path("mine.WRK"));
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(DirectoryNames(dir_.path()).empty());
}

TEST_F(FileCommandsTest, AFailedWriteKeepsThePreviousFileAndDropsTheName) {
  BuildSong();
  const std::string path = dir_.Write("song.WRK", "the old song");
  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  // The save runs with writing made to fail. The error expected below is EFBIG, which the system
  // gives for a write beyond a file size limit.
  const bool saved_ok = testing::WithFullDisk(SaveCommand);
  EXPECT_FALSE(saved_ok);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot save:");
  EXPECT_EQ(errors_.errors()[0].line2, SystemErrorText(EFBIG));
  // A write that fails part way drops the name, whereas a file that cannot be opened keeps it, as
  // the next two tests show.
  EXPECT_FALSE(HasWorkFileName());
  EXPECT_TRUE(g_song.changed);
  // The old contents survive and the listing holds nothing else, so a failed save neither damages
  // the file nor leaves a partial one.
  EXPECT_EQ(FileText(path), "the old song");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"song.WRK"});
}

TEST_F(FileCommandsTest, AFileThatCannotBeMadeIsReportedWithItsPath) {
  BuildSong();
  // The folder "missing" is never made, so the file in it cannot be created.
  const std::string path = Path("missing/song.WRK");
  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  EXPECT_FALSE(SaveCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  // The reason would make the line longer than the box: the path alone.
  EXPECT_EQ(errors_.errors()[0].line2, path);
  EXPECT_EQ(std::string(WorkFileName()), path);
  EXPECT_TRUE(g_song.changed);
}

// A file without a write bit is the user's word that it stays, for root too
// (CI runs as root): Save refuses it as a file that cannot be opened.
TEST_F(FileCommandsTest, AReadOnlyFileIsNotReplacedAndIsReportedWithThePathAndTheReason) {
  BuildSong();
  const std::string path = dir_.WriteReadOnly("KEEP.WRK", "the old song");
  ASSERT_TRUE(SetWorkFileName(path.c_str()));
  EXPECT_FALSE(SaveCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  // " (Permission denied)" is 20 characters long: a blank, two brackets and 17 for the text. Path
  // and reason must fit in one error line, or the reason would be left out as in the test before.
  ASSERT_LE(path.size() + 20, kErrorLineChars) << "the scratch folder's path leaves no room for the reason";
  EXPECT_EQ(errors_.errors()[0].line2, path + " (Permission denied)");
  EXPECT_EQ(std::string(WorkFileName()), path);
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(FileText(path), "the old song");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"KEEP.WRK"});
}

TEST_F(FileCommandsTest, YesAtTheSaveChangesPromptSavesOnceInstalled) {
  BuildSong();
  ASSERT_TRUE(SetWorkFileName(Path("song.WRK").c_str()));
  // Comes before the prompt, because 'y' has to end in a real save: the last check looks for
  // song.WRK on disk.
  InstallFileCommands();
  Keys({'y'});
  EXPECT_TRUE(SaveChangesPrompt());
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(PathExists(Path("song.WRK")));
}

std::string g_exported;
// Keeps the path and reports success without writing anything, so the command goes on as after a
// real export.
bool FakeExport(const std::string& path) {
  g_exported = path;
  return true;
}

TEST_F(FileCommandsTest, TheMidiKindExportsThroughTheMidiFileCode) {
  // Only the export hook, the second of the three, is filled in; this test reaches neither of the
  // others.
  const MidiFileHooks hooks = {nullptr, FakeExport, nullptr};
  SetMidiFileHooks(&hooks);
  BuildSong();
  g_exported.clear();
  Text("tune");
  // Tab moves from Name to Kind, End picks the last kind, MIDI, and Enter accepts.
  Keys({kKeyTab, kKeyEnd, kKeyEnter});
  EXPECT_TRUE(SaveAsCommand());
  EXPECT_EQ(g_exported, Path("tune.MID"));
  // An export counts as a save: the name becomes the .MID path and the changed flag is cleared.
  EXPECT_EQ(std::string(WorkFileName()), Path("tune.MID"));
  EXPECT_FALSE(g_song.changed);
}

// The "File Name" dialog --------------------------------------------------

struct DialogCase {
  const char* what;
  // These follow typed_name in the script. A case that is refused and not corrected ends in
  // Escape, because the dialog stays open after an error.
  std::vector<int> keys;  // after the Name field was cleared
  const char* typed_name;
  bool accepted;
  const char* path;  // below the scratch directory
  // 0 is a work file and 1 a MIDI file. Like the path, it is compared only when the dialog was
  // accepted.
  int kind;
  std::vector<std::string> errors;
};

TEST_F(FileCommandsTest, TheFileNameDialogBuildsThePathOrAsksAgain) {
  const int kTab = kKeyTab;
  // One Tab reaches Kind and a second one Path. A path of "sub" with the name "demo" gives
  // sub/demo.WRK below the current directory; "C:sub" gives the same, as C is the one drive there
  // is. In the last case "no good" is refused, then Ctrl+U, "ok" and Enter give ok.WRK in the same
  // dialog.
  const DialogCase cases[] = {
      {"a plain name", {kKeyEnter}, "demo", true, "demo.WRK", 0, {}},
      {"leading blanks go", {kKeyEnter}, "   demo", true, "demo.WRK", 0, {}},
      {"the kind's extension is not doubled", {kKeyEnter}, "demo.wrk", true, "demo.WRK", 0, {}},
      {"MIDI kind", {kTab, kKeyEnd, kKeyEnter}, "demo", true, "demo.MID", 1, {}},
      {"a space asks again", {kKeyEnter, kKeyEscape}, "my song", false, "", 0, {kSpaces}},
      {"an empty name asks again", {kKeyEnter, kKeyEscape}, "", false, "", 0, {kSpaces}},
      {"a space in the path", {kTab, kTab, kKeyEnd, ' ', 'x', kKeyEnter, kKeyEscape}, "demo", false, "", 0, {kSpaces}},
      {"the path's last part is a directory", {kTab, kTab, kCtrlU, 's', 'u', 'b', kKeyEnter}, "demo", true,
       "sub/demo.WRK", 0, {}},
      {"drive C", {kTab, kTab, kCtrlU, 'C', ':', 's', 'u', 'b', kKeyEnter}, "demo", true, "sub/demo.WRK", 0, {}},
      {"another drive", {kTab, kTab, kCtrlU, 'D', ':', kKeyEnter, kKeyEscape}, "demo", false, "", 0,
       {"Not a valid drive"}},
      {"a separator in the name", {kKeyEnter, kKeyEscape}, "a/b", false, "", 0, {"Not a valid file name"}},
      {"asked again, then right", {kKeyEnter, kCtrlU, 'o', 'k', kKeyEnter}, "no good", true, "ok.WRK", 0, {kSpaces}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Errors gather across dialogs, so they are emptied for the comparison at the end of each
    // case.
    errors_.clear();
    Keys({kCtrlU});
    Text(c.typed_name);
    // Keys takes an initializer list, which a vector does not convert to, so the keys go in one at
    // a time.
    for (int key : c.keys) Keys({key});
    std::string path;
    // -1 is no kind at all, so a dialog that forgot to set it could not pass for kind 0.
    int kind = -1;
    EXPECT_EQ(RunFileNameDialog(true, &path, &kind), c.accepted);
    // Checked per case, since a key left over here would be read by the next case's dialog.
    EXPECT_EQ(VirtualScriptLeft(), 0);
    if (c.accepted) {
      EXPECT_EQ(path, Path(c.path));
      EXPECT_EQ(kind, c.kind);
    }
    EXPECT_EQ(errors_.messages(), c.errors);
  }
}

TEST_F(FileCommandsTest, TheFileNameDialogStartsFromTheCurrentName) {
  const std::string sub = dir_.MakeDir("songs");
  // The name is split over the three fields: songs for Path, Tune for Name, MIDI for Kind. Enter
  // alone joins them again, and the extension comes from the kind, so .mid turns into .MID.
  ASSERT_TRUE(SetWorkFileName((sub + "/Tune.mid").c_str()));
  Keys({kKeyEnter});
  std::string path;
  int kind = -1;
  ASSERT_TRUE(RunFileNameDialog(true, &path, &kind));
  EXPECT_EQ(path, sub + "/Tune.MID");
  EXPECT_EQ(kind, 1);
  // The blank after Tune shows that the extension is not part of the Name field.
  EXPECT_TRUE(ScreenShowed("Name:│Tune "));
  EXPECT_TRUE(ScreenShowed("Path:│" + sub + " "));
}

TEST_F(FileCommandsTest, WithoutANameTheDialogStartsInTheCurrentDirectory) {
  Text("x");
  Keys({kKeyEnter});
  std::string path;
  // False leaves out the Kind line, so there is no kind to return and null is passed for it.
  ASSERT_TRUE(RunFileNameDialog(false, &path, nullptr));
  EXPECT_EQ(path, Path("x.WRK"));
  EXPECT_TRUE(ScreenShowed("Path:│" + dir_.path() + " "));
  EXPECT_FALSE(ScreenShowed("Kind:"));
}

// Load -------------------------------------------------------------------

TEST_F(FileCommandsTest, ACommandLineNameWithoutExtensionGetsWrkAndIsFoundInAnyCase) {
  BuildSong();
  WriteSong(Path("Song.WRK"));
  ASSERT_TRUE(ResetSong(false));
  // The first two get .WRK added and the third has an extension in another case. All must end up
  // with the name as the disk spells it, Song.WRK.
  for (const char* name : {"Song", "song", "SONG.wrk"}) {
    SCOPED_TRACE(name);
    // Song and name are cleared before each spelling, so the checks cannot pass on what the
    // previous round loaded.
    ASSERT_TRUE(ResetSong(false));
    ClearWorkFileName();
    EXPECT_TRUE(LoadCommandLineFile(name));
    EXPECT_EQ(std::string(WorkFileName()), Path("Song.WRK"));
    EXPECT_EQ(NameOf(0), "Piano");
    EXPECT_EQ(g_song.tracks[0].events.count, 4);
    EXPECT_FALSE(g_song.changed);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileCommandsTest, TheCurrentFileLoadsAgainAfterTheSaveChangesPrompt) {
  BuildSong();
  WriteSong(Path("song.WRK"));
  ASSERT_TRUE(SetWorkFileName(Path("song.WRK").c_str()));
  // The song in memory now differs from the file. 'n' gives that change up, and "Piano" coming
  // back shows that the file really was read again.
  ASSERT_TRUE(SetTrackName(g_song.tracks[0].name, "Changed"));
  g_song.changed = true;
  Keys({'n'});
  EXPECT_TRUE(LoadCommand(WorkFileName()));
  EXPECT_EQ(NameOf(0), "Piano");
  EXPECT_EQ(std::string(WorkFileName()), Path("song.WRK"));
  EXPECT_FALSE(g_song.changed);
}

TEST_F(FileCommandsTest, AMissingFileIsReportedAndTheSongStays) {
  BuildSong();
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  // Without the changed flag Load asks nothing first, so the test needs no scripted key.
  g_song.changed = false;
  EXPECT_FALSE(LoadCommand("nothing.wrk"));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot open file");
  EXPECT_EQ(errors_.errors()[0].line2, Path("nothing.wrk"));
  EXPECT_EQ(NameOf(0), "Piano");
  // The song stays but its name goes, so a later Save would ask for one instead of writing to
  // mine.WRK.
  EXPECT_FALSE(HasWorkFileName());
}

TEST_F(FileCommandsTest, AnUnknownExtensionLoadsNothingAndClearsTheName) {
  BuildSong();
  dir_.Write("notes.txt", "hello");
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  g_song.changed = false;
  EXPECT_FALSE(LoadCommand("notes.txt"));
  // As with a missing file, the name is dropped although the song in memory is kept.
  EXPECT_FALSE(HasWorkFileName());
  EXPECT_EQ(NameOf(0), "Piano");
  EXPECT_EQ(g_song.tracks[3].events.count, 2);
  EXPECT_EQ(errors_.messages().size(), 1u);
}

TEST_F(FileCommandsTest, AFileCutInsideAStreamLeavesAnEmptySongWithoutAName) {
  BuildSong();
  // The file is built in memory so that it can be cut at an exact byte before it is written.
  std::vector<uint8_t> bytes;
  EncodeWorkFile(bytes);
  const size_t body = FirstStreamBody(bytes);
  ASSERT_GT(body, 0u);
  // Two events of the first stream are there, the rest is not.
  bytes.resize(body + 4 + 2 * sizeof(Event));
  dir_.Write("cut.WRK", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  g_song.changed = false;
  EXPECT_FALSE(LoadCommand(Path("cut.WRK").c_str()));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot load");
  EXPECT_EQ(errors_.errors()[0].line2, "Unexpected end-of-file");
  // The old song is not kept here: by the time the end of the file is noticed the load has begun
  // to replace it, and half a song is cleared away.
  EXPECT_TRUE(SongIsEmpty());
  EXPECT_FALSE(HasWorkFileName());
  // The failing path has to take down the please-wait message as well.
  EXPECT_EQ(PleaseWaitDepth(), 0);
}

TEST_F(FileCommandsTest, LoadAsksTheFileDirectoryForWorkAndMidiFiles) {
  BuildSong();
  WriteSong(Path("other.WRK"));
  ASSERT_TRUE(ResetSong(false));
  g_choice = "other.WRK";
  EXPECT_TRUE(LoadCommand());
  EXPECT_EQ(g_patterns, (std::vector<std::string>{"*.WRK", "*.MID"}));
  // The chooser gave a bare name; the stored name is the full path.
  EXPECT_EQ(std::string(WorkFileName()), Path("other.WRK"));
  EXPECT_EQ(NameOf(3), "Bass");
}

TEST_F(FileCommandsTest, LeavingTheFileDirectoryLoadsNothing) {
  BuildSong();
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  g_song.changed = false;
  g_choose = false;
  EXPECT_FALSE(LoadCommand());
  // Leaving the chooser keeps even the name, because no load was begun.
  EXPECT_EQ(std::string(WorkFileName()), Path("mine.WRK"));
  EXPECT_EQ(NameOf(0), "Piano");
}

TEST_F(FileCommandsTest, CancelAtTheSaveChangesPromptLoadsNothing) {
  BuildSong();
  WriteSong(Path("other.WRK"));
  g_choice = "other.WRK";
  // Escape cancels at the prompt, which comes before the file directory.
  Keys({kKeyEscape});
  EXPECT_FALSE(LoadCommand());
  EXPECT_TRUE(g_patterns.empty()) << "the file directory was not opened";
  EXPECT_TRUE(g_song.changed);
}

TEST_F(FileCommandsTest, AFileWithAnotherHeaderThatIsNoOlderFileLoadsNothing) {
  BuildSong();
  // The bytes fit neither the current header nor an older release, so the file is refused before
  // the song is touched.
  dir_.Write("junk.WRK", std::string(100, 'x'));
  g_song.changed = false;
  EXPECT_FALSE(LoadCommand("junk.WRK"));
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Not a Melodeck work file"});
  EXPECT_EQ(errors_.errors()[0].line2, "Nothing loaded");
  EXPECT_EQ(NameOf(0), "Piano");
  EXPECT_FALSE(HasWorkFileName());
  EXPECT_EQ(PleaseWaitDepth(), 0);
}

TEST_F(FileCommandsTest, AnOlderFileIsTranslatedWithTheCommentsBesideIt) {
  // Release 1.0: the fixed block with track 1 named, no events.
  std::string old(kRelease1HeaderBytes, '\0');
  old[0] = 0x10;
  old[18] = 120;
  old[19] = 4;
  old[20] = 4;
  // Track 1's name lies at byte 96 (86 + 10) of the fixed block; NameOf(0) reads it back below.
  old.replace(86 + 10, 5, "Flute");
  dir_.Write("old.wrk", old);
  // The comments lie in a file of the same base name with the extension NOT, found although its
  // case differs from old.wrk.
  dir_.Write("OLD.NOT", "first line\n");
  BuildSong();
  g_song.changed = false;
  EXPECT_TRUE(LoadCommand("old.wrk"));
  EXPECT_EQ(std::string(WorkFileName()), Path("old.wrk"));
  EXPECT_EQ(NameOf(0), "Flute");
  // "Bass" belonged to the song before, so the translated file replaces the song and does not add
  // to it.
  EXPECT_EQ(NameOf(3), "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CommentsBytes())), "first line\n");
  EXPECT_STREQ(MessageText(), "Release 1.1 file loaded OK.");
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(PleaseWaitDepth(), 0);
}

// Merge and Extract ------------------------------------------------------

TEST_F(FileCommandsTest, MergeFillsOnlyTheClipboardStreamsOfTheFilesTracks) {
  // The file: events on tracks 4 and 8.
  PutEvents(g_song.tracks[3].events, 3, 40);
  PutEvents(g_song.tracks[7].events, 5, 70);
  ASSERT_TRUE(SetTrackName(g_song.tracks[7].name, "Lead"));
  WriteSong(Path("parts.WRK"));
  // The song: something else, with a name and unchanged.
  ASSERT_TRUE(ResetSong(false));
  BuildSong();
  // Old clipboard material in a stream the file has no events for; the merge has to empty it.
  PutEvents(g_song.clipboard[0], 1, 10);
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  g_song.changed = false;
  g_choice = "parts.WRK";
  EXPECT_TRUE(MergeCommand());
  EXPECT_EQ(g_patterns, std::vector<std::string>{"*.WRK"});
  for (int t = 0; t < kTrackCount; ++t) {
    // Tracks 4 and 8 are indexes 3 and 7, with the 3 and 5 events put there above. The other
    // streams must be empty, clipboard[0] included.
    const int expected = t == 3 ? 3 : t == 7 ? 5 : 0;
    EXPECT_EQ(g_song.clipboard[t].count, expected) << "clipboard stream " << t;
  }
  // The fifth event has key 70 + 4 = 74.
  EXPECT_EQ(StreamEvents(g_song.clipboard[7])[4].data1, 74);
  EXPECT_EQ(NameOf(0), "Piano");
  EXPECT_EQ(NameOf(7), "");
  // Still the 2 events of BuildSong, not the file's 3: a merge touches no track.
  EXPECT_EQ(g_song.tracks[3].events.count, 2);
  EXPECT_EQ(std::string(WorkFileName()), Path("mine.WRK"));
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileCommandsTest, AfterACutAMergeLeavesNothingToUndoRatherThanTheFilesMaterial) {
  PutEvents(g_song.tracks[0].events, 3, 40);
  WriteSong(Path("parts.WRK"));
  ASSERT_TRUE(ResetSong(false));
  BuildSong();
  const uint16_t before = g_song.tracks[0].events.count;
  g_song.current_track = 0;
  // The range runs far beyond the last note, so all four events of track 1 are cut.
  CutRange(0, 0xFFFFFF, CutHole::kLeave, EdgeKind::kJagged, nullptr);
  ASSERT_TRUE(CanUndo());
  g_choice = "parts.WRK";
  // The song is still marked as changed and no key is scripted, so a merge asks no save question.
  EXPECT_TRUE(MergeCommand());
  UndoCommand();
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Nothing to Undo!"});
  // An undo that took its material from the clipboard would now put the file's three notes into
  // the track; it must stay empty.
  EXPECT_EQ(g_song.tracks[0].events.count, 0) << "of " << before << " cut";
}

TEST_F(FileCommandsTest, MergeOfAnotherFileLeavesTheClipboard) {
  dir_.Write("junk.WRK", std::string(100, 'x'));
  PutEvents(g_song.clipboard[5], 2, 10);
  g_choice = "junk.WRK";
  EXPECT_FALSE(MergeCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not a Melodeck 2.0+ file...");
  EXPECT_EQ(errors_.errors()[0].line2, "");
  // The file is refused by its header, so the clipboard has not been touched yet.
  EXPECT_EQ(g_song.clipboard[5].count, 2);
}

TEST_F(FileCommandsTest, MergeOfACutFileEmptiesTheClipboard) {
  PutEvents(g_song.tracks[2].events, 6, 50);
  std::vector<uint8_t> bytes;
  EncodeWorkFile(bytes);
  // Keeps 3 of the 6 events, so the record promises more than the file holds.
  bytes.resize(FirstStreamBody(bytes) + 4 + 3 * sizeof(Event));
  dir_.Write("cut.WRK", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(ResetSong(false));
  BuildSong();
  PutEvents(g_song.clipboard[9], 2, 10);
  g_choice = "cut.WRK";
  EXPECT_FALSE(MergeCommand());
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Cannot load"});
  // Stream 9 goes too, although the file had nothing for it. The song itself stays, unlike after a
  // cut file at Load.
  for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(g_song.clipboard[t].count, 0) << t;
  EXPECT_EQ(NameOf(0), "Piano");
}

TEST_F(FileCommandsTest, ExtractWritesTheClipboardAsTracksAndLeavesNameAndFlag) {
  BuildSong();
  ASSERT_TRUE(SetTrackName(g_song.tracks[5].name, "Strings"));
  g_song.tracks[5].patch = 48;
  PutEvents(g_song.clipboard[5], 3, 80);
  PutEvents(g_song.clipboard[3], 1, 20);
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  // Extract's dialog also starts from the current name, so "mine" is cleared first.
  Keys({kCtrlU});
  Text("part");
  Keys({kKeyEnter});
  EXPECT_TRUE(ExtractCommand());
  EXPECT_FALSE(ScreenShowed("Kind:"));
  EXPECT_EQ(std::string(WorkFileName()), Path("mine.WRK"));
  EXPECT_TRUE(g_song.changed);
  ASSERT_TRUE(PathExists(Path("part.WRK")));
  // The file holds the clipboard streams under the tracks' own parameters.
  ASSERT_EQ(ReadWorkFile(Path("part.WRK")).status, WorkFileStatus::kOk);
  for (int t = 0; t < kTrackCount; ++t) {
    const int expected = t == 5 ? 3 : t == 3 ? 1 : 0;
    EXPECT_EQ(g_song.tracks[t].events.count, expected) << "track " << t;
  }
  // The third event has key 80 + 2 = 82, so these are the clipboard's notes.
  EXPECT_EQ(StreamEvents(g_song.tracks[5].events)[2].data1, 82);
  EXPECT_EQ(NameOf(5), "Strings");
  EXPECT_EQ(g_song.tracks[5].patch, 48);
  EXPECT_EQ(NameOf(3), "Bass");
  // Track 1 has a name in the song but no clipboard events, and the file carries no name for it.
  EXPECT_EQ(NameOf(0), "");
}

TEST_F(FileCommandsTest, ExtractOntoAnExistingFileAnsweredNoWritesNothing) {
  BuildSong();
  PutEvents(g_song.clipboard[0], 1, 20);
  dir_.Write("part.WRK", "kept");
  ASSERT_TRUE(SetWorkFileName(Path("mine.WRK").c_str()));
  Keys({kCtrlU});
  Text("part");
  Keys({kKeyEnter, 'N'});
  EXPECT_FALSE(ExtractCommand());
  EXPECT_EQ(FileText(Path("part.WRK")), "kept");
  EXPECT_EQ(std::string(WorkFileName()), Path("mine.WRK"));
}

// Drive, Rename, Erase ---------------------------------------------------

TEST_F(FileCommandsTest, DriveCIsTheOnlyDrive) {
  Keys({kKeyEnter});
  EXPECT_TRUE(DriveCommand());
  EXPECT_TRUE(ScreenShowed("Enter new drive letter...│C│"));
  Keys({kKeyBackspace, 'c', kKeyEnter});
  EXPECT_TRUE(DriveCommand());
  EXPECT_TRUE(errors_.empty());
  // Both D and A are refused and the prompt stays open each time, so Escape is needed to end it.
  Keys({kKeyBackspace, 'd', kKeyEnter, kKeyBackspace, 'a', kKeyEnter, kKeyEscape});
  EXPECT_FALSE(DriveCommand());
  ASSERT_EQ(errors_.errors().size(), 2u);
  EXPECT_EQ(errors_.errors()[0].line1, "Not a valid drive");
  EXPECT_EQ(errors_.errors()[0].line2, "Try again");
  EXPECT_EQ(CurrentDirectory(), dir_.path());
}

TEST_F(FileCommandsTest, RenameKeepsTheExtensionAndRefusesSpaces) {
  dir_.Write("tune.wrk", "music");
  g_choice = "tune.wrk";
  // Enter on the offered name renames the file to itself, which counts as success.
  Keys({kKeyEnter});
  EXPECT_TRUE(RenameCommand());
  EXPECT_EQ(g_patterns, std::vector<std::string>{"*.*"});
  EXPECT_TRUE(ScreenShowed("Enter new name:│tune "));
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"tune.wrk"});

  Keys({kCtrlU});
  Text("new tune");
  // The first Enter gets the error about spaces. The prompt then still holds "new tune", which
  // Ctrl+U clears for the second try.
  Keys({kKeyEnter, kCtrlU});
  Text("better");
  Keys({kKeyEnter});
  EXPECT_TRUE(RenameCommand());
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{kSpaces});
  EXPECT_EQ(errors_.errors()[0].line2, "Try again.");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"better.wrk"});
  EXPECT_EQ(FileText(Path("better.wrk")), "music");
}

TEST_F(FileCommandsTest, RenameNeverReplacesAnotherFile) {
  dir_.Write("a.WRK", "first");
  dir_.Write("b.WRK", "second");
  g_choice = "a.WRK";
  // Only the base name is typed; with the kept extension it becomes b.WRK, which exists.
  Keys({kCtrlU, 'b', kKeyEnter});
  EXPECT_FALSE(RenameCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot rename.");
  EXPECT_EQ(errors_.errors()[0].line2, SystemErrorText(EEXIST));
  // A plain POSIX rename would silently replace the target, so both contents are checked.
  EXPECT_EQ(FileText(Path("a.WRK")), "first");
  EXPECT_EQ(FileText(Path("b.WRK")), "second");
}

TEST_F(FileCommandsTest, RenameRefusesAFileThatIsGone) {
  g_choice = "gone.WRK";
  // All three keys get used, so the missing file is noticed only when the rename is tried, after
  // the prompt.
  Keys({kCtrlU, 'x', kKeyEnter});
  EXPECT_FALSE(RenameCommand());
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot rename.");
  EXPECT_EQ(errors_.errors()[0].line2, SystemErrorText(ENOENT));
}

TEST_F(FileCommandsTest, EraseAsksWithNoAsTheDefault) {
  dir_.Write("old.WRK", "x");
  g_choice = "old.WRK";
  // Enter takes the default, No, and returns false without an error. The second run needs an
  // explicit 'y'.
  Keys({kKeyEnter});
  EXPECT_FALSE(EraseCommand());
  EXPECT_TRUE(ScreenShowed("Sure you want to delete " + Path("old.WRK") + "?"));
  EXPECT_TRUE(PathExists(Path("old.WRK")));
  Keys({'y'});
  EXPECT_TRUE(EraseCommand());
  EXPECT_FALSE(PathExists(Path("old.WRK")));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileCommandsTest, EraseReportsWhatCannotBeDeleted) {
  struct Case {
    const char* choice;
    int error;
  } cases[] = {{"gone.WRK", ENOENT}, {"folder", EISDIR}};
  dir_.MakeDir("folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    errors_.clear();
    g_choice = c.choice;
    // The question is asked for both, even though one file is gone and the other is a folder; the
    // error follows the 'y'.
    Keys({'y'});
    EXPECT_FALSE(EraseCommand());
    ASSERT_EQ(errors_.errors().size(), 1u);
    EXPECT_EQ(errors_.errors()[0].line1, "Cannot delete file");
    EXPECT_EQ(errors_.errors()[0].line2, SystemErrorText(c.error));
  }
  EXPECT_TRUE(IsDirectory(Path("folder")));
}

TEST_F(FileCommandsTest, ANameWithAPercentSignIsShownAsItIs) {
  // If the question's text were used as a printf format, %s would be replaced and the name would
  // not appear as written.
  dir_.Write("100%s.WRK", "x");
  g_choice = "100%s.WRK";
  Keys({kKeyEscape});
  EXPECT_FALSE(EraseCommand());
  EXPECT_TRUE(ScreenShowed("delete " + Path("100%s.WRK") + "?"));
}

// The work directory at start-up -----------------------------------------

TEST_F(FileCommandsTest, StartUpChangesToTheWorkDirectory) {
  const std::string songs = dir_.MakeDir("songs");
  // An empty setting stays where it is, a trailing slash is dropped except for "/" itself, and
  // "C:" in either case is taken off. "c:songs" is then a relative path below the current
  // directory.
  struct Case {
    std::string directory;
    bool ok;
    std::string where;  // the current directory afterwards
    std::string error;
  } cases[] = {
      {"", true, dir_.path(), ""},
      {songs, true, songs, ""},
      {songs + "/", true, songs, ""},
      {"C:" + songs, true, songs, ""},
      {"c:songs", true, songs, ""},
      {"D:\\MUSIC", false, dir_.path(), "Invalid drive"},
      {songs + "/none", false, dir_.path(), "Invalid directory"},
      {"/", true, "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    // Each case starts in the scratch directory again, since the one before may have moved away
    // and "c:songs" depends on where it starts.
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
    errors_.clear();
    EXPECT_EQ(ChangeToWorkDirectory(c.directory.c_str()), c.ok);
    EXPECT_EQ(CurrentDirectory(), c.where);
    if (c.error.empty()) {
      EXPECT_TRUE(errors_.empty());
    } else {
      EXPECT_EQ(errors_.messages(), std::vector<std::string>{c.error});
    }
  }
}

}  // namespace
}  // namespace melo
