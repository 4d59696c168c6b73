/*
 * Makes a uniquely named directory under the system's temporary one and deletes the whole tree
 * with the object.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace melo::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "melo-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so `pattern` then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& relative, const std::string& contents) const {
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full.parent_path());
  // The temporary stream closes at the end of this statement, before the caller gets the path.
  std::ofstream(full, std::ios::binary) << contents;
  return full.string();
}

std::string ScratchDir::MakeDir(const std::string& relative) const {
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full);
  return full.string();
}

std::string ScratchDir::WriteReadOnly(const std::string& relative, const std::string& contents) const {
  const std::string full = Write(relative, contents);
  using std::filesystem::perms;
  // Read and execute bits stay. Deleting the file depends on its directory's permissions, so the
  // destructor can still remove it.
  std::filesystem::permissions(full, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  return full;
}

}  // namespace melo::testing
