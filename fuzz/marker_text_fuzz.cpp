// Fuzz target for tavo::markers::load_marker_text (and store_data_line under
// it) and for the conversion in bands: any bytes as the marker text file,
// small lines, columns and skip of either sign. Aborts when a cell differs
// from what cutting the lines at tabs gives, a byte outside the cells is
// written (guard bytes), the console is off, the line-count error is wrong,
// a file stays open, or converting in bands of a few markers writes, prints
// or fails otherwise than holding every marker at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "file_fixtures.h"
#include "markers/marker_text.h"
#include "markers/transposed_writer.h"
#include "memory_file.h"
#include "support/console.h"
#include "support/error.h"

namespace {

constexpr std::size_t kGuard = 16;
constexpr int kArgumentRange = 40;

void require(bool holds, const char* what, long long where) {
  if (holds) return;
  std::fprintf(stderr, "marker_text_fuzz: %s (%lld)\n", what, where);
  std::abort();
}

using Text = std::basic_string<std::uint8_t>;

// The pieces between newlines, the last one ended by the end of the file.
std::vector<Text> split(const Text& text, std::uint8_t separator) {
  std::vector<Text> pieces(1);
  for (std::uint8_t c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// A byte pattern that differs from row to row and from byte to byte.
std::uint8_t fill_byte(std::size_t row, std::size_t i) {
  return static_cast<std::uint8_t>(0xa5 + 7 * row + 13 * i);
}

}  // namespace

// Bytes 0-2: lines, columns and skip, each a byte % kArgumentRange - 4
// (lines - 2). Byte 3: the band of the banded conversion, 1 + byte % 8
// markers. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavo::fuzz::MemoryFile file, whole_output, banded_output;
  tavo::fuzz::Bytes bytes(data, size);
  const int lines = bytes.next() % kArgumentRange - 2;
  const int columns = bytes.next() % kArgumentRange - 4;
  const int skip = bytes.next() % kArgumentRange - 4;
  const std::size_t band = 1 + bytes.next() % 8;
  const Text text(bytes.rest(), bytes.rest_size());
  file.assign(text.data(), text.size());

  // N row buffers of 2M bytes (none below zero), each inside guard bytes.
  const std::size_t rows_n = static_cast<std::size_t>(std::max(lines - 1, 0));
  const long long cells = static_cast<long long>(columns) - skip;
  const std::size_t row_bytes = static_cast<std::size_t>(std::max(2 * cells, 0LL));
  std::vector<std::vector<std::uint8_t>> buffers(rows_n,
                                                 std::vector<std::uint8_t>(row_bytes + 2 * kGuard));
  for (std::size_t r = 0; r < rows_n; ++r)
    for (std::size_t i = 0; i < buffers[r].size(); ++i) buffers[r][i] = fill_byte(r, i);
  std::vector<std::vector<std::uint8_t>> expected = buffers;
  std::vector<char*> rows;
  for (auto& buffer : buffers) rows.push_back(reinterpret_cast<char*>(buffer.data() + kGuard));

  // What the counted-line rules and cutting at tabs give.
  long long counted = 0;
  for (const Text& line : split(text, '\n')) {
    if (line.size() < 2) continue;
    const long long d = counted++;
    if (d == 0 || d > static_cast<long long>(rows_n)) continue;
    long long field = 0;
    for (const Text& value : split(line, '\t')) {
      if (value.empty()) continue;
      const long long cell = field++ - skip;
      if (cell < 0 || cell >= cells) continue;
      expected[d - 1][kGuard + 2 * cell] = value[0];
      expected[d - 1][kGuard + 2 * cell + 1] = value[0];
    }
  }

  tavo::StringConsole console;
  const int descriptors = tavo::testing::open_descriptors();
  std::string message;
  try {
    tavo::markers::load_marker_text(rows.data(), lines, columns, skip, file.path(), console);
  } catch (const tavo::Error& error) {
    message = error.what();
  }
  require(tavo::testing::open_descriptors() == descriptors, "a file stayed open", descriptors);
  require(console.text() == "Loading GBS data...Done\n", "wrong console text", counted);
  const char* const mismatch = "The file has MORE/LESS lines that those indicated by the user\n";
  require(message == (counted == lines ? "" : mismatch), "wrong line-count outcome", counted);
  for (std::size_t r = 0; r < rows_n; ++r) {
    for (std::size_t i = 0; i < buffers[r].size(); ++i) {
      const bool guard = i < kGuard || i >= kGuard + row_bytes;
      require(buffers[r][i] == expected[r][i],
              guard ? "a guard byte was written" : "wrong cell byte",
              static_cast<long long>(r * 1000 + i));
    }
  }

  // The conversion in bands writes what it writes holding every marker at
  // once, fails the same way and prints the same.
  const std::uint8_t earlier[] = {'x', 'y'};
  struct Converted {
    std::string message, console;
  };
  auto convert = [&](tavo::fuzz::MemoryFile& output, std::size_t band_markers) {
    output.assign(earlier, sizeof earlier);
    tavo::StringConsole printed;
    Converted result;
    try {
      tavo::markers::convert_marker_text(file.path(), lines, columns, skip, output.path(),
                                         printed, band_markers);
    } catch (const tavo::Error& error) {
      result.message = error.what();
    }
    result.console = printed.text();
    return result;
  };
  const Converted whole = convert(whole_output, static_cast<std::size_t>(std::max(cells, 1LL)));
  const Converted banded = convert(banded_output, band);
  require(banded.message == whole.message, "banded conversion fails otherwise", counted);
  require(banded.console == whole.console, "banded conversion prints otherwise", counted);
  require(tavo::testing::TempFolder::read_file(banded_output.path()) ==
              tavo::testing::TempFolder::read_file(whole_output.path()),
          "banded conversion writes otherwise", counted);
  require(tavo::testing::open_descriptors() == descriptors, "a file stayed open", descriptors);
  return 0;
}
