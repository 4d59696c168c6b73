// The entries live in one handle-heap block, rebuilt for every directory the
// user walks into; only the index of the entry that was current when the
// dialog closed outlives a call.
#include "shell/filedir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "files/workfile.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "shell/criterr.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"
#include "ui/scrolllist.h"

namespace melo {

static const char kModule[] = "filedir";

namespace {

namespace fs = std::filesystem;

constexpr int kNameBytes = 256;  // the longest name a Linux directory holds, and its NUL
constexpr int kPathWidth = 64;   // of the current directory on row 1
constexpr int kTypedNameLength = 64;
constexpr int kButtonCol = 54;
constexpr char kDriveLetter = 'C';  // the one drive: the whole file system
constexpr const char kNoComments[] = "<No comments>";
constexpr const char kNotWorkFile[] = "<Not a workfile>";

enum EntryKind : uint8_t { kDirectory, kFile, kDrive };

struct DirEntry {
  uint8_t kind;
  uint8_t month, day, hour, minute;  // local time of the last change, for files
  uint16_t year;
  uint64_t size;
  char name[kNameBytes];
  char comment[kWorkCommentLineBytes + 1];
};

// The list: one heap block of capacity entries, count of them in use.
Handle g_block = kNullHandle;
int g_capacity = 0;
int g_count = 0;
std::string g_directory;  // the directory the list shows
bool g_comments_on = false;
bool g_comments_read = false;  // for this list
int g_remembered = 0;

DirEntry* Entries() { return static_cast<DirEntry*>(HeapAddress(g_block)); }

void FreeList() {
  if (g_block != kNullHandle) HeapFree(g_block);
  g_block = kNullHandle;
  g_capacity = 0;
  g_count = 0;
}

// False when the block cannot grow.
bool AddEntry(const DirEntry& entry) {
  if (g_count == g_capacity) {
    const int capacity = std::max(16, g_capacity * 2);
    const uint32_t bytes = uint32_t(capacity) * sizeof(DirEntry);
    if (g_block == kNullHandle) {
      g_block = HeapAlloc(bytes);
      if (g_block == kNullHandle) return false;
    } else if (!HeapResize(g_block, bytes)) {
      return false;
    }
    g_capacity = capacity;
  }
  Entries()[g_count++] = entry;
  return true;
}

int FoldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = FoldCase(static_cast<unsigned char>(*a));
    const int y = FoldCase(static_cast<unsigned char>(*b));
    if (x != y || x == 0) return x - y;
  }
}

// Directories before files, the parent first; names without regard to case,
// then exactly, so that the order never depends on the order of reading.
bool Earlier(const DirEntry& a, const DirEntry& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  const bool a_up = std::strcmp(a.name, "..") == 0;
  const bool b_up = std::strcmp(b.name, "..") == 0;
  if (a_up != b_up) return a_up;
  const int folded = CompareFolded(a.name, b.name);
  if (folded != 0) return folded < 0;
  return std::strcmp(a.name, b.name) < 0;
}

// The pattern's name part: a pattern may come with a directory.
const char* NamePart(const char* pattern) {
  const char* part = pattern;
  for (const char* p = pattern; *p; ++p)
    if (*p == '/' || *p == '\\') part = p + 1;
  return part;
}

bool MatchesAny(const char* const patterns[3], const char* name) {
  for (int i = 0; i < 3; ++i)
    if (patterns[i] && FileNameMatches(NamePart(patterns[i]), name)) return true;
  return false;
}

void SetTime(DirEntry* entry, fs::file_time_type changed) {
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed));
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  const std::tm* local = std::localtime(&t);
  if (!local) return;
  entry->year = uint16_t(local->tm_year + 1900);
  entry->month = uint8_t(local->tm_mon + 1);
  entry->day = uint8_t(local->tm_mday);
  entry->hour = uint8_t(local->tm_hour);
  entry->minute = uint8_t(local->tm_min);
}

