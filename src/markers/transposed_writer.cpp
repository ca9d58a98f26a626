// Writes the transposed binary format. The row buffers are transposed in
// blocks (tiles of cells so that reads and writes stay in cache) and each
// block goes out with one fwrite on an unbuffered stream, so that a failed
// write leaves nothing pending in stdio and the file can be cut back.
#include "markers/transposed_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "markers/marker_text.h"
#include "markers/messages.h"
#include "support/checked.h"
#include "support/error.h"
#include "support/files.h"
#include "support/owners.h"

namespace tavo::markers {

namespace {

constexpr std::size_t kCellBytes = 2;
// The side of the square tiles of the transpose: a tile's source and
// target lines (64 rows of 128 bytes each way) stay in the first-level cache.
constexpr std::size_t kTile = 64;

// Cells [cell_begin, cell_end) of rows [row_begin, row_end) into out in
// marker-major order: cell j of row r goes to position
// (j - cell_begin) * (row_end - row_begin) + (r - row_begin), in tiles.
void transpose(RowBuffers rows, std::size_t row_begin, std::size_t row_end,
               std::size_t cell_begin, std::size_t cell_end, char* out) {
  const std::size_t stride = row_end - row_begin;
  for (std::size_t r0 = row_begin; r0 < row_end; r0 += kTile) {
    const std::size_t r1 = std::min(row_end, r0 + kTile);
    for (std::size_t j0 = cell_begin; j0 < cell_end; j0 += kTile) {
      const std::size_t j1 = std::min(cell_end, j0 + kTile);
      for (std::size_t j = j0; j < j1; ++j) {
        char* target = out + kCellBytes * ((j - cell_begin) * stride + (r0 - row_begin));
        for (std::size_t r = r0; r < r1; ++r, target += kCellBytes)
          std::memcpy(target, rows[r] + kCellBytes * j, kCellBytes);
      }
    }
  }
}

// count elements from malloc, their byte size already checked by the caller.
template <class T>
HeapBlock<T> allocate_array(std::size_t count) {
  return allocate<T>(count, messages::working_memory_unavailable(count * sizeof(T)));
}

bool write_all(const char* bytes, std::size_t size, std::FILE* stream) {
  return std::fwrite(bytes, 1, size, stream) == size;
}

[[noreturn]] void fail_output(const char* out_file_name, int error) {
  throw Error(messages::output_write_failed(out_file_name, std::strerror(error)));
}

// A failed write: the file is cut back to its former length, and the
// message says whether that failed too. strerror's text is copied before
// the second call can overwrite it.
[[noreturn]] void fail_output(const char* out_file_name, int error, files::Offset length,
                              int cut_error) {
  if (cut_error == 0) fail_output(out_file_name, error);
  const std::string reason = std::strerror(error);
  throw Error(messages::output_not_cut_back(out_file_name, reason.c_str(),
                                            static_cast<long long>(length),
                                            std::strerror(cut_error)));
}

}  // namespace

bool write_marker_major(RowBuffers rows, std::size_t row_count, std::size_t cells,
                        std::FILE* stream, std::size_t block_bytes) {
  if (row_count == 0 || cells == 0) return true;
  const std::size_t block_cells = std::max<std::size_t>(block_bytes / kCellBytes, 1);
  HeapBlock<char> block = allocate_array<char>(block_cells * kCellBytes);
  char* const out = block.get();

  if (row_count <= block_cells) {
    // Whole markers per block: the cell of every row, marker after marker.
    const std::size_t per_block = block_cells / row_count;
    for (std::size_t first = 0; first < cells; first += per_block) {
      const std::size_t last = std::min(cells, first + per_block);
      transpose(rows, 0, row_count, first, last, out);
      if (!write_all(out, kCellBytes * (last - first) * row_count, stream)) return false;
    }
    return true;
  }
  // More rows than a block holds: each marker goes out in runs of rows.
  for (std::size_t j = 0; j < cells; ++j) {
    for (std::size_t first = 0; first < row_count; first += block_cells) {
      const std::size_t last = std::min(row_count, first + block_cells);
      transpose(rows, first, last, j, j + 1, out);
      if (!write_all(out, kCellBytes * (last - first), stream)) return false;
    }
  }
  return true;
}

void append_marker_major(RowBuffers rows, std::size_t row_count, std::size_t cells,
                         const char* out_file_name, Console& console) {
  File output = open_file(out_file_name, "a+b");
  if (!output) throw Error(messages::output_not_opened());
  console.print(messages::writing_transposed());
  console.flush();
  console.check_interrupt();

  // Everything goes straight to the file: nothing is left in a stdio buffer
  // that a later close could still write behind a cut-back.
  std::setvbuf(output.get(), nullptr, _IONBF, 0);
  const files::Offset before = files::size(output.get());
  if (before < 0) fail_output(out_file_name, errno);

  if (!write_marker_major(rows, row_count, cells, output.get())) {
    const int error = errno;
    fail_output(out_file_name, error, before, files::cut_back(output.get(), before));
  }
  if (files::close(output.release()) != 0) {
    const int error = errno;
    fail_output(out_file_name, error, before, files::cut_back(out_file_name, before));
  }
  console.print(messages::step_done());
}

void convert_marker_text(const char* file_name, int lines, int columns, int skip,
                         const char* out_file_name, Console& console) {
  const std::int64_t data_rows = std::max<std::int64_t>(std::int64_t{lines} - 1, 0);
  const std::int64_t cells = std::max<std::int64_t>(std::int64_t{columns} - skip, 0);
  // 2MN bytes of cells and N counts, each within what one heap block can
  // address.
  const bool fits =
      checked_product(data_rows, static_cast<std::int64_t>(kCellBytes) * cells, PTRDIFF_MAX).has_value() &&
      checked_product(data_rows, sizeof(std::int64_t), PTRDIFF_MAX).has_value();
  if (!fits)
    throw Error(messages::row_storage_too_large(static_cast<long long>(data_rows),
                                                static_cast<long long>(cells)));
  const std::size_t rows_n = static_cast<std::size_t>(data_rows);
  const std::size_t row_bytes = kCellBytes * static_cast<std::size_t>(cells);

  // The N row buffers of 2M bytes lie back to back in one block. Both
  // blocks are only reserved here: the system supplies their pages as lines
  // arrive, so a declared count far beyond the file costs nothing before
  // the line count is refused.
  HeapBlock<char> storage = allocate_array<char>(rows_n * row_bytes);
  HeapBlock<std::int64_t> written = allocate_array<std::int64_t>(rows_n);
  const RowBuffers rows(storage.get(), row_bytes);

  load_marker_text(rows, lines, columns, skip, file_name, console, written.get());
  // The fresh row buffers hold whatever the heap left: a cell no field
  // filled must never reach the output.
  for (std::size_t r = 0; r < rows_n; ++r)
    if (written[r] < cells)
      throw Error(messages::data_line_too_short(static_cast<long long>(r + 1), file_name,
                                                static_cast<long long>(written[r]),
                                                static_cast<long long>(cells)));

  append_marker_major(rows, rows_n, static_cast<std::size_t>(cells), out_file_name,
                      console);
}

}  // namespace tavo::markers
