// Owners for C heap blocks and C file streams, so that every block and file
// is released on every path, exceptions included.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavo {

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// A block from malloc/calloc/realloc, released with free.
template <class T>
using HeapBlock = std::unique_ptr<T[], FreeDeleter>;

// count zero-filled elements from calloc; empty (null) when the heap cannot
// supply them. A count of 0 still yields a distinct, non-null block.
template <class T>
HeapBlock<T> allocate_zeroed(std::size_t count) {
  return HeapBlock<T>(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T))));
}

struct FileCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// An open stream, closed when the owner goes. Where the result of fclose
// matters (a written file), release() the stream and close it explicitly.
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File open_file(const char* path, const char* mode) {
  return File(std::fopen(path, mode));
}

}  // namespace tavo
