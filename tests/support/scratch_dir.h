// A fresh temporary directory for one test, removed with everything in it.
#pragma once

#include <string>

namespace melo::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  // Creates (or overwrites) a file below the directory; returns its full path.
  std::string Write(const std::string& relative, const std::string& contents = "") const;
  // Creates a directory below the directory; returns its full path.
  std::string MakeDir(const std::string& relative) const;
  // Writes a file below the directory and takes every write bit off it
  // (chmod a-w: a file no user, root included, is meant to replace).
  std::string WriteReadOnly(const std::string& relative, const std::string& contents) const;

 private:
  std::string path_;
};

}  // namespace melo::testing
