// Fuzz target for tavo::markers::read_line: any bytes as the stream, read
// line after line to its end, with the default length cap or a small one.
// Aborts when a line differs from the bytes up to its newline, its buffer or
// the stream position is off, or a line over the cap is not refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bytes.h"
#include "markers/line_reader.h"
#include "memory_file.h"
#include "support/error.h"
#include "support/owners.h"

namespace {

using tavo::markers::kFirstLineCapacity;
using tavo::markers::Line;
using tavo::markers::LineEnd;
using tavo::markers::read_line;

// Caps up to a few first capacities, so that growth meets the cap.
constexpr unsigned kLargestCap = 2600;

void require(bool holds, const char* what, std::size_t at) {
  if (holds) return;
  std::fprintf(stderr, "line_reader_fuzz: %s (line starting at byte %zu)\n", what, at);
  std::abort();
}

// The capacity of the buffer after reading a line of `length` characters
// and the read that ended it: a read made with the buffer full doubles it,
// never beyond the cap and its zero byte.
std::size_t capacity_after(std::size_t length, std::size_t max_characters) {
  std::size_t capacity = kFirstLineCapacity;
  for (std::size_t count = 0; count <= length; ++count)
    if (count == capacity) capacity = std::min(2 * capacity, max_characters + 1);
  return capacity;
}

}  // namespace

// Byte 0: odd for a cap of 1 + (bytes 1-2) % kLargestCap characters, even
// for the default cap. The rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavo::fuzz::MemoryFile file;
  tavo::fuzz::Bytes bytes(data, size);
  std::size_t max_characters = tavo::markers::kMaxLineCharacters;
  if (bytes.next() & 1) max_characters = 1 + bytes.next_u16() % kLargestCap;
  const std::uint8_t* text = bytes.rest();
  const std::size_t text_size = bytes.rest_size();
  file.assign(text, text_size);
  tavo::File stream = tavo::open_file(file.path(), "r");
  require(stream != nullptr, "memory file not opened", 0);

  // Expected lines: the bytes up to each newline, then the bytes behind the
  // last newline (maybe none), ended by the end of the stream.
  std::size_t at = 0;
  for (;;) {
    const void* newline = std::memchr(text + at, '\n', text_size - at);
    const std::size_t length =
        newline ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - text) - at
                : text_size - at;
    if (length > max_characters) {
      const std::string expected =
          tavo::format_message("Line longer than %zu characters in read_string\n",
                               max_characters);
      try {
        read_line(stream.get(), max_characters);
      } catch (const tavo::Error& error) {
        require(error.what() == expected, "wrong message for a line over the cap", at);
        return 0;
      }
      require(false, "a line over the cap was not refused", at);
    }
    const Line line = read_line(stream.get(), max_characters);
    require(line.count == length, "wrong character count", at);
    require(std::memcmp(line.text.get(), text + at, length) == 0, "wrong characters", at);
    require(line.text[length] == '\0', "no zero byte behind the characters", at);
    require(line.end == (newline ? LineEnd::kNewline : LineEnd::kEndOfStream),
            "wrong line end", at);
    require(line.capacity == capacity_after(length, max_characters), "wrong capacity", at);
    const std::size_t behind = at + length + (newline ? 1 : 0);
    require(std::ftell(stream.get()) == static_cast<long>(behind),
            "stream not left behind the line", at);
    if (!newline) break;
    at = behind;
  }
  // With the end-of-file indicator set, a read returns at once, empty.
  const Line after = read_line(stream.get(), max_characters);
  require(after.count == 0 && after.text[0] == '\0' && after.end == LineEnd::kEndOfStream &&
              after.capacity == kFirstLineCapacity,
          "a read at the end of the stream was not empty", text_size);
  return 0;
}
