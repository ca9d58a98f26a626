// The marker text reader: cutting a data line at tabs, the counted-line
// rules, cells written into the caller's rows and nowhere else, console
// text, and every failure with the file closed before it is thrown.
#include "markers/marker_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "file_fixtures.h"
#include "stopping_console.h"
#include "support/console.h"
#include "support/error.h"

namespace {

using tavo::testing::Interrupted;
using tavo::testing::open_descriptors;
using tavo::testing::StoppingConsole;
using tavo::markers::load_marker_text;
using tavo::markers::count_fields;
using tavo::markers::store_data_line;

struct DataLineCase {
  std::string name;
  std::string text;
  int skip;
  int cells;
  std::string row;  // the row, pre-filled with '.', after the line is stored
  long long written;
};

void PrintTo(const DataLineCase& c, std::ostream* os) { *os << c.name; }

class DataLine : public ::testing::TestWithParam<DataLineCase> {};

TEST_P(DataLine, StoresTheFirstCharacterOfEachMarkerFieldTwice) {
  const auto& c = GetParam();
  // The row, then guard bytes that no case may reach.
  const std::string guard = "####";
  std::string row = std::string(2 * static_cast<std::size_t>(c.cells), '.') + guard;
  EXPECT_EQ(store_data_line(c.text.data(), static_cast<std::int64_t>(c.text.size()), c.skip,
                            c.cells, row.data()),
            c.written);
  EXPECT_EQ(row, c.row + guard);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DataLine,
    ::testing::Values(
        DataLineCase{"worked", "s1\tA\tG", 1, 2, "AAGG", 2},
        DataLineCase{"runsOfTabs", "\t\ts1\t\tA\t\t\tG\t", 1, 2, "AAGG", 2},
        DataLineCase{"multiCharacter", "s1\tAG\tTCA", 1, 2, "AATT", 2},
        DataLineCase{"skipZero", "AC\tGT", 0, 2, "AAGG", 2},
        DataLineCase{"surplusIgnored", "s1\tA\tG\tC", 1, 2, "AAGG", 2},
        DataLineCase{"tooFewKeepsTheRest", "s1\tA", 1, 3, "AA....", 1},
        DataLineCase{"fewerThanSkip", "s1", 2, 2, "....", 0},
        DataLineCase{"blanksBelong", "s1\t A\tG ", 1, 2, "  GG", 2},
        DataLineCase{"zeroAndHighBytes", std::string("s\t\0x\t\xff", 6), 1, 2,
                     std::string("\0\0\xff\xff", 4), 2},
        DataLineCase{"noCells", "s1\tA\tG", 1, 0, "", 0},
        DataLineCase{"negativeSkipLeavesTheFirstCells", "A\tC\tG\tT", -1, 3, "..AACC", 2},
        DataLineCase{"negativeSkipBeyondTheRow", "A\tC", -3, 2, "....", 0}),
    [](const auto& row) { return row.param.name; });

// The row that cutting text at tabs gives, field by field, and the number
// of cells set: an oracle that shares nothing with the word-at-a-time scan.
std::pair<std::string, std::int64_t> cut_at_tabs(const std::string& text, int skip, int cells) {
  std::string row(2 * static_cast<std::size_t>(cells), '.');
  std::int64_t set = 0;
  int field = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\t', at), text.size());
    if (end > at) {
      const int cell = field++ - skip;
      if (cell >= 0 && cell < cells) {
        row[2 * cell] = row[2 * cell + 1] = text[at];
        ++set;
      }
    }
    at = end + 1;
  }
  return {row, set};
}