bool MakeEntry(DirEntry* entry, EntryKind kind, const std::string& name) {
  if (name.size() >= sizeof entry->name) return false;
  *entry = DirEntry{};
  entry->kind = kind;
  std::memcpy(entry->name, name.c_str(), name.size() + 1);
  return true;
}

// The directory could not be read: the critical-error text where the
// failure is one, else the system's.
void ReportSearchFailure(int error, const std::string& directory) {
  if (NoteCriticalErrno(error)) {
    ReportError(CriticalErrorMessage(CriticalErrorCode()), directory.c_str());
    ClearCriticalError();
  } else {
    ReportError(SystemErrorText(error).c_str(), directory.c_str());
  }
}

enum class Built { kOk, kNoMemory, kSearchFailed };

Built AddDirectoryEntries(const char* const patterns[3]) {
  std::error_code error;
  fs::directory_iterator it(g_directory, error);
  if (error) {
    ReportSearchFailure(error.value(), g_directory);
    return Built::kSearchFailed;
  }
  DirEntry entry;
  // The iterator leaves out "." and ".."; the parent is there except at the root.
  if (g_directory != "/" && (!MakeEntry(&entry, kDirectory, "..") || !AddEntry(entry))) return Built::kNoMemory;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Hidden files stay hidden, as in the shell's own listings.
    if (name.empty() || name[0] == '.') continue;
    std::error_code ignored;
    const fs::file_status status = it->status(ignored);  // through links; a broken one is left out
    if (fs::is_directory(status)) {
      if (!MakeEntry(&entry, kDirectory, name)) continue;
    } else if (fs::is_regular_file(status) && MatchesAny(patterns, name.c_str())) {
      if (!MakeEntry(&entry, kFile, name)) continue;
      const uintmax_t size = it->file_size(ignored);
      entry.size = size == uintmax_t(-1) ? 0 : size;
      const fs::file_time_type changed = it->last_write_time(ignored);
      if (!ignored) SetTime(&entry, changed);
    } else {
      continue;
    }
    if (!AddEntry(entry)) return Built::kNoMemory;
  }
  if (error) {
    ReportSearchFailure(error.value(), g_directory);
    return Built::kSearchFailed;
  }
  return Built::kOk;
}

// The list of the current directory: its directories and matching files,
// sorted, then the drive. False (reported) when it cannot be built.
bool BuildList(const char* const patterns[3]) {
  g_count = 0;
  g_comments_read = false;
  Built built = Built::kNoMemory;
  try {
    g_directory = CurrentDirectory();
    const int error = errno;
    if (g_directory.empty()) {
      ReportSearchFailure(error, ".");
      return false;
    }
    built = AddDirectoryEntries(patterns);
  } catch (const std::bad_alloc&) {
    built = Built::kNoMemory;
  }
  if (built == Built::kOk) {
    std::sort(Entries(), Entries() + g_count, Earlier);
    DirEntry drive;
    char text[8];
    std::snprintf(text, sizeof text, "  [-%c-]", kDriveLetter);
    MakeEntry(&drive, kDrive, text);
    if (AddEntry(drive)) return true;
    built = Built::kNoMemory;
  }
  if (built == Built::kNoMemory) ReportError("Not enough memory", "");
  g_count = 0;
  return false;
}

void ReadComments() {
  if (g_comments_read) return;
  PleaseWait(true);
  for (int i = 0; i < g_count; ++i) {
    if (Entries()[i].kind != kFile) continue;
    std::string line;
    const WorkCommentStatus status = ReadWorkCommentLine(JoinPath(g_directory, Entries()[i].name), &line);
    const char* text = status == WorkCommentStatus::kComment      ? line.c_str()
                       : status == WorkCommentStatus::kNoComments ? kNoComments
                                                                  : kNotWorkFile;
    std::snprintf(Entries()[i].comment, sizeof Entries()[i].comment, "%s", text);
  }
  PleaseWait(false);
  g_comments_read = true;
}

