// read_line: whole lines of any length, the buffer capacity and its
// doubling (also on the newline or end behind a full buffer), where the
// stream is left, the end-of-file indicator, read errors and the length cap.
#include "markers/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "file_fixtures.h"
#include "support/error.h"

namespace {

using tavo::markers::LineEnd;
using tavo::markers::read_line;

struct LineCase {
  std::string name;
  std::size_t characters;
  bool newline;
  std::size_t capacity;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineReader : public ::testing::TestWithParam<LineCase>, protected tavo::testing::TempFolder {
};

std::string pattern(std::size_t n) {
  std::string text(n, ' ');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST_P(LineReader, ReadsTheWholeLineIntoADoublingBuffer) {
  const auto& c = GetParam();
  const std::string text = pattern(c.characters);
  const std::string path = write_file("line.txt", text + (c.newline ? "\nnext\n" : ""));
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const auto line = read_line(stream);
  EXPECT_EQ(line.count, c.characters);
  EXPECT_EQ(line.capacity, c.capacity);
  EXPECT_EQ(line.end, c.newline ? LineEnd::kNewline : LineEnd::kEndOfStream);
  EXPECT_EQ(std::string(line.text.get(), line.count), text);
  EXPECT_EQ(line.text[line.count], '\0');
  EXPECT_EQ(std::ftell(stream), static_cast<long>(c.characters + (c.newline ? 1 : 0)));
  EXPECT_EQ(std::feof(stream) != 0, !c.newline);
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LineReader,
    ::testing::Values(LineCase{"empty", 0, true, 1000}, LineCase{"one", 1, true, 1000},
                      LineCase{"c999", 999, true, 1000}, LineCase{"c1000", 1000, true, 2000},
                      LineCase{"c1000AtEnd", 1000, false, 2000},
                      LineCase{"c1001", 1001, true, 2000}, LineCase{"c1999", 1999, true, 2000},
                      LineCase{"c2000", 2000, true, 4000},
                      LineCase{"c4001AtEnd", 4001, false, 8000},
                      LineCase{"c70000", 70000, true, 128000},
                      LineCase{"nothingAtEnd", 0, false, 1000}),
    [](const auto& row) { return row.param.name; });

class LineReaderStream : public ::testing::Test, protected tavo::testing::TempFolder {};

TEST_F(LineReaderStream, StoresEveryByteButTheNewline) {
  const std::string bytes("A\0\xff\t\x80\r", 6);
  std::FILE* stream = std::fopen(write_file("bytes.txt", bytes + "\n").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const auto line = read_line(stream);
  EXPECT_EQ(std::string(line.text.get(), line.count), bytes);
  std::fclose(stream);
}

TEST_F(LineReaderStream, AStreamAtItsEndGivesAnEmptyLineAtOnce) {
  std::FILE* stream = std::fopen(write_file("two.txt", "ab\ncd").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_line(stream).count, 2u);
  const auto last = read_line(stream);
  EXPECT_EQ(std::string(last.text.get()), "cd");
  EXPECT_EQ(last.end, LineEnd::kEndOfStream);
  ASSERT_NE(std::feof(stream), 0);
  const auto after = read_line(stream);
  EXPECT_EQ(after.count, 0u);
  EXPECT_EQ(after.capacity, 1000u);
  EXPECT_EQ(after.end, LineEnd::kEndOfStream);
  EXPECT_EQ(after.text[0], '\0');
  std::fclose(stream);
}

TEST_F(LineReaderStream, AReadErrorEndsTheLineWithItsCause) {
  if (!tavo::testing::folders_open_as_streams(folder()))
    GTEST_SKIP() << "a folder does not open as a stream here";
  std::FILE* stream = std::fopen(folder().c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const auto line = read_line(stream);
  EXPECT_EQ(line.end, LineEnd::kReadError);
  EXPECT_EQ(line.error, EISDIR);
  EXPECT_EQ(line.count, 0u);
  EXPECT_STREQ(tavo::markers::read_error_text(line), "Is a directory");
  std::fclose(stream);
}

TEST_F(LineReaderStream, ALineBeyondTheMaximumIsRefused) {
  const std::string path = write_file("long.txt", pattern(1501) + "\n" + pattern(1500) + "\n");
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  try {
    read_line(stream, 1500);
    ADD_FAILURE() << "no error";
  } catch (const tavo::Error& error) {
    EXPECT_STREQ(error.what(), "Line longer than 1500 characters in read_string\n");
  }
  // A line of exactly the maximum fits: the capacity stops at maximum + 1.
  std::fseek(stream, 1502, SEEK_SET);
  const auto line = read_line(stream, 1500);
  EXPECT_EQ(line.count, 1500u);
  EXPECT_EQ(line.capacity, 1501u);
  EXPECT_EQ(line.end, LineEnd::kNewline);
  std::fclose(stream);
}

}  // namespace
