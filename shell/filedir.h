// The file directory dialog (module "filedir"): the directories, the files
// matching up to three name patterns and the drive, to walk through and
// pick from, optionally with the first line of each work file's comments.
// Load, Merge, Rename, Erase and the System Exclusive librarian use it.
//
// The dialog is (screen rows - 7) x 70 cells, centred, with a double
// frame: the current directory on its row 1, the framed list of entries
// (44 columns, screen rows - 13 of them) with its top frame on row 3 and
// its left frame in column 2, and the buttons "Name...", "Comments",
// "Cancel" and "Okay" at its right. Walking into a directory makes it the
// process's current directory, as the other file commands expect.
#pragma once

#include <string>

namespace melo {

// True with the chosen file's full path (or the name typed through
// "Name...") in *path; false when the user cancels or the list cannot be
// built. Absent patterns are null; patterns match names in any case
// ("*.WRK" matches "song.wrk").
bool ChooseFile(std::string* path, const char* pattern1, const char* pattern2 = nullptr,
                const char* pattern3 = nullptr);

// Where the dialog's parts sit, inside its window.
constexpr int kFileDirCols = 70;
constexpr int kFileDirListCols = 44;
constexpr int kFileDirListRow = 3;  // the list's top frame
constexpr int kFileDirListCol = 2;  // the list's left frame
constexpr int kFileDirPathRow = 1;  // the current directory, from column 2

// The entry the next dialog starts on: the one that was current when the
// last one closed (cut to the new list's length). Reset: the first entry.
int ChooseFileIndex();
void ResetChooseFileIndex();

// Whether a name matches a pattern of '*' (any run of characters) and '?'
// (any one character), without regard to case; "*.*" matches every name,
// as DOS users expect.
bool FileNameMatches(const char* pattern, const char* name);

}  // namespace melo
