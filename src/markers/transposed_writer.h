// The transposed binary format: the cells of row buffers appended to a file
// marker by marker, and the whole conversion of a marker text file into it.
// Host-independent: status lines go to the Console given, failures are
// thrown as tavo::Error.
#pragma once

#include <cstddef>
#include <cstdio>

#include "markers/marker_text.h"
#include "support/console.h"

namespace tavo::markers {

inline constexpr std::size_t kTransposeBlockBytes = std::size_t{1} << 20;

// Writes the marker-major run of rows[0..row_count-1], each of 2 * cells
// bytes, to stream: for each cell j, the two bytes of cell j of every row in
// row order. The run is formed in blocks of at most block_bytes (at least 2)
// from the heap, one fwrite per block. Returns false when a write fails or
// is short (errno tells why); the block is released on every path.
// Throws tavo::Error when the block cannot be obtained.
bool write_marker_major(RowBuffers rows, std::size_t row_count, std::size_t cells,
                        std::FILE* stream, std::size_t block_bytes = kTransposeBlockBytes);

// Appends the marker-major run to out_file_name, opened in mode "a+b" (a
// missing file is created). Prints "Writing original data in transposed
// binary format..." once the file is open and "Done\n" once it is closed.
// Throws tavo::Error when the file cannot be opened, or when a write or the
// close fails; the file is then cut back to the length it had before.
void append_marker_major(RowBuffers rows, std::size_t row_count, std::size_t cells,
                         const char* out_file_name, Console& console);

// Converts the marker text file file_name (lines counted lines, header
// included; columns fields per data line, of which skip leading ones) and
// appends the 2 * (columns - skip) * (lines - 1) bytes of its transposed run
// to out_file_name. The cells are held in memory from the heap, released on
// every path.
// Throws tavo::Error, before the output file is touched, when the cells
// cannot be held (sizes that overflow, a heap that cannot supply them), when
// reading fails (see load_marker_text), or when a data line has fewer marker
// fields than columns - skip; then as append_marker_major does.
void convert_marker_text(const char* file_name, int lines, int columns, int skip,
                         const char* out_file_name, Console& console);

}  // namespace tavo::markers
