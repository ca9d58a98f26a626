// A file in memory (memfd) that the cores open by path like any file, so a
// fuzz target hands them its bytes without touching a disk. Linux only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavo::fuzz {

class MemoryFile {
 public:
  MemoryFile() : descriptor_(memfd_create("tavo-fuzz", MFD_CLOEXEC)) {
    if (descriptor_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  ~MemoryFile() { close(descriptor_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes the file hold exactly these bytes.
  void assign(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    bool ok = ftruncate(descriptor_, 0) == 0;
    while (ok && done < size) {
      const ssize_t wrote = pwrite(descriptor_, data + done, size - done,
                                   static_cast<off_t>(done));
      ok = wrote > 0;
      if (ok) done += static_cast<std::size_t>(wrote);
    }
    if (!ok) {
      std::perror("memory file");
      std::abort();
    }
  }

  // A path that opens the file anew, at offset 0.
  const char* path() const { return path_.c_str(); }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace tavo::fuzz
