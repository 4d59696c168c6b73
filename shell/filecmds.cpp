#include "shell/filecmds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "edit/undo.h"
#include "files/release1.h"
#include "files/workfile.h"
#include "files/workname.h"
#include "midi/record.h"
#include "midi/sysxsend.h"
#include "platform/files.h"
#include "shell/autosave.h"
#include "shell/criterr.h"
#include "shell/exitsteps.h"
#include "shell/filedir.h"
#include "shell/procmd.h"
#include "shell/startup.h"
#include "song/bytes.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/sysxslots.h"
#include "song/tracks.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {
namespace {

constexpr int kNameChars = 40;  // base names in the dialogs
constexpr int kPathChars = 64;  // the directory in the "File Name" dialog
constexpr int kMidiKind = 1;

const char kSpacesLine1[] = "You can't put spaces in DOS filenames.";
const char kTryAgain[] = "Try again.";

FileChooser g_chooser = nullptr;
const MidiFileHooks* g_midi = nullptr;
int g_running = 0;

// Marks a file command as running for as long as it lasts.
struct Running {
  Running() { ++g_running; }
  ~Running() { --g_running; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// ------------------------------------------------------------------ names

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension's dot in the base name, npos when there is none.
size_t ExtensionDot(const std::string& base) { return base.find_last_of('.'); }

std::string StemOf(const std::string& base) { return base.substr(0, ExtensionDot(base)); }

// The first letter of the extension in capitals, 0 when there is none.
char KindLetter(const std::string& path) {
  const std::string base = BaseOf(path);
  const size_t dot = ExtensionDot(base);
  if (dot == std::string::npos || dot + 1 >= base.size()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(base[dot + 1])));
}

// Against the current directory, without "." and ".." steps.
std::string Absolute(const std::string& path) {
  std::filesystem::path p(NormalizeSeparators(path));
  if (p.is_relative()) p = std::filesystem::path(CurrentDirectory()) / p;
  return p.lexically_normal().string();
}

// The named file, found without regard to case when the exact name does
// not exist.
std::string Resolve(const std::string& path) {
  const std::string full = Absolute(path);
  if (PathExists(full)) return full;
  const std::string found = FindInDirectory(DirectoryOf(full), BaseOf(full));
  return found.empty() ? full : found;
}

bool Choose(std::string* path, const char* pattern1, const char* pattern2 = nullptr) {
  const bool chosen = g_chooser ? g_chooser(path, pattern1, pattern2, nullptr)
                                : ChooseFile(path, pattern1, pattern2, nullptr);
  if (chosen) *path = Absolute(*path);
  return chosen;
}

void DropLeadingBlanks(char* text) {
  size_t n = 0;
  while (text[n] == ' ') ++n;
  if (n > 0) std::memmove(text, text + n, std::strlen(text + n) + 1);
}

bool HasSeparator(const char* text) { return std::strpbrk(text, "/\\") != nullptr; }

// A drive letter in front of a path: C is the only drive. False (reported)
// for another one; *rest is what follows the drive.
bool TakeDrive(const std::string& text, std::string* rest) {
  *rest = text;
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return true;
  if (std::toupper(static_cast<unsigned char>(text[0])) != 'C') {
    ReportError("Not a valid drive", "Try again");
    return false;
  }
  *rest = text.substr(2);
  return true;
}

// ------------------------------------------------------------------ errors

void ReportCriticalError(const char* line2) {
  ReportError(CriticalErrorMessage(CriticalErrorCode()), line2);
  ClearCriticalError();
}

void ReportLoadAbort(const WorkFileResult& result) {
  switch (result.status) {
    case WorkFileStatus::kNoMemory:
      ReportError("Not enough memory", "");
      break;
    case WorkFileStatus::kSystemError:
      ReportError("Cannot load", SystemErrorText(result.system_error).c_str());
      break;
    default:
      ReportError("Cannot load", "Unexpected end-of-file");
      break;
  }
}

// A failed write: the previous file is as it was. Only a failure while the
// bytes were written (not while the file was made) costs the file name.
void ReportWriteFailure(const WorkFileResult& result, const std::string& path, bool clear_name) {
  const int error = result.system_error;
  if (result.status == WorkFileStatus::kNoMemory) {
    ReportError("Not enough memory", "");
  } else if (NoteCriticalErrno(error)) {
    ReportCriticalError("Cannot save file");
  } else if (IsOpenError(error)) {
    ReportError("Cannot open file", PathWithReason(path, error, kErrorLineChars).c_str());
  } else {
    ReportError("Cannot save:", SystemErrorText(error).c_str());
    if (clear_name) {
      ClearWorkFileName();
      RequestRedraw(kRedrawFileName);
    }
  }
}

enum class ReadOutcome { kRead, kNotOpened, kFailed };

// The whole file for Load and Merge. A file that cannot be opened is
// reported here; a failure after that is left in *failure.
ReadOutcome ReadForLoading(const std::string& path, std::vector<uint8_t>& bytes, WorkFileResult* failure) {
  int error = 0;
  try {
    if (ReadWholeFile(path, bytes, kMaxWorkFileBytes, &error)) return ReadOutcome::kRead;
  } catch (const std::bad_alloc&) {
    *failure = {WorkFileStatus::kNoMemory, 0};
    return ReadOutcome::kFailed;
  }
  if (NoteCriticalErrno(error)) {
    ReportCriticalError("Cannot open file");
    return ReadOutcome::kNotOpened;
  }
  if (IsOpenError(error)) {
    ReportError("Cannot open file", path.c_str());
    return ReadOutcome::kNotOpened;
  }
  *failure = {WorkFileStatus::kSystemError, error};
  return ReadOutcome::kFailed;
}

// ------------------------------------------------------------------ loading

void ShowOnMessageLine(const char* text, void*) { Message("%s", text); }

// The comments of an older file come from the text file beside it.
void LoadRelease1Comments(const std::string& path) {
  const std::string stem = StemOf(BaseOf(path));
  if (!FindInDirectory(DirectoryOf(path), stem + ".NOT").empty()) {
    std::string upper = stem;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Message("Loading comments from %s.NOT file. . . .", upper.c_str());
  }
  if (LoadNotFileComments(path).status == TextLoadStatus::kTruncated)
    ReportError("Notepad file was too big.", "It was truncated.");
}

// A file without the current header: the older fixed layout. The Please
// Wait box is up on entry and gone on return.
bool LoadRelease1(const std::string& path, const std::vector<uint8_t>& bytes) {
  Message("Not a Melodeck 2.0+ file...");
  const Release1Report report = {ShowOnMessageLine, nullptr};
  const Release1Status status = TranslateRelease1(bytes.data(), bytes.size(), report);
  if (status != Release1Status::kNotRelease1) ClearUndo();
  if (status == Release1Status::kLoaded) {
    LoadRelease1Comments(path);
    PleaseWait(false);
    Message("Release 1.1 file loaded OK.");
    return true;
  }
  ClearMessage();
  PleaseWait(false);
  switch (status) {
    case Release1Status::kNotRelease1:
      ReportError("Not a Melodeck work file", "Nothing loaded");
      break;
    case Release1Status::kNoMemory:
      ReportError("Not enough memory", "");
      break;
    default:
      ReportError("Cannot load", "Unexpected end-of-file");
      break;
  }
  return false;
}

// Any abort after the file was opened leaves a new work.
bool LoadWorkFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  WorkFileResult result;
  PleaseWait(true);
  const ReadOutcome read = ReadForLoading(path, bytes, &result);
  if (read == ReadOutcome::kNotOpened) {
    PleaseWait(false);
    return false;
  }
  if (read == ReadOutcome::kRead) {
    result = ReadWorkFileBytes(bytes.data(), bytes.size());
    if (result.status == WorkFileStatus::kNotWorkFile) return LoadRelease1(path, bytes);
    ClearUndo();
  }
  PleaseWait(false);
  if (result.status == WorkFileStatus::kOk) return true;
  ReportLoadAbort(result);
  NewWork();
  return false;
}

bool MidiImportAvailable() { return g_midi != nullptr && g_midi->import_file != nullptr; }
bool MidiExportAvailable() { return g_midi != nullptr && g_midi->export_file != nullptr; }

// Whatever was loaded, everything shown follows the song.
void ShowLoadedSong() {
  RecountSelectedTracks();
  ComputeSongEnd();
  RefreshCurrentView();
  RefreshCurrentViewPosition();
  RequestRedraw(kRedrawAll);
}

// ------------------------------------------------------------------ saving

bool WriteWork(const std::string& path) {
  PleaseWait(true);
  ComputeSongEnd();
  const WorkFileResult result = WriteWorkFile(path);
  PleaseWait(false);
  if (result.status != WorkFileStatus::kOk) {
    ReportWriteFailure(result, path, true);
    return false;
  }
  g_song.changed = false;
  RequestRedraw(kRedrawAll);
  return true;
}

bool ExportMidi(const std::string& path) {
  if (!MidiExportAvailable()) {
    NotYetImplemented();
    return false;
  }
  if (g_midi->may_export != nullptr && !g_midi->may_export(path)) return false;
  if (!g_midi->export_file(path)) {
    ClearWorkFileName();
    RequestRedraw(kRedrawFileName);
    return false;
  }
  g_song.changed = false;
  RequestRedraw(kRedrawAll);
  return true;
}

bool SaveByKind(const std::string& path) {
  switch (KindLetter(path)) {
    case 'M':
      return ExportMidi(path);
    case 'W':
      return WriteWork(path);
    default:
      Beep();
      return false;
  }
}

// True when the file does not exist yet or may be replaced.
bool MayReplace(const std::string& path) {
  if (!PathExists(path)) return true;
  Beep();
  return AskYesNo("File with that name already exists -- replace it?", 1) == 1;
}

// A work file of the song with the clipboard streams in place of the tracks'.
void AppendClipboardStream(std::vector<uint8_t>& out, int track) {
  const Stream& s = g_song.clipboard[track];
  const Event* events = StreamEvents(s);
  const uint16_t n = events != nullptr ? s.count : 0;
  std::vector<uint8_t> body;
  body.reserve(4 + size_t(n) * sizeof(Event));
  PutLe16(body, uint16_t(track));
  PutLe16(body, n);
  const auto* bytes = reinterpret_cast<const uint8_t*>(events);
  if (n > 0) body.insert(body.end(), bytes, bytes + size_t(n) * sizeof(Event));
  AppendRawRecord(out, kRecordStream, body.data(), uint32_t(body.size()));
}

void EncodeExtract(std::vector<uint8_t>& out) {
  AppendWorkHeader(out);
  AppendTimeBaseRecord(out);
  AppendVarsRecord(out);
  AppendCommentsRecord(out);
  for (int t = 0; t < kTrackCount; ++t) {
    if (g_song.clipboard[t].count == 0) continue;
    AppendTrackRecord(out, t);
    AppendClipboardStream(out, t);
  }
  AppendTempoMapRecord(out);
  AppendMeterMapRecord(out);
  for (int s = 0; s < kSysxSlotCount; ++s) {
    const SysxSlot& slot = g_sysx[s];
    if ((slot.data != kNullHandle && slot.size > 0) || slot.name != nullptr) AppendSysxRecord(out, s);
  }
  for (int r = 0; r < kRegionCount; ++r) AppendRegionRecord(out, r);
  for (int t = 0; t < kTrackCount; ++t)
    if (g_song.tracks[t].time_offset != 0) AppendTrackOffsetRecord(out, t);
  for (int t = 0; t < kTrackCount; ++t)
    if (g_song.tracks[t].loop_count > 1) AppendTrackRepsRecord(out, t);
  for (int t = 0; t < kTrackCount; ++t)
    if (g_song.tracks[t].patch >= 0) AppendTrackPatchRecord(out, t);
  AppendTimeFormatRecord(out);
  AppendEndRecord(out);
}

bool WriteExtract(const std::string& path) {
  PleaseWait(true);
  std::vector<uint8_t> bytes;
  WorkFileResult result;
  try {
    EncodeExtract(bytes);
    if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &result.system_error))
      result.status = WorkFileStatus::kSystemError;
  } catch (const std::bad_alloc&) {
    result.status = WorkFileStatus::kNoMemory;
  }
  PleaseWait(false);
  if (result.status == WorkFileStatus::kOk) return true;
  ReportWriteFailure(result, path, false);
  return false;
}

