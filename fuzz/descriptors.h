// The process's open file descriptors, counted, so a fuzz target can show
// that a call leaves none open. Shared by the targets that open files.
#pragma once

#include <dirent.h>

namespace tavo::fuzz {

inline int open_descriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++count;
    closedir(fds);
  }
  return count;
}

}  // namespace tavo::fuzz