// The name column takes what the size, date and time (or the comment) leave
// of the list's width, so that those stay in their columns whatever the
// names; a longer name is cut with "...".
constexpr int kDetailsCols = 24;  // " %7llu %2u-%02u-%02u %2u:%02u%c"
constexpr int kNameCols = kFileDirListCols - kDetailsCols;
constexpr int kCommentNameCols = kFileDirListCols - 1 - static_cast<int>(kWorkCommentLineBytes);
static_assert(kCommentNameCols >= 12, "the comment leaves room for a name");

void FormatEntry(const DirEntry& e, char* out, size_t size) {
  const int name_cols = g_comments_on ? kCommentNameCols : kNameCols;
  switch (e.kind) {
    case kDrive:
      std::snprintf(out, size, "%s", e.name);
      break;
    case kDirectory:
      std::snprintf(out, size, "%-*s %-7s ", name_cols, FitToWidth(" " + Utf8ToCp437(e.name), name_cols).c_str(),
                    "<DIR>");
      break;
    default: {
      const int written =
          std::snprintf(out, size, "%-*s", name_cols, FitToWidth(Utf8ToCp437(e.name), name_cols).c_str());
      if (written < 0 || size_t(written) >= size) break;
      char* rest = out + written;
      const size_t left = size - size_t(written);
      if (g_comments_on) {
        std::snprintf(rest, left, " %s", e.comment);
      } else {
        const unsigned hour = e.hour % 12 == 0 ? 12 : e.hour % 12;
        std::snprintf(rest, left, " %7llu %2u-%02u-%02u %2u:%02u%c", static_cast<unsigned long long>(e.size),
                      unsigned(e.month), unsigned(e.day), unsigned(e.year % 100), hour, unsigned(e.minute),
                      e.hour < 12 ? 'a' : 'p');
      }
    }
  }
}

void DrawEntries(Window* w, int first_row, int rows, int first_index, int current) {
  const uint8_t normal = w->attr;
  for (int i = 0; i < rows; ++i) {
    const int index = first_index + i;
    if (index >= g_count) break;
    char line[kNameBytes * 2];
    FormatEntry(Entries()[index], line, sizeof line);
    w->attr = index == current ? RoleReverseAttribute(kDialogColours) : normal;
    PrintAt(w, first_row + i, 1, "%-*.*s", kFileDirListCols, kFileDirListCols, line);
  }
  w->attr = normal;
}