TEST(DataLineRuns, RunsOfEqualFieldsAndTheirBreaksMatchCuttingAtTabs) {
  // Runs of fields of one width (the sixteen- and eight-at-a-time paths),
  // behind leading fields that are passed over, with every kind of break: a
  // wider or narrower field, a double tab, a tab at the end, the row's last
  // cell inside a run, a line end inside a run; and the count of fields.
  const std::vector<std::string> breaks{"", "XYZW", "\t", "Q", "\t\t\t"};
  for (int width = 1; width <= 9; ++width) {
    for (const auto& brk : breaks) {
      std::string text = "id_0001\t";
      for (int k = 0; k < 40; ++k) {
        text += std::string(static_cast<std::size_t>(width), static_cast<char>('A' + k % 26));
        text += '\t';
        if (k == 19) text += brk + (brk.empty() || brk[0] == '\t' ? "" : "\t");
      }
      for (std::size_t cut : {text.size(), text.size() - 1, text.size() - 5}) {
        const std::string line = text.substr(0, cut);
        for (int skip : {1, 19})
          for (int cells : {3, 16, 27, 45}) {
            std::string row(2 * static_cast<std::size_t>(cells), '.');
            const std::int64_t written = store_data_line(
                line.data(), static_cast<std::int64_t>(line.size()), skip, cells, row.data());
            EXPECT_EQ(std::make_pair(row, written), cut_at_tabs(line, skip, cells))
                << "width " << width << " break '" << brk << "' cut " << cut << " skip "
                << skip << " cells " << cells;
            const std::int64_t fields = cut_at_tabs(line, 0, 100).second;
            EXPECT_EQ(count_fields(line.data(), static_cast<std::int64_t>(line.size()),
                                   skip + cells),
                      std::min<std::int64_t>(fields, skip + cells))
                << "width " << width << " break '" << brk << "' cut " << cut;
          }
      }
    }
  }
}

class MarkerText : public ::testing::Test, protected tavo::testing::TempFolder {
 protected:
  // N rows of 2M bytes, pre-filled with '.'.
  void make_rows(int n, int m) {
    storage_.assign(static_cast<std::size_t>(n), std::string(2 * static_cast<std::size_t>(m), '.'));
    rows_.clear();
    for (auto& row : storage_) rows_.push_back(row.data());
  }
  std::vector<std::string> storage_;
  std::vector<char*> rows_;
  tavo::StringConsole console_;
};

TEST_F(MarkerText, CountsLinesPassesOverShortOnesAndFillsTheRows) {
  const std::string path =
      write_file("m.txt", "\nh\nid\tm1\tm2\n\n1\ns1\tA\tG\ns2\tT\ny\ns3\tC\tC\tC\n");
  make_rows(3, 2);
  load_marker_text(rows_.data(), 4, 3, 1, path.c_str(), console_);
  EXPECT_EQ(storage_, (std::vector<std::string>{"AAGG", "TT..", "CCCC"}));
  EXPECT_EQ(console_.text(), "Loading GBS data...Done\n");
}

