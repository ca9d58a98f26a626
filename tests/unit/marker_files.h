// Test fixture for the marker file cores: a temporary folder, removed with
// its files after each test, and small helpers to write and read files.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace tavo::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/tavo-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }

  void TearDown() override {
    nftw(folder_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
      return std::remove(path);
    }, 16, FTW_DEPTH | FTW_PHYS);
  }

  // Writes bytes to a new file of the folder; returns its path.
  std::string write_file(const std::string& name, const std::string& bytes) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The number of this process's open file descriptors.
  static int open_descriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
      while (readdir(fds)) ++count;
      closedir(fds);
    }
    return count;
  }

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace tavo::testing
