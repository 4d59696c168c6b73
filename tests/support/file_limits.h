// Limits of the test process under which file writes fail for every user,
// root included (permissions do not stop root), for as long as the object
// lives.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace melo::testing {

// Files cannot grow beyond `bytes`: a write past it fails with EFBIG
// (SIGXFSZ ignored meanwhile). Standard output captured by a test is a file
// too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  void (*old_handler_)(int);
};

// No file can be opened or created: the limit on open files is the lowest
// free descriptor, so open and mkstemp fail with EMFILE. Open files stay
// open.
class NoNewFiles {
 public:
  NoNewFiles() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit limit = saved_;
    limit.rlim_cur = rlim_t(lowest_free);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~NoNewFiles() { setrlimit(RLIMIT_NOFILE, &saved_); }
  NoNewFiles(const NoNewFiles&) = delete;
  NoNewFiles& operator=(const NoNewFiles&) = delete;

 private:
  rlimit saved_;
};

}  // namespace melo::testing
