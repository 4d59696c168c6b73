// Files and directories. Paths accept both '/' and '\' as separators; names
// inside a directory can be matched without regard to case, as users of the
// program's DOS-style names expect.
#pragma once

#include <string>
#include <vector>

namespace melo {

// '\' becomes '/'.
std::string NormalizeSeparators(const std::string& path);
// dir + "/" + name without doubling the separator; name alone when dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);
// Everything before the last separator ("" when there is none; "/" for the root).
std::string DirectoryOf(const std::string& path);

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);

// The entry of `dir` called `name`: the exact name when it exists, else the
// first entry equal to it without regard to case; "" when there is none.
// The result is the full path.
std::string FindInDirectory(const std::string& dir, const std::string& name);

std::string CurrentDirectory();  // "" when it cannot be read
bool ChangeDirectory(const std::string& dir);

}  // namespace melo
