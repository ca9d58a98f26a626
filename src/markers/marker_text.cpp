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

// Four bytes b0 b1 b2 b3 (b0 lowest) as the eight bytes b0 b0 b1 b1 b2 b2
// b3 b3 in memory order.
std::uint64_t doubled(std::uint64_t four) {
  std::uint64_t spread = (four | (four << 16)) & 0x0000ffff0000ffffULL;
  spread = (spread | (spread << 8)) & 0x00ff00ff00ff00ffULL;
  spread |= spread << 8;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  spread = __builtin_bswap64(spread);
#endif
  return spread;
}

// Stores runs of eight fields of width kStride - 1 (kStride - 1 characters
// and a tab each) from text, a field start, as long as the runs go on, lie
// within the `left` bytes and have cells (at most `runs` of them): the first
// character of each field twice, from out on. Returns the runs stored.
template <std::size_t kStride>
std::int64_t store_equal_runs(const char* text, std::int64_t left, std::int64_t runs,
                              char* out) {
  constexpr std::int64_t kRunBytes = 8 * kStride;
  const std::uint64_t* const pattern = kStridePatterns.words[kStride];
  std::int64_t stored = 0;
  for (; stored < runs && left >= kRunBytes; ++stored) {
    bool equal = true;
    for (std::size_t i = 0; i < kStride; ++i)
      equal &= tab_bytes(load_word(text + 8 * i, 8)) == pattern[i];
    if (!equal) break;
    // The eight first characters, then each byte doubled: two words of cells.
    std::uint64_t firsts = 0;
    for (std::size_t k = 0; k < 8; ++k)
      firsts |= std::uint64_t{static_cast<unsigned char>(text[k * kStride])} << (8 * k);
    const std::uint64_t cells[2] = {doubled(firsts & 0xffffffffULL), doubled(firsts >> 32)};
    std::memcpy(out, cells, sizeof cells);
    text += kRunBytes;
    left -= kRunBytes;
    out += sizeof cells;
  }
  return stored;
}

// store_equal_runs for a stride known only at run time.
std::int64_t store_runs(std::size_t stride, const char* text, std::int64_t left,
                        std::int64_t runs, char* out) {
  switch (stride) {
    case 2: return store_equal_runs<2>(text, left, runs, out);
    case 3: return store_equal_runs<3>(text, left, runs, out);
    case 4: return store_equal_runs<4>(text, left, runs, out);
    case 5: return store_equal_runs<5>(text, left, runs, out);
    case 6: return store_equal_runs<6>(text, left, runs, out);
    case 7: return store_equal_runs<7>(text, left, runs, out);
    default: return store_equal_runs<8>(text, left, runs, out);
  }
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
      const std::int64_t runs = store_runs(stride, text + at, left, (end_field - field) / 8,
                                           row + 2 * (field - skip));
      if (runs > 0) {
        field += 8 * runs;
        written += 8 * runs;
        at += runs * static_cast<std::int64_t>(8 * stride);
        continue;  // a run ends with a tab: tab_before stays set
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
