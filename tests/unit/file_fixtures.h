// Files for the tests of the marker and file cores, shared by the unit tests
// and the fuzz targets: a temporary folder removed with everything in it,
// writers and readers of whole files, and the count of open descriptors.
// Needs no test framework; a failure to set a file up throws.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tavo::testing {

// The number of this process's open file descriptors.
inline int open_descriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++count;
    closedir(fds);
  }
  return count;
}

// A new folder under TMPDIR (else /tmp) while the owner lives. A test
// fixture inherits it next to ::testing::Test.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavo-unit-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
    folder_ = pattern;
  }
  ~TempFolder() {
    nftw(folder_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
      return std::remove(path);
    }, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& folder() const { return folder_; }

  // The path of name in the folder; nothing is made there.
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Writes bytes to a new file of the folder; returns its path.
  std::string write_file(const std::string& name, const std::string& bytes) const {
    const std::string file = path(name);
    std::ofstream out(file, std::ios::binary);
    if (!(out << bytes) || !out.flush()) throw std::runtime_error("cannot write " + file);
    return file;
  }

  static std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string folder_;
};

}  // namespace tavo::testing
