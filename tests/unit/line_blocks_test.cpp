// LineBlocks: the lines of a stream read in blocks against the lines that
// reading it one character at a time gives (read_line), for every block
// size from one byte up; carriage returns, zero bytes, a last line without
// a newline, lines longer than a block, the length cap, read errors and
// starting again.
#include "markers/line_blocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "markers/line_reader.h"
#include "support/error.h"

namespace {

using tavo::markers::BlockRead;
using tavo::markers::LineBlocks;

using Lines = std::vector<std::string>;

// Every line LineBlocks gives, to the end of the stream.
Lines block_lines(std::FILE* stream, std::size_t block_bytes, std::size_t cap = INT32_MAX) {
  LineBlocks reader(stream, block_bytes, cap);
  Lines lines;
  const char* text = nullptr;
  std::size_t count = 0;
  BlockRead got;
  while ((got = reader.next(text, count)) == BlockRead::kLine) lines.emplace_back(text, count);
  EXPECT_EQ(got, BlockRead::kEnd);
  return lines;
}

// The lines read_line gives, one call after another until the end-of-file
// indicator is set; an empty last piece (behind a final newline, or an
// empty stream) is no line.
Lines character_lines(std::FILE* stream) {
  Lines lines;
  while (!std::feof(stream)) {
    const auto line = tavo::markers::read_line(stream);
    lines.emplace_back(line.text.get(), line.count);
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string letters(std::size_t n) {
  std::string text(n, ' ');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

struct TextCase {
  std::string name;
  std::string bytes;
  Lines lines;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BlockLines : public ::testing::TestWithParam<TextCase>,
                   protected tavo::testing::TempFolder {};

TEST_P(BlockLines, MatchTheCharacterReaderForEveryBlockSize) {
  const auto& c = GetParam();
  const std::string path = write_file("text.txt", c.bytes);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const Lines expected = character_lines(stream);
  EXPECT_EQ(expected, c.lines);
  for (std::size_t block : {1, 2, 3, 7, 64, 4096, 1 << 20}) {
    std::rewind(stream);
    EXPECT_EQ(block_lines(stream, block), expected) << "block " << block;
  }
  std::fclose(stream);
}

const std::string kLong = letters(5000);

INSTANTIATE_TEST_SUITE_P(
    Texts, BlockLines,
    ::testing::Values(
        TextCase{"empty", "", {}},
        TextCase{"newlineOnly", "\n", {""}},
        TextCase{"emptyLinesKept", "\n\nx\n\n", {"", "", "x", ""}},
        TextCase{"lastLineWithoutNewline", "ab\ncd", {"ab", "cd"}},
        TextCase{"finalNewlineAddsNoLine", "ab\ncd\n", {"ab", "cd"}},
        TextCase{"carriageReturnsStay", "h\r\n\r\ns1\tA\r\n", {"h\r", "\r", "s1\tA\r"}},
        TextCase{"zeroAndHighBytes", std::string("a\0b\n\xff\x80\n\0", 8),
                 {std::string("a\0b", 3), "\xff\x80", std::string("\0", 1)}},
        TextCase{"longerThanBlocks", "x\n" + kLong + "\n" + kLong, {"x", kLong, kLong}},
        TextCase{"shortAndLongMixed", "a\n" + kLong + "\nb\n\n" + letters(999) + "\n",
                 {"a", kLong, "b", "", letters(999)}}),
    [](const auto& row) { return row.param.name; });

class BlockReader : public ::testing::Test, protected tavo::testing::TempFolder {};

TEST_F(BlockReader, RestartReadsAgainFromTheStreamsPosition) {
  const std::string path = write_file("text.txt", "id\ns1\tA\ns2\tT");
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  LineBlocks reader(stream, 4);
  const char* text = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(reader.next(text, count), BlockRead::kLine);
  EXPECT_EQ(std::string(text, count), "id");
  std::rewind(stream);
  reader.restart();
  Lines again;
  while (reader.next(text, count) == BlockRead::kLine) again.emplace_back(text, count);
  EXPECT_EQ(again, (Lines{"id", "s1\tA", "s2\tT"}));
  std::fclose(stream);
}

TEST_F(BlockReader, ALineOverTheCapIsRefusedWhereverItEnds) {
  struct Capped {
    std::string bytes;
    std::size_t block;
    Lines before;  // the lines given before the refusal
  };
  const std::vector<Capped> cases{
      {"0123456789\nabcdefghijk\n", 4, {"0123456789"}},
      {"0123456789\nabcdefghijk", 64, {"0123456789"}},
      {"abcdefghijklmnopqrstuvwxyz\nx\n", 3, {}}};
  for (const auto& c : cases) {
    const std::string path = write_file("capped.txt", c.bytes);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    LineBlocks reader(stream, c.block, 10);
    Lines lines;
    const char* text = nullptr;
    std::size_t count = 0;
    try {
      while (reader.next(text, count) == BlockRead::kLine) lines.emplace_back(text, count);
      ADD_FAILURE() << "no refusal for " << c.bytes;
    } catch (const tavo::Error& error) {
      EXPECT_STREQ(error.what(), "Line longer than 10 characters in read_string\n");
    }
    EXPECT_EQ(lines, c.before);
    std::fclose(stream);
  }
}

TEST_F(BlockReader, AReadErrorIsReportedWithTheSystemsReason) {
  if (!tavo::testing::folders_open_as_streams(folder()))
    GTEST_SKIP() << "a folder does not open as a stream here";
  std::FILE* stream = std::fopen(folder().c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  LineBlocks reader(stream);
  const char* text = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(reader.next(text, count), BlockRead::kReadError);
  EXPECT_EQ(reader.error(), EISDIR);
  std::fclose(stream);
}

}  // namespace
