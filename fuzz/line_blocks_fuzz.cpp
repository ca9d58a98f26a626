// Fuzz target for tavo::markers::LineBlocks against the character reader
// read_line: any bytes as the stream, any block size from one byte, the
// default length cap or a small one. Aborts when the lines differ in any
// byte or in number, when one refuses a line over the cap and the other does
// not (or in other words); the lines before a refusal must agree too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "markers/line_blocks.h"
#include "markers/line_reader.h"
#include "memory_file.h"
#include "support/error.h"
#include "support/owners.h"

namespace {

using tavo::markers::BlockRead;
using tavo::markers::LineBlocks;

constexpr unsigned kLargestCap = 600;
constexpr unsigned kLargestBlock = 300;

void require(bool holds, const char* what, std::size_t line) {
  if (holds) return;
  std::fprintf(stderr, "line_blocks_fuzz: %s (line %zu)\n", what, line);
  std::abort();
}

// The lines of a reader to the end, or to its refusal, whose message goes
// into refusal.
struct Reading {
  std::vector<std::string> lines;
  std::string refusal;
};

Reading by_characters(std::FILE* stream, std::size_t cap) {
  Reading reading;
  try {
    while (!std::feof(stream)) {
      const auto line = tavo::markers::read_line(stream, cap);
      require(line.end != tavo::markers::LineEnd::kReadError, "read error", reading.lines.size());
      reading.lines.emplace_back(line.text.get(), line.count);
    }
  } catch (const tavo::Error& error) {
    reading.refusal = error.what();
  }
  // An empty piece behind the last newline is no line of the block reader.
  if (reading.refusal.empty() && !reading.lines.empty() && reading.lines.back().empty())
    reading.lines.pop_back();
  return reading;
}

Reading by_blocks(std::FILE* stream, std::size_t block, std::size_t cap) {
  Reading reading;
  try {
    LineBlocks reader(stream, block, cap);
    const char* text = nullptr;
    std::size_t count = 0;
    BlockRead got;
    while ((got = reader.next(text, count)) == BlockRead::kLine)
      reading.lines.emplace_back(text, count);
    require(got == BlockRead::kEnd, "read error", reading.lines.size());
  } catch (const tavo::Error& error) {
    reading.refusal = error.what();
  }
  return reading;
}

}  // namespace

// Byte 0: the block size, 1 + (bytes 0-1) % kLargestBlock. Byte 2: odd for
// a cap of 1 + (bytes 3-4) % kLargestCap characters, even for the default.
// The rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavo::fuzz::MemoryFile file;
  tavo::fuzz::Bytes bytes(data, size);
  const std::size_t block = 1 + bytes.next_u16() % kLargestBlock;
  std::size_t cap = tavo::markers::kMaxLineCharacters;
  if (bytes.next() & 1) cap = 1 + bytes.next_u16() % kLargestCap;
  file.assign(bytes.rest(), bytes.rest_size());

  tavo::File characters = tavo::open_file(file.path(), "r");
  tavo::File blocks = tavo::open_file(file.path(), "r");
  require(characters && blocks, "memory file not opened", 0);
  const Reading expected = by_characters(characters.get(), cap);
  const Reading got = by_blocks(blocks.get(), block, cap);
  require(got.refusal == expected.refusal, "different refusal", got.lines.size());
  require(got.lines.size() == expected.lines.size(), "different number of lines",
          got.lines.size());
  for (std::size_t i = 0; i < got.lines.size(); ++i)
    require(got.lines[i] == expected.lines[i], "different line", i);
  return 0;
}
