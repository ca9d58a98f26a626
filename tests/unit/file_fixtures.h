// Files for the tests of the marker and file cores, shared by the unit tests
// and the fuzz targets: a temporary folder removed with everything in it,
// writers and readers of whole files, and the count of open descriptors.
// Needs no test framework; a failure to set a file up throws. It builds for
// POSIX systems and for Windows (MinGW-w64), where the unit tests run on
// the Windows C runtime.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#else
#include <dirent.h>
#endif

namespace tavo::testing {

// The number of this process's open file descriptors.
inline int open_descriptors() {
  int count = 0;
#ifdef _WIN32
  // The C runtime's descriptors: probing a closed one is an invalid
  // parameter, which must give -1 here rather than end the program.
  const _invalid_parameter_handler previous = _set_invalid_parameter_handler(
      [](const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {});
  for (int descriptor = 0; descriptor < 2048; ++descriptor)
    count += _get_osfhandle(descriptor) != -1;
  _set_invalid_parameter_handler(previous);
#else
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++count;
    closedir(fds);
  }
#endif
  return count;
}

// Whether the system opens a folder as a stream for reading, a read from it
// then failing (POSIX systems); Windows refuses the open.
inline bool folders_open_as_streams(const std::string& folder) {
  std::FILE* stream = std::fopen(folder.c_str(), "r");
  if (stream) std::fclose(stream);
  return stream != nullptr;
}

// A new folder under the system's temporary folder (TMPDIR, else /tmp, on
// POSIX systems; TEMP on Windows) while the owner lives. A test fixture
// inherits it next to ::testing::Test.
class TempFolder {
 public:
  TempFolder() {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      const fs::path candidate = base / ("tavo-unit-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) folder_ = candidate.string();
    }
    if (folder_.empty()) throw std::runtime_error("cannot make a folder in " + base.string());
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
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