// ------------------------------------------------------------------ the "File Name" dialog

DialogItem g_kind_items[] = {
    {2, 3, "Name:", DI_TEXT, 0, kNameChars, nullptr},
    {5, 3, "Kind:\0Melodeck (.WRK)\0MIDI File (.MID)\0", DI_CHOICE, 0, 0, nullptr},
    {11, 3, "Path:", DI_TEXT, 0, kPathChars, nullptr},
};
DialogTable g_kind_dialog = {"File Name", 17, 76, 3, g_kind_items};

DialogItem g_plain_items[] = {
    {2, 3, "Name:", DI_TEXT, 0, kNameChars, nullptr},
    {5, 3, "Path:", DI_TEXT, 0, kPathChars, nullptr},
};
DialogTable g_plain_dialog = {"File Name", 11, 76, 2, g_plain_items};

// The directory as the Path field can hold it: as it is, else relative to
// the current directory, else empty (the current directory).
std::string FittingDirectory(const std::string& dir) {
  if (dir.size() <= size_t(kPathChars)) return dir;
  const std::string relative = std::filesystem::path(dir).lexically_relative(CurrentDirectory()).string();
  return relative.size() <= size_t(kPathChars) ? relative : std::string();
}

void CopyField(char* field, size_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

// A name typed with the extension the kind adds loses it.
std::string WithoutKnownExtension(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string::npos) return name;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == "WRK" || ext == "MID" ? name.substr(0, dot) : name;
}

}  // namespace

