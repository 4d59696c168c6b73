// Files and directories. Paths accept both '/' and '\' as separators; names
// inside a directory can be matched without regard to case, as users of the
// program's DOS-style names expect.
#pragma once

#include <cstdint>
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
// Whether two names reach the same file; names of files that do not exist
// are compared as text.
bool SameFile(const std::string& a, const std::string& b);

// The entry of `dir` called `name`: the exact name when it exists, else the
// first entry equal to it without regard to case; "" when there is none.
// The result is the full path.
std::string FindInDirectory(const std::string& dir, const std::string& name);

std::string CurrentDirectory();  // "" when it cannot be read
bool ChangeDirectory(const std::string& dir);
// The directory and every missing parent, as mkdir -p makes them.
bool MakeDirectories(const std::string& dir);

// Reads the whole file into `out`. False when it cannot be opened or read,
// or is larger than `max_bytes`; `*error` then holds the errno value (EFBIG
// for a file that is too large).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t max_bytes, int* error);

// Writes the bytes to a temporary file in the same directory and renames it
// over `path` only when every byte was written and flushed to the disk, so
// that a failed write leaves the previous file as it was. `*error` holds the
// errno value on failure. A file the user may not write is refused with
// EACCES before anything is written, as is a new file in a directory the
// user may not write; for root, a file or directory without any write bit
// counts as one it may not write.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, int* error);

// The system's text for an errno value.
std::string SystemErrorText(int error);

// The path of a file that could not be opened with the system's reason
// after it, "SONG.WRK (Permission denied)", when that has at most `room`
// characters; the path alone otherwise.
std::string PathWithReason(const std::string& path, int error, size_t room = std::string::npos);

}  // namespace melo
