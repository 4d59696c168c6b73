// The file directory dialog (module "filedir"): the directories, the files
// matching up to three name patterns and the drive, to walk through and
// pick from, optionally with the first line of each work file's comments.
// Load, Merge, Rename, Erase and the System Exclusive librarian use it.
#pragma once

#include <string>

namespace melo {

// True with the chosen file's full path (or the name typed through
// "Name...") in *path; false when the user cancels or the list cannot be
// built. Absent patterns are null; patterns match names in any case
// ("*.WRK" matches "song.wrk").
bool ChooseFile(std::string* path, const char* pattern1, const char* pattern2 = nullptr,
                const char* pattern3 = nullptr);

}  // namespace melo
