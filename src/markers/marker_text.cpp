// The marker text file reader: one pass over the file through the line
// reader, cells stored straight into the caller's row buffers. It never
// allocates row storage and never writes past the N rows or the 2M bytes.
#include "markers/marker_text.h"

#include <algorithm>
#include <cstring>

#include "markers/line_reader.h"
#include "markers/messages.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::markers {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowSeven = 0x7f7f7f7f7f7f7f7fULL;
constexpr std::uint64_t kTabs = 0x0909090909090909ULL;

// Eight bytes of text from at, the first in the lowest byte; bytes past
// `available` read as tabs, which start no field.
std::uint64_t load_word(const char* at, std::size_t available) {
  std::uint64_t word;
  if (available >= sizeof word) {
    std::memcpy(&word, at, sizeof word);
  } else {
    unsigned char bytes[sizeof word];
    std::memset(bytes, '\t', sizeof bytes);
    std::memcpy(bytes, at, available);
    std::memcpy(&word, bytes, sizeof word);
  }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The high bit of every byte of word that is a tab, exactly.
std::uint64_t tab_bytes(std::uint64_t word) {
  const std::uint64_t zeroed = word ^ kTabs;
  return ~(((zeroed & kLowSeven) + kLowSeven) | zeroed | kLowSeven);
}

}  // namespace

std::int64_t store_data_line(const char* text, std::int64_t count, std::int64_t skip,
                             std::int64_t cells, char* row) {
  // A field starts at a byte that is not a tab and follows a tab or the
  // line's start. Starts are found eight bytes at a time: this reads no
  // state but its arguments.
  // Field k is cell k - skip; fields from skip + cells on have no cell (a
  // negative skip leaves the first cells unwritten, never the row's end).
  if (cells <= 0) return 0;
  const std::int64_t end_field = skip + cells;
  std::int64_t field = 0;
  std::int64_t written = 0;
  std::uint64_t tab_before = 0x80;  // the line's start acts as a tab
  for (std::int64_t at = 0; at < count && field < end_field; at += 8) {
    const std::uint64_t word = load_word(text + at, static_cast<std::size_t>(count - at));
    const std::uint64_t tabs = tab_bytes(word);
    std::uint64_t starts = ~tabs & kHighBits & ((tabs << 8) | tab_before);
    tab_before = tabs >> 56;
    for (; starts != 0; starts &= starts - 1) {
      const std::int64_t cell = field++ - skip;
      if (cell >= 0) {
        // The start's high bit is bit 8i + 7 of byte i.
        const char first = static_cast<char>(word >> (__builtin_ctzll(starts) - 7));
        row[2 * cell] = first;
        row[2 * cell + 1] = first;
        ++written;
      }
      if (field == end_field) break;
    }
  }
  return written;
}

void load_marker_text(RowBuffers rows, int lines, int columns, int skip,
                      const char* file_name, Console& console, std::int64_t* marker_fields) {
  File input = open_file(file_name, "r");
  if (!input) throw Error(messages::input_not_opened());
  console.print(messages::loading_gbs());
  console.flush();
  console.check_interrupt();

  const std::int64_t data_rows = static_cast<std::int64_t>(lines) - 1;
  const std::int64_t cells = static_cast<std::int64_t>(columns) - skip;
  std::int64_t counted = 0;
  while (!std::feof(input.get())) {
    const Line line = read_line(input.get());
    if (line.end == LineEnd::kReadError) {
      input.reset();
      throw Error(messages::input_read_failed(file_name, read_error_text(line)));
    }
    if (line.count < 2) continue;
    if (counted > 0 && counted <= data_rows) {
      const std::int64_t written = store_data_line(line.text.get(),
          static_cast<std::int64_t>(line.count), skip, cells, rows[counted - 1]);
      if (marker_fields) marker_fields[counted - 1] = written;
    }
    ++counted;
  }
  console.print(messages::step_done());
  input.reset();
  if (counted != lines) throw Error(messages::line_count_mismatch());
}

}  // namespace tavo::markers