// The character a letter jump compares: the name's first (a directory's
// leading blank is not part of its name here), letters in upper case.
int JumpChar(const DirEntry& e) {
  if (e.kind == kDrive) return ' ';
  const int c = static_cast<unsigned char>(e.name[0]);
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// The next entry after `from`, wrapping, that begins with c; -1 when none.
int NextStartingWith(int from, int c) {
  for (int step = 1; step <= g_count; ++step) {
    const int index = (from + step) % g_count;
    if (JumpChar(Entries()[index]) == c) return index;
  }
  return -1;
}

// The typed name when that file exists; else the file of the same name in
// another case, as DOS-style names are meant; "" when neither exists.
std::string ExistingFile(const char* typed) {
  if (IsRegularFile(typed)) return typed;
  const std::string text = NormalizeSeparators(typed);
  const size_t slash = text.find_last_of('/');
  const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
  if (base.empty()) return "";
  const std::string found = FindInDirectory(DirectoryOf(text), base);
  return !found.empty() && IsRegularFile(found) ? found : "";
}

// The dialog ---------------------------------------------------------------

enum ButtonIndex { kNameButton, kCommentsButton, kCancelButton, kOkayButton, kButtonCount };

struct Dialog {
  Window* window = nullptr;
  ScrollList list{};
  DialogButton buttons[kButtonCount] = {
      {"Name...", 0, 3, kButtonCol, 1, nullptr, 0, 0},
      {"Comments", 0, 6, kButtonCol, 1, nullptr, 0, 0},
      {"Cancel", kCancelButtonCode, 9, kButtonCol, 1, nullptr, 0, 0},
      {"Okay", kOkayButtonCode, 12, kButtonCol, 2, nullptr, 0, 0},
  };
};

void ShowDirectory(Dialog& d) {
  std::string shown = Utf8ToCp437(g_directory.c_str());
  // A long path keeps its end, the part that tells where the list is.
  if (int(shown.size()) > kPathWidth) shown = "..." + shown.substr(shown.size() - (kPathWidth - 3));
  PrintAt(d.window, kFileDirPathRow, 2, "%-*s", kPathWidth, shown.c_str());
  ShowWindow(d.window);
}

bool Open(Dialog& d) {
  const int rows = ScreenRows() - 7;
  d.window = OpenWindow(rows, kFileDirCols, (ScreenRows() - rows) / 2, (ScreenCols() - kFileDirCols) / 2);
  if (!d.window) return false;
  const RoleColours& colours = Colours(kDialogColours);
  SetWindowColours(d.window, colours.foreground, colours.background);
  d.window->flags |= kWindowLeaveCursor;
  ClearWindow(d.window);
  DrawBox(d.window, 'd');
  if (!CreateScrollList(&d.list, d.window, kFileDirListCols, ScreenRows() - 13, kFileDirListRow, kFileDirListCol,
                        colours, g_remembered, g_count, DrawEntries) ||
      !CreateButtons(d.window, d.buttons, kButtonCount, RoleAttribute(kDialogColours),
                     RoleHighlightAttribute(kDialogColours))) {
    DestroyScrollList(&d.list);
    CloseWindow(d.window);
    d.window = nullptr;
    return false;
  }
  ShowDirectory(d);
  return true;
}

void Close(Dialog& d) {
  g_remembered = d.list.current;
  DestroyButtons(d.buttons, kButtonCount);
  DestroyScrollList(&d.list);
  CloseWindow(d.window);
  RefreshScreen();
}

// After a change of directory: the new list from the top.
void ShowNewList(Dialog& d) {
  if (g_comments_on) ReadComments();
  d.list.first = 0;
  SetScrollListCount(&d.list, g_count);
  SetScrollListCurrent(&d.list, 0);
  ShowDirectory(d);
}

enum class Walk { kMoved, kStayed, kLost };

// Makes the directory current and lists it; when it cannot be listed, the
// list of the directory the user came from comes back.
Walk EnterDirectory(const char* const patterns[3], const std::string& target) {
  const std::string before = g_directory;
  if (!ChangeDirectory(target)) {
    const int error = errno;
    ReportSearchFailure(error, target);
    return Walk::kStayed;
  }
  if (BuildList(patterns)) return Walk::kMoved;
  if (ChangeDirectory(before) && BuildList(patterns)) return Walk::kStayed;
  return Walk::kLost;
}

enum class Action { kNone, kTake, kCancel, kComments, kName };

// The action of a key the list did not take; letters and digits jump.
Action KeyAction(Dialog& d, int key) {
  if (key == kKeyEnter) return Action::kTake;
  if (key == kKeyEscape) return Action::kCancel;
  int letter = AltKeyLetter(key);
  const bool alt = letter != 0;
  if (!alt && key > 0 && key < 128) letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
  // The buttons take Alt and their letter: a plain letter always moves in
  // the list, so that every name can be reached by its first letter.
  if (alt && letter == 'N') {
    FlashButton(&d.buttons[kNameButton]);
    return Action::kName;
  }
  if (alt && letter == 'C') {
    FlashButton(&d.buttons[kCommentsButton]);
    return Action::kComments;
  }
  const bool jump = !alt && ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'));
  const int index = jump ? NextStartingWith(d.list.current, letter) : -1;
  if (index < 0) {
    Beep();
    return Action::kNone;
  }
  SetScrollListCurrent(&d.list, index);
  return Action::kNone;
}

Action ActionOfMouse(Dialog& d) {
  const int taken = ScrollListMouse(&d.list);
  if (taken == -1) return Action::kTake;
  if (taken == 1) return Action::kNone;
  const MouseReport press = LastMouseEvent();
  if (press.kind != kEventPress1) return Action::kNone;
  const int button = ButtonAt(d.buttons, kButtonCount, press.row, press.col);
  if (button < 0 || !TrackButton(&d.buttons[button])) return Action::kNone;
  static constexpr Action kActions[kButtonCount] = {Action::kName, Action::kComments, Action::kCancel, Action::kTake};
  return kActions[button];
}

// 1 chosen, 0 cancelled, -1 go on.
int Take(Dialog& d, const char* const patterns[3], std::string* path) {
  if (g_count == 0) return -1;
  const DirEntry entry = Entries()[d.list.current];
  if (entry.kind == kFile) {
    *path = JoinPath(g_directory, entry.name);
    return 1;
  }
  // The one drive is the file system the list is on: choosing it lists the
  // current directory afresh.
  const std::string target = entry.kind == kDrive ? g_directory : JoinPath(g_directory, entry.name);
  const Walk walk = EnterDirectory(patterns, target);
  if (walk == Walk::kLost) return 0;
  if (walk == Walk::kMoved) {
    ShowNewList(d);
  } else {
    if (g_comments_on) ReadComments();
    SetScrollListCount(&d.list, g_count);
    ShowDirectory(d);
  }
  return -1;
}

int AskName(std::string* path) {
  char typed[kTypedNameLength + 1] = "";
  if (!PromptText("File:", typed, kTypedNameLength, 1)) return -1;
  const std::string found = ExistingFile(typed);
  if (found.empty()) {
    ReportError("File does not exist", typed);
    return -1;
  }
  *path = found;
  return 1;
}

int RunChooser(Dialog& d, const char* const patterns[3], std::string* path) {
  PushEventMask(kEventKey | kEventPress1);
  int result = -1;
  while (result < 0) {
    const int key = WaitForEvent();
    Action action;
    if (key == kMouseEventKey)
      action = ActionOfMouse(d);
    else if (ScrollListKey(&d.list, key))
      action = Action::kNone;
    else
      action = KeyAction(d, key);
    switch (action) {
      case Action::kTake:
        result = Take(d, patterns, path);
        break;
      case Action::kCancel:
        result = 0;
        break;
      case Action::kComments:
        g_comments_on = !g_comments_on;
        if (g_comments_on) ReadComments();
        RedrawScrollList(&d.list);
        break;
      case Action::kName:
        result = AskName(path);
        break;
      case Action::kNone:
        break;
    }
  }
  PopEventMask();
  return result;
}

}  // namespace

bool ChooseFile(std::string* path, const char* pattern1, const char* pattern2, const char* pattern3) {
  if (!path) {
    MELO_INTERNAL_ERROR("No result");
    return false;
  }
  const char* const patterns[3] = {pattern1, pattern2, pattern3};
  g_comments_on = false;
  FreeList();
  if (!BuildList(patterns)) {
    FreeList();
    return false;
  }
  Dialog d;
  if (!Open(d)) {
    FreeList();
    MELO_INTERNAL_ERROR("Out of window memory");
    return false;
  }
  std::string chosen;
  const int result = RunChooser(d, patterns, &chosen);
  Close(d);
  FreeList();
  if (result != 1) return false;
  *path = chosen;
  return true;
}

int ChooseFileIndex() { return g_remembered; }
void ResetChooseFileIndex() { g_remembered = 0; }

bool FileNameMatches(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // The last '*' seen and where the name stood then: on a mismatch the star
  // takes one more character and the rest is tried again.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldCase(static_cast<unsigned char>(*pattern)) ==
                                                   FoldCase(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace melo
