// Splits a C stream into lines by reading it in large blocks and finding the
// newlines with memchr: the same lines, byte for byte, as reading it one
// character at a time (read_line), at the speed of the stream's reads.
// Host-independent; a read error is reported in the result, not thrown.
#pragma once

#include <cstddef>
#include <cstdio>

#include "markers/line_reader.h"
#include "support/console.h"
#include "support/owners.h"

namespace tavo::markers {

inline constexpr std::size_t kLineBlockBytes = std::size_t{1} << 20;

enum class BlockRead {
  kLine,       // text and count hold the next line
  kEnd,        // the stream has no more line
  kReadError,  // a read failed; error() tells why
};

class LineBlocks {
 public:
  // Reads stream from its current position in reads of at most block_bytes
  // (at least 1). The buffer is taken from the heap here and grows (doubles)
  // only to hold a line longer than a block. With a console, its interrupt
  // check runs after every read, also within a line of many blocks; what it
  // throws passes through next().
  // Throws tavo::Error when the heap cannot supply the buffer.
  explicit LineBlocks(std::FILE* stream, std::size_t block_bytes = kLineBlockBytes,
                      std::size_t max_characters = kMaxLineCharacters,
                      Console* console = nullptr);

  // The next line: text points at its characters (the newline not included),
  // valid until the next call. Every byte but the newline belongs to the
  // line, zero bytes and carriage returns included; a last line without a
  // newline is a line; a newline at the very end adds no line, nor does an
  // empty stream. Complete lines read before a failed read are still given,
  // then kReadError. Throws tavo::Error when a line has more than
  // max_characters characters (the message of read_line) or the buffer
  // cannot grow.
  BlockRead next(const char*& text, std::size_t& count);

  // errno of the failed read (0 when the stream did not say).
  int error() const { return error_; }

  // Starts again from the stream's current position, dropping what was read.
  void restart();

 private:
  void refill();

  std::FILE* stream_;
  std::size_t block_bytes_;
  std::size_t max_characters_;
  Console* console_;
  std::size_t capacity_;
  HeapBlock<char> buffer_;
  std::size_t begin_ = 0;  // the first byte not yet given as a line
  std::size_t end_ = 0;    // the end of the bytes read
  std::size_t scanned_ = 0;  // [begin_, scanned_) holds no newline
  bool at_end_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace tavo::markers