bool RunFileNameDialog(bool with_kind, std::string* path, int* kind) {
  char name[kNameChars + 1] = "";
  char dir[kPathChars + 1] = "";
  int16_t choice = 0;
  if (HasWorkFileName()) {
    const std::string current = WorkFileName();
    CopyField(name, sizeof name, StemOf(BaseOf(current)));
    CopyField(dir, sizeof dir, FittingDirectory(DirectoryOf(current)));
    if (KindLetter(current) == 'M') choice = kMidiKind;
  } else {
    CopyField(dir, sizeof dir, FittingDirectory(CurrentDirectory()));
  }
  for (;;) {
    const int result =
        with_kind ? RunDialog(&g_kind_dialog, name, &choice, dir) : RunDialog(&g_plain_dialog, name, dir);
    if (result != kDialogAccepted) return false;
    DropLeadingBlanks(name);
    DropLeadingBlanks(dir);
    const std::string stem = WithoutKnownExtension(name);
    if (stem.empty() || std::strchr(name, ' ') || std::strchr(dir, ' ')) {
      ReportError(kSpacesLine1, kTryAgain);
      continue;
    }
    if (HasSeparator(name)) {
      ReportError("Not a valid file name", kTryAgain);
      continue;
    }
    std::string directory;
    if (!TakeDrive(dir, &directory)) continue;
    const bool midi = with_kind && choice == kMidiKind;
    *path = Absolute(JoinPath(directory, stem + (midi ? ".MID" : ".WRK")));
    if (kind) *kind = midi ? kMidiKind : 0;
    return true;
  }
}

