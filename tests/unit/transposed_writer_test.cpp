// The transposed binary writer: the blocked marker-major run against a
// cell-by-cell oracle over shapes and block sizes, appending, failed writes
// cut back, and the whole conversion with its refusals.
#include "markers/transposed_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "support/console.h"
#include "support/error.h"

namespace {

using tavo::testing::open_descriptors;
using tavo::markers::append_marker_major;
using tavo::markers::convert_marker_text;
using tavo::markers::write_marker_major;

struct Shape {
  std::string name;
  std::size_t rows;
  std::size_t cells;
  std::size_t block_bytes;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class MarkerMajor : public ::testing::TestWithParam<Shape>, protected tavo::testing::TempFolder {};

// Row r, cell j holds two distinct bytes derived from (r, j).
std::vector<std::string> numbered_rows(std::size_t rows, std::size_t cells) {
  std::vector<std::string> result(rows, std::string(2 * cells, ' '));
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < cells; ++j) {
      result[r][2 * j] = static_cast<char>((r * 31 + j * 7) % 251);
      result[r][2 * j + 1] = static_cast<char>((r * 13 + j * 17 + 101) % 253);
    }
  return result;
}

TEST_P(MarkerMajor, MatchesTheCellByCellOrder) {
  const auto& s = GetParam();
  auto rows = numbered_rows(s.rows, s.cells);
  std::vector<char*> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  std::string expected;
  for (std::size_t j = 0; j < s.cells; ++j)
    for (std::size_t r = 0; r < s.rows; ++r) expected += rows[r].substr(2 * j, 2);

  const std::string path = write_file("run.tbin", "");
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(write_marker_major(pointers.data(), s.rows, s.cells, stream, s.block_bytes));
  std::fclose(stream);
  EXPECT_EQ(read_file(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MarkerMajor,
    ::testing::Values(Shape{"worked", 2, 2, 1 << 20}, Shape{"oneRow", 1, 1000, 1 << 20},
                      Shape{"oneMarker", 1000, 1, 1 << 20},
                      Shape{"tilesAndBlocks", 37, 1001, 4096},
                      Shape{"blockNotAMultipleOfRows", 7, 300, 30},
                      Shape{"oddBlockBytes", 5, 9, 21},
                      Shape{"squareTilesAndRemainders", 130, 200, 1 << 20},
                      Shape{"moreRowsThanABlock", 301, 5, 64},
                      Shape{"rowRunsAcrossTiles", 150, 3, 200},
                      Shape{"oneCellPerBlock", 3, 4, 2}, Shape{"noRows", 0, 5, 64},
                      Shape{"noCells", 5, 0, 64}),
    [](const auto& row) { return row.param.name; });

class TransposedFile : public ::testing::Test, protected tavo::testing::TempFolder {
 protected:
  tavo::StringConsole console_;
};

TEST_F(TransposedFile, AppendsBehindTheEarlierContents) {
  std::string first = "AAGG", second = "TTAA";
  char* rows[] = {first.data(), second.data()};
  const std::string path = write_file("out.tbin", "earlier");
  append_marker_major(rows, 2, 2, path.c_str(), console_);
  EXPECT_EQ(read_file(path), "earlierAATTGGAA");
  EXPECT_EQ(console_.text(), "Writing original data in transposed binary format...Done\n");
}

TEST_F(TransposedFile, AFailedWriteIsThrownAndLeavesNoDescriptor) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  std::string row = "AAGG";
  char* rows[] = {row.data()};
  const int fds = open_descriptors();
  try {
    append_marker_major(rows, 1, 2, "/dev/full", console_);
    ADD_FAILURE() << "no error";
  } catch (const tavo::Error& error) {
    EXPECT_STREQ(error.what(), "Function read_write_gbs: unable to write file /dev/full in "
                               "binary format: No space left on device\n");
  }
  EXPECT_EQ(console_.text(), "Writing original data in transposed binary format...");
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(TransposedFile, AnUnopenableOutputIsThrownBeforeAnythingIsPrinted) {
  std::string row = "AA";
  char* rows[] = {row.data()};
  try {
    append_marker_major(rows, 1, 1, folder().c_str(), console_);
    ADD_FAILURE() << "no error";
  } catch (const tavo::Error& error) {
    EXPECT_STREQ(error.what(), "Unable to open file for writting in binary format...\n");
  }
  EXPECT_EQ(console_.text(), "");
}

TEST_F(TransposedFile, ConvertsTheWorkedExample) {
  const std::string input = write_file("in.txt", "id\tm1\tm2\ns1\tA\tG\ns2\tT\tA\n");
  const std::string output = write_file("out.tbin", "x");
  convert_marker_text(input.c_str(), 3, 3, 1, output.c_str(), console_);
  EXPECT_EQ(read_file(output), "xAATTGGAA");
  EXPECT_EQ(console_.text(), "Loading GBS data...Done\n"
                             "Writing original data in transposed binary format...Done\n");
}

TEST_F(TransposedFile, ConversionRefusalsLeaveTheOutputUntouched) {
  const std::string input = write_file("in.txt", "id\ns1\tA\tG\ns2\tT\n");
  const std::string output = write_file("out.tbin", "x");
  struct Refusal {
    int lines, columns, skip;
    std::string message;
  };
  const std::vector<Refusal> refusals{
      {3, 3, 1, "Function read_write_gbs: data line 2 of file " + input +
                    " has 1 marker fields, fewer than the 2 expected\n"},
      {3, 3, -1, "Function read_write_gbs: data line 1 of file " + input +
                     " has 3 marker fields, fewer than the 4 expected\n"},
      {2147483647, 2147483647, -2147483647,
       "Function read_write_gbs: 2147483646 data lines of 4294967294 marker cells are too "
       "many to hold in memory\n"}};
  for (const auto& refusal : refusals) {
    try {
      convert_marker_text(input.c_str(), refusal.lines, refusal.columns, refusal.skip,
                          output.c_str(), console_);
      ADD_FAILURE() << "no error for " << refusal.message;
    } catch (const tavo::Error& error) {
      EXPECT_EQ(std::string(error.what()), refusal.message);
    }
    EXPECT_EQ(read_file(output), "x");
  }
}

}  // namespace
