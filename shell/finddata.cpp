#include "shell/finddata.h"

#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace melo {
namespace {

std::string g_program_path;
std::string g_cached_name;
std::string g_cached_path;

// MELO keeps the semicolons of its DOS form; PATH has colons. Either
// separator is taken in both.
std::vector<std::string> SplitSearchPath(const char* value) {
  std::vector<std::string> dirs;
  if (!value) return dirs;
  std::string current;
  for (const char* p = value;; ++p) {
    if (*p == ';' || *p == ':' || *p == '\0') {
      if (!current.empty()) dirs.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else {
      current += *p;
    }
  }
  return dirs;
}

std::vector<std::string> SearchDirectories() {
  // The current directory by its full name, so that a remembered path stays
  // right after the program changes to its work directory.
  std::string cwd = CurrentDirectory();
  std::vector<std::string> dirs = {cwd.empty() ? "." : cwd};
  for (const char* variable : {"MELO", "PATH"})
    for (auto& dir : SplitSearchPath(GetEnvironment(variable))) dirs.push_back(dir);
  std::string program_dir = DirectoryOf(g_program_path);
  if (!program_dir.empty()) {
    dirs.push_back(program_dir);
    dirs.push_back(JoinPath(DirectoryOf(program_dir), "share/melodeck"));
  }
  dirs.push_back(MELO_DATADIR);
  std::string config = UserConfigDirectory();
  if (!config.empty()) dirs.push_back(config);
  return dirs;
}

}  // namespace

void SetProgramPath(const std::string& program_path) { g_program_path = program_path; }

bool FindDataFile(const std::string& name, std::string& path) {
  if (!g_cached_name.empty() && name == g_cached_name && IsRegularFile(g_cached_path)) {
    path = g_cached_path;
    return true;
  }
  g_cached_name.clear();
  g_cached_path.clear();
  for (const std::string& dir : SearchDirectories()) {
    std::string found = FindInDirectory(dir, name);
    if (!found.empty() && IsRegularFile(found)) {
      g_cached_name = name;
      g_cached_path = found;
      path = found;
      return true;
    }
  }
  return false;
}

std::string UserConfigDirectory() {
  const char* xdg = GetEnvironment("XDG_CONFIG_HOME");
  if (xdg && *xdg) return JoinPath(xdg, "melodeck");
  const char* home = GetEnvironment("HOME");
  if (home && *home) return JoinPath(home, ".config/melodeck");
  return "";
}

}  // namespace melo