bool IsOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EEXIST:
    case EMFILE:
    case ENFILE:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

bool LoadCommand(const char* path) {
  Running running;
  // Taken before the prompt, whose Save may rename the work (the caller may
  // pass the current file name).
  std::string file = path != nullptr ? NormalizeSeparators(path) : std::string();
  if (!SaveChangesPrompt()) return false;
  if (!file.empty()) {
    if (ExtensionDot(BaseOf(file)) == std::string::npos) file += ".WRK";
    file = Resolve(file);
  } else if (!Choose(&file, "*.WRK", "*.MID")) {
    return false;
  }
  bool loaded = false;
  switch (KindLetter(file)) {
    case 'M':
      if (!MidiImportAvailable()) {
        NotYetImplemented();
        return false;
      }
      loaded = g_midi->import_file(file);
      break;
    case 'W':
      loaded = LoadWorkFile(file);
      break;
    default:
      ReportError("Not a work file or a MIDI file", "Nothing loaded");
      break;
  }
  if (loaded && SetWorkFileName(file.c_str())) {
    g_song.changed = false;
  } else {
    ClearWorkFileName();
  }
  RequestRedraw(kRedrawFileName);
  ShowLoadedSong();
  // The loaded time base, tempo and meter go to the interface, and the
  // slots marked Auto follow.
  ReinitialiseInterface();
  if (loaded && g_startup.interface_present) SendAutoSysxSlots();
  return loaded;
}

bool SaveCommand() {
  Running running;
  if (!HasWorkFileName()) return SaveAsCommand();
  return SaveByKind(WorkFileName());
}

bool SaveAsCommand() {
  Running running;
  std::string path;
  int kind = 0;
  if (!RunFileNameDialog(true, &path, &kind)) return false;
  if (kind == kMidiKind && !MidiExportAvailable()) {
    NotYetImplemented();
    return false;
  }
  if (!MayReplace(path)) {
    ClearWorkFileName();
    RequestRedraw(kRedrawFileName);
    return false;
  }
  if (!SetWorkFileName(path.c_str())) {
    ReportError("Cannot open file", path.c_str());
    return false;
  }
  RequestRedraw(kRedrawFileName);
  return SaveByKind(path);
}

