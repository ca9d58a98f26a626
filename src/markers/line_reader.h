// Reads one line of any length from a C stream into a heap buffer that
// starts at 1000 bytes and doubles. Host-independent: it never calls R, and
// a read error is reported in the result, not thrown, so that the caller can
// name the file it was reading.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>

#include "support/owners.h"

namespace tavo::markers {

inline constexpr std::size_t kFirstLineCapacity = 1000;
// The most characters a line may hold: its count is a 32-bit signed integer.
inline constexpr std::size_t kMaxLineCharacters = INT_MAX;

enum class LineEnd {
  kNewline,      // a newline ended the line (it is not stored)
  kEndOfStream,  // the stream's end-of-file indicator is set
  kReadError,    // a read gave no character while the stream was not at its end
};

struct Line {
  HeapBlock<char> text;   // the characters from position 0, then one zero byte
  std::size_t count = 0;  // characters stored; the reported length is count - 1
  std::size_t capacity = 0;
  LineEnd end = LineEnd::kEndOfStream;
  int error = 0;  // errno of the failed read when end == kReadError
};

// Reads from the stream's current position up to and including the next
// newline, or to the end of the stream; returns at once, with an empty line,
// when the end-of-file indicator is already set. Every byte but the newline
// is stored, zero and 0xFF included. Whenever a read is made while the
// buffer is full, its capacity doubles first (so the newline of a line of
// exactly 1000 characters grows it to 2000). The stream is left just behind
// the newline, or at its end.
// Throws tavo::Error when the heap cannot supply or enlarge the buffer, or
// when the line has more than max_characters characters; the buffer is
// released then. The stream is locked once for the whole line.
Line read_line(std::FILE* stream, std::size_t max_characters = kMaxLineCharacters);

// The system's words for a read error with this errno ("Is a directory"),
// or "read error" when the stream set none.
const char* read_error_text(int error);
inline const char* read_error_text(const Line& line) { return read_error_text(line.error); }

}  // namespace tavo::markers
