// The platform's memory queries: sysconf and /proc/meminfo on POSIX
// systems, GlobalMemoryStatusEx on Windows, madvise where it exists.
#include "support/memory.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavo::memory {

#ifdef _WIN32

namespace {
MEMORYSTATUSEX status() {
  MEMORYSTATUSEX state;
  state.dwLength = sizeof state;
  if (!GlobalMemoryStatusEx(&state)) std::memset(&state, 0, sizeof state);
  return state;
}
}  // namespace

std::uint64_t physical() { return status().ullTotalPhys; }
std::uint64_t available() { return status().ullAvailPhys; }
void advise_huge_pages(void*, std::size_t) {}

#else

std::uint64_t physical() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                               : 0;
}

std::uint64_t available() {
  // MemAvailable counts the page cache the kernel can drop; free memory
  // alone would be small on a machine that has just read a large file.
  if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info))
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(info);
    if (found) return static_cast<std::uint64_t>(kib) * 1024;
  }
  return physical() / 2;
}

void advise_huge_pages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole huge pages inside the block can be backed so.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first)
    static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
#else
  static_cast<void>(block);
  static_cast<void>(bytes);
#endif
}

#endif

}  // namespace tavo::memory
