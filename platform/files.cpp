#include "platform/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace melo {

std::string NormalizeSeparators(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

std::string DirectoryOf(const std::string& path) {
  std::string p = NormalizeSeparators(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

namespace {
bool StatMode(const std::string& path, mode_t* mode) {
  struct stat st;
  if (::stat(NormalizeSeparators(path).c_str(), &st) != 0) return false;
  *mode = st.st_mode;
  return true;
}
}  // namespace

bool IsRegularFile(const std::string& path) {
  mode_t mode;
  return StatMode(path, &mode) && S_ISREG(mode);
}

bool IsDirectory(const std::string& path) {
  mode_t mode;
  return StatMode(path, &mode) && S_ISDIR(mode);
}

bool PathExists(const std::string& path) {
  mode_t mode;
  return StatMode(path, &mode);
}

std::string FindInDirectory(const std::string& dir, const std::string& name) {
  std::string exact = JoinPath(NormalizeSeparators(dir), name);
  if (PathExists(exact)) return exact;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : NormalizeSeparators(dir).c_str()),
                                        ::closedir);
  if (!d) return "";
  while (const dirent* entry = ::readdir(d.get())) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) return JoinPath(NormalizeSeparators(dir), entry->d_name);
  }
  return "";
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return "";
  return buffer;
}

bool ChangeDirectory(const std::string& dir) { return ::chdir(NormalizeSeparators(dir).c_str()) == 0; }

}  // namespace melo
