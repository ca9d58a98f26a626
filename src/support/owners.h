// Owners for C heap blocks and C file streams, so that every block and file
// is released on every path, exceptions included, and the one way to obtain
// or enlarge a heap block: it throws tavo::Error with the caller's message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "support/error.h"
#include "support/files.h"

namespace tavo {

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// A block from malloc/calloc/realloc, released with free.
template <class T>
using HeapBlock = std::unique_ptr<T[], FreeDeleter>;

// count elements from malloc (contents undefined), or from calloc
// (zero-filled) when zeroed; a count of 0 still yields a distinct, non-null
// block. Throws Error(failure), failure being a literal or a std::string,
// when the heap cannot supply them or their byte size overflows.
template <class T, class Failure>
HeapBlock<T> allocate(std::size_t count, const Failure& failure, bool zeroed = false) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw Error(failure);
  const std::size_t elements = count ? count : 1;
  void* block = zeroed ? std::calloc(elements, sizeof(T)) : std::malloc(elements * sizeof(T));
  if (!block) throw Error(failure);
  return HeapBlock<T>(static_cast<T*>(block));
}

template <class T, class Failure>
HeapBlock<T> allocate_zeroed(std::size_t count, const Failure& failure) {
  return allocate<T>(count, failure, true);
}

// Enlarges block to count elements, keeping its contents (realloc). Throws
// Error(failure) with the block left as it was.
template <class T, class Failure>
void grow(HeapBlock<T>& block, std::size_t count, const Failure& failure) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw Error(failure);
  void* grown = std::realloc(block.get(), (count ? count : 1) * sizeof(T));
  if (!grown) throw Error(failure);
  static_cast<void>(block.release());
  block.reset(static_cast<T*>(grown));
}

struct FileCloser {
  void operator()(std::FILE* stream) const { files::close(stream); }
};

// An open stream, closed (files::close) when the owner goes. Where the
// result of the close matters (a written file), release() the stream and
// close it explicitly.
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File open_file(const char* path, const char* mode) {
  return File(std::fopen(path, mode));
}

}  // namespace tavo
