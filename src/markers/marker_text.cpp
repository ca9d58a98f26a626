// The marker text file reader: one pass over the file in large blocks,
// cells stored straight into the caller's row buffers. It never allocates
// row storage and never writes past the N rows or the 2M bytes.
#include "markers/marker_text.h"

#include <algorithm>
#include <cstring>

#include "markers/messages.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::markers {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowSeven = 0x7f7f7f7f7f7f7f7fULL;
constexpr std::uint64_t kTabs = 0x0909090909090909ULL;
// The widest fields (with their tab) that are stored eight at a time.
constexpr std::size_t kMaxStride = 8;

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

// The tab bytes of eight fields of equal width, each `stride` - 1
// characters and one tab, starting at a field start: stride words, in the
// form tab_bytes gives (the high bit of each tab byte).
struct StridePatterns {
  std::uint64_t words[kMaxStride + 1][kMaxStride] = {};
  constexpr StridePatterns() {
    for (std::size_t stride = 2; stride <= kMaxStride; ++stride)
      for (std::size_t at = stride - 1; at < 8 * stride; at += stride)
        words[stride][at / 8] |= std::uint64_t{0x80} << (8 * (at % 8));
  }
};
constexpr StridePatterns kStridePatterns;

// Stores the first characters of the eight fields of width stride - 1 at
// text into cells cell .. cell + 7 of row, when the 8 * stride bytes at
// text are exactly such fields; returns whether they were.
bool store_equal_fields(const char* text, std::size_t stride, std::uint64_t first_tabs,
                        std::int64_t cell, char* row) {
  const std::uint64_t* const pattern = kStridePatterns.words[stride];
  if (first_tabs != pattern[0]) return false;
  for (std::size_t i = 1; i < stride; ++i)
    if (tab_bytes(load_word(text + 8 * i, 8)) != pattern[i]) return false;
  char* out = row + 2 * cell;
  for (std::size_t k = 0; k < 8; ++k, out += 2) {
    out[0] = text[k * stride];
    out[1] = text[k * stride];
  }
  return true;
}

}  // namespace

std::int64_t store_data_line(const char* text, std::int64_t count, std::int64_t skip,
                             std::int64_t cells, char* row) {
  // A field starts at a byte that is not a tab and follows a tab or the
  // line's start. Starts are found eight bytes at a time; where a word
  // begins a run of eight fields of one short width (two-letter calls,
  // one-digit codes), the run is checked against that width's tab pattern
  // and stored whole. This reads no state but its arguments.
  // Field k is cell k - skip; fields from skip + cells on have no cell (a
  // negative skip leaves the first cells unwritten, never the row's end).
  if (cells <= 0) return 0;
  const std::int64_t end_field = skip + cells;
  std::int64_t field = 0;
  std::int64_t written = 0;
  std::uint64_t tab_before = 0x80;  // the line's start acts as a tab
  for (std::int64_t at = 0; at < count && field < end_field;) {
    const std::int64_t left = count - at;
    const std::uint64_t word = load_word(text + at, static_cast<std::size_t>(left));
    const std::uint64_t tabs = tab_bytes(word);
    if (tab_before && field >= skip && end_field - field >= 8 && (tabs & 0xff) == 0 &&
        tabs != 0) {
      const std::size_t stride = static_cast<std::size_t>(__builtin_ctzll(tabs)) / 8 + 1;
      if (left >= static_cast<std::int64_t>(8 * stride) &&
          store_equal_fields(text + at, stride, tabs, field - skip, row)) {
        field += 8;
        written += 8;
        at += static_cast<std::int64_t>(8 * stride);
        continue;  // the run ends with a tab: tab_before stays set
      }
    }
    std::uint64_t starts = ~tabs & kHighBits & ((tabs << 8) | tab_before);
    tab_before = tabs >> 56;
    at += 8;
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

std::int64_t count_fields(const char* text, std::int64_t count, std::int64_t limit) {
  std::int64_t fields = 0;
  std::uint64_t tab_before = 0x80;
  for (std::int64_t at = 0; at < count && fields < limit; at += 8) {
    const std::uint64_t tabs =
        tab_bytes(load_word(text + at, static_cast<std::size_t>(count - at)));
    fields += __builtin_popcountll(~tabs & kHighBits & ((tabs << 8) | tab_before));
    tab_before = tabs >> 56;
  }
  return std::min(fields, std::max<std::int64_t>(limit, 0));
}

void load_marker_text(RowBuffers rows, int lines, int columns, int skip,
                      const char* file_name, Console& console) {
  // Binary mode: the file gives the same lines and cells on every system.
  // Windows' text mode would drop a carriage return before each newline
  // (a one-character line plus CR would no longer count, a CR field would
  // vanish) and end the file at a 0x1A byte; POSIX systems read the bytes
  // as they are in either mode.
  File input = open_file(file_name, "rb");
  if (!input) throw Error(messages::input_not_opened());
  console.print(messages::loading_gbs());
  console.flush();
  console.check_interrupt();

  const std::int64_t data_rows = static_cast<std::int64_t>(lines) - 1;
  const std::int64_t cells = static_cast<std::int64_t>(columns) - skip;
  LineBlocks reader(input.get(), kLineBlockBytes, kMaxLineCharacters, &console);
  const std::int64_t counted = read_data_lines(
      reader, file_name, [&](std::int64_t d, const char* text, std::size_t count) {
        if (d > data_rows) return;
        store_data_line(text, static_cast<std::int64_t>(count), skip, cells, rows[d - 1]);
      });
  console.print(messages::step_done());
  input.reset();
  if (counted != lines) throw Error(messages::line_count_mismatch());
}

}  // namespace tavo::markers