bool MergeCommand() {
  Running running;
  const std::string kept = WorkFileName();
  std::string path;
  if (!Choose(&path, "*.WRK")) return false;
  std::vector<uint8_t> bytes;
  WorkFileResult result;
  bool merged = false;
  PleaseWait(true);
  const ReadOutcome read = ReadForLoading(path, bytes, &result);
  if (read == ReadOutcome::kRead) result = MergeWorkFileBytes(bytes.data(), bytes.size());
  PleaseWait(false);
  // The clipboard a cut would be undone from now holds the file's tracks.
  if (read == ReadOutcome::kRead && result.status != WorkFileStatus::kNotWorkFile) NoteClipboardReplaced();
  if (read == ReadOutcome::kNotOpened) {
    // reported
  } else if (result.status == WorkFileStatus::kNotWorkFile) {
    ReportError("Not a Melodeck 2.0+ file...", "");
  } else if (result.status == WorkFileStatus::kOk) {
    merged = true;
  } else {
    ReportLoadAbort(result);
    EmptyClipboard();
  }
  SetWorkFileName(kept.c_str());
  RequestRedraw(kRedrawAll);
  return merged;
}

bool ExtractCommand() {
  Running running;
  const std::string kept = WorkFileName();
  std::string path;
  bool written = false;
  if (RunFileNameDialog(false, &path, nullptr) && MayReplace(path)) written = WriteExtract(path);
  SetWorkFileName(kept.c_str());
  RequestRedraw(kRedrawFileName);
  return written;
}

bool DriveCommand() {
  Running running;
  // Linux has one root, and it is drive C.
  const char current = 'C';
  for (;;) {
    char letter[2] = {current, 0};
    if (!PromptText("Enter new drive letter...", letter, 1, 1)) return false;
    if (std::toupper(static_cast<unsigned char>(letter[0])) == current) return true;
    ReportError("Not a valid drive", "Try again");
  }
}

bool RenameCommand() {
  Running running;
  std::string path;
  if (!Choose(&path, "*.*")) return false;
  const std::string base = BaseOf(path);
  const size_t dot = ExtensionDot(base);
  const std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
  char name[kNameChars + 1];
  CopyField(name, sizeof name, StemOf(base));
  for (;;) {
    if (!PromptText("Enter new name:", name, kNameChars, 1)) return false;
    if (std::strchr(name, ' ')) {
      ReportError(kSpacesLine1, kTryAgain);
    } else if (HasSeparator(name) || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      ReportError("Not a valid file name", kTryAgain);
    } else {
      break;
    }
  }
  const std::string target = JoinPath(DirectoryOf(path), name + extension);
  if (target == path) return true;
  // Renaming never replaces another file.
  if (PathExists(target)) {
    ReportError("Cannot rename.", SystemErrorText(EEXIST).c_str());
    return false;
  }
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ReportError("Cannot rename.", SystemErrorText(error).c_str());
    return false;
  }
  return true;
}

bool EraseCommand() {
  Running running;
  std::string path;
  if (!Choose(&path, "*.*")) return false;
  const std::string question = "Sure you want to delete " + path + "?";
  if (AskYesNo(question.c_str(), 0) != 1) return false;
  int error = 0;
  if (IsDirectory(path)) {
    error = EISDIR;
  } else if (std::remove(path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ReportError("Cannot delete file", SystemErrorText(error).c_str());
    return false;
  }
  return true;
}

void LoadItem() { LoadCommand(); }
void SaveItem() { SaveCommand(); }
void SaveAsItem() { SaveAsCommand(); }
void MergeItem() { MergeCommand(); }
void ExtractItem() { ExtractCommand(); }
void DriveItem() { DriveCommand(); }
void RenameItem() { RenameCommand(); }
void EraseItem() { EraseCommand(); }

bool LoadCommandLineFile(const char* path) {
  if (path == nullptr || *path == 0) return false;
  return LoadCommand(path);
}

void InstallFileCommands() {
  SetSaveWorkHook(SaveCommand);
  // A take being recorded is kept first, so that nothing played is lost.
  SetTerminationHook([] {
    KeepTakeAtExit();
    SaveWorkOnTermination();
  });
}

bool ChangeToWorkDirectory(const char* directory) {
  if (directory == nullptr || *directory == 0) return true;
  const std::string text = directory;
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])) &&
      std::toupper(static_cast<unsigned char>(text[0])) != 'C') {
    const std::string drive = text.substr(0, 2);
    ReportError("Invalid drive", drive.c_str());
    return false;
  }
  std::string dir = NormalizeSeparators(text.size() >= 2 && text[1] == ':' ? text.substr(2) : text);
  if (dir.empty()) return true;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!ChangeDirectory(dir)) {
    ReportError("Invalid directory", dir.c_str());
    return false;
  }
  return true;
}

void SetFileChooser(FileChooser chooser) { g_chooser = chooser; }

void SetMidiFileHooks(const MidiFileHooks* hooks) { g_midi = hooks; }

bool FileCommandRunning() { return g_running > 0; }

}  // namespace melo