// The file is read byte for byte on every system: a carriage return is the
// last byte of its line, never half of its line end, and 0x1A is a byte
// like any other, never an end of file.
TEST_F(MarkerText, LineEndsAndControlBytesReadAlikeOnEverySystem) {
  struct Case {
    const char* name;
    std::string bytes;
    int lines;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"crlf", "id\tm1\tm2\r\ns1\tA\tG\r\ns2\tT\tA\r\n", 3, {"AAGG", "TTAA"}},
      {"crIsTheLastField", "id\r\ns1\tA\t\r\n", 2, {"AA\r\r"}},
      {"oneCharacterAndCrCounts", "id\r\nx\r\ns1\tA\tG\r\n", 3, {"....", "AAGG"}},
      {"ctrlZ", "id\ns1\t\x1a\tG\ns2\tT\x1a\tA\n", 3, {"\x1a\x1aGG", "TTAA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("m.txt", c.bytes);
    make_rows(c.lines - 1, 2);
    tavo::StringConsole console;
    load_marker_text(rows_.data(), c.lines, 3, 1, path.c_str(), console);
    EXPECT_EQ(storage_, c.rows);
    EXPECT_EQ(console.text(), "Loading GBS data...Done\n");
  }
}

TEST_F(MarkerText, TheLineCountIsCheckedOnlyAfterTheWholeFileIsReadAndClosed) {
  const std::string path = write_file("m.txt", "id\ns1\tA\ns2\tT\ns3\tG");
  for (int lines : {3, 5}) {
    make_rows(lines - 1, 1);
    tavo::StringConsole console;
    const int fds = open_descriptors();
    try {
      load_marker_text(rows_.data(), lines, 2, 1, path.c_str(), console);
      ADD_FAILURE() << "no error for lines " << lines;
    } catch (const tavo::Error& error) {
      EXPECT_STREQ(error.what(), "The file has MORE/LESS lines that those indicated by the user\n");
    }
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_EQ(console.text(), "Loading GBS data...Done\n");
    // The rows hold the data lines stored so far; unreached rows keep theirs.
    EXPECT_EQ(storage_[0], "AA");
    EXPECT_EQ(storage_[1], "TT");
    if (lines == 5) {
      EXPECT_EQ(storage_[3], "..");
    }
  }
}

TEST_F(MarkerText, AnEmptyFileMatchesZeroLinesOnly) {
  const std::string path = write_file("empty.txt", "");
  load_marker_text(nullptr, 0, 3, 1, path.c_str(), console_);
  EXPECT_EQ(console_.text(), "Loading GBS data...Done\n");
  EXPECT_THROW(load_marker_text(nullptr, 1, 3, 1, path.c_str(), console_), tavo::Error);
}

TEST_F(MarkerText, AFileThatDoesNotOpenIsThrownBeforeAnythingIsPrinted) {
  const int fds = open_descriptors();
  try {
    load_marker_text(nullptr, 1, 1, 0, (folder() + "/missing.txt").c_str(), console_);
    ADD_FAILURE() << "no error";
  } catch (const tavo::Error& error) {
    EXPECT_STREQ(error.what(), "Unable to open input file with incidence matrix\n");
  }
  EXPECT_EQ(console_.text(), "");
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(MarkerText, AReadFailureClosesTheFileFirst) {
  if (!tavo::testing::folders_open_as_streams(folder()))
    GTEST_SKIP() << "a folder does not open as a stream here";
  const int fds = open_descriptors();
  try {
    load_marker_text(nullptr, 1, 1, 0, folder().c_str(), console_);
    ADD_FAILURE() << "no error";
  } catch (const tavo::Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Unable to read input file " + folder() + ": Is a directory\n");
  }
  EXPECT_EQ(console_.text(), "Loading GBS data...");
  EXPECT_EQ(open_descriptors(), fds);
}

// Reading a file checks for an interrupt at least once per mebibyte read,
// however the bytes fall into lines, and one thrown there unwinds the load
// with the file closed.
TEST_F(MarkerText, ReadingChecksForAnInterruptEveryMebibyteAndUnwindsCleanly) {
  struct Case {
    const char* name;
    std::string text;
    int lines;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string data = "id\n";
  int data_lines = 0;
  for (; data.size() < 3 * kMiB; ++data_lines) data += "s\tA\tC\n";
  const std::vector<Case> cases{{"one long header line", std::string(3 * kMiB, 'h'), 1},
                                {"empty lines only", std::string(3 * kMiB, '\n'), 0},
                                {"data lines", data, 1 + data_lines}};
  for (const auto& c : cases) {
    const std::string path = write_file("long.txt", c.text);
    StoppingConsole counting;
    EXPECT_NO_THROW(load_marker_text(nullptr, c.lines, 2, 2, path.c_str(), counting)) << c.name;
    EXPECT_GE(counting.checks, static_cast<int>(c.text.size() / kMiB)) << c.name;
    const int fds = open_descriptors();
    StoppingConsole stopping;
    stopping.stop_at = 2;  // the first check after the open passes
    EXPECT_THROW(load_marker_text(nullptr, c.lines, 2, 2, path.c_str(), stopping), Interrupted)
        << c.name;
    EXPECT_EQ(open_descriptors(), fds) << c.name;
  }
}

}  // namespace
