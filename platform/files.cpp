#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

bool MakeDirectories(const std::string& dir) {
  if (dir.empty() || IsDirectory(dir)) return true;
  std::string parent = DirectoryOf(dir);
  if (!parent.empty() && parent != dir && !MakeDirectories(parent)) return false;
  return ::mkdir(NormalizeSeparators(dir).c_str(), 0777) == 0 || errno == EEXIST;
}

namespace {

// Retries what a signal interrupted; false on any other failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t max_bytes, int* error) {
  out.clear();
  int fd = ::open(NormalizeSeparators(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  const bool stat_failed = ::fstat(fd, &st) != 0;
  if (stat_failed || !S_ISREG(st.st_mode)) {
    // errno is stale when fstat succeeded on something that is not a file.
    *error = stat_failed ? errno : EISDIR;
    ::close(fd);
    return false;
  }
  if (uint64_t(st.st_size) > max_bytes) {
    *error = EFBIG;
    ::close(fd);
    return false;
  }
  out.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;  // the file shrank while being read
    done += size_t(n);
  }
  out.resize(done);
  ::close(fd);
  return true;
}

namespace {

// Whether the user may write `path` (a file to replace, or the directory of
// a new one). Renaming over a file needs no right to the file itself, so a
// read-only file is refused here, as opening it for writing would refuse it.
// Root passes the system's check for everything; a file or directory
// without any write bit is kept from root too, since that is what its mode
// says to the user who set it.
int WriteRefusal(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;  // nothing there to refuse: the write itself reports
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return 0;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, int* error) {
  std::string target = NormalizeSeparators(path);
  std::string dir = DirectoryOf(target);
  std::string base = target.substr(dir.empty() ? 0 : target.find_last_of('/') + 1);
  // A directory of the target's name fails the rename with its own error.
  int refused = WriteRefusal(dir.empty() ? "." : dir);
  if (refused == 0 && !IsDirectory(target)) refused = WriteRefusal(target);
  if (refused != 0) {
    *error = refused;
    return false;
  }
  std::string temp = JoinPath(dir, "." + base + ".XXXXXX");
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // Keep the permissions of the file being replaced, else the usual ones.
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0666 & ~[] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }());
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = saved;
  }
  return ok;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

std::string PathWithReason(const std::string& path, int error, size_t room) {
  std::string line = path + " (" + SystemErrorText(error) + ")";
  return line.size() <= room ? line : path;
}

}  // namespace melo
