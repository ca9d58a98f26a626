// The marker text file reader: one pass over the file through the line
// reader, cells stored straight into the caller's row buffers. It never
// allocates row storage and never writes past the N rows or the 2M bytes.
#include "markers/marker_text.h"

#include "markers/line_reader.h"
#include "markers/messages.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::markers {

std::int64_t store_data_line(const char* text, std::int64_t count, std::int64_t skip,
                             std::int64_t cells, char* row) {
  std::int64_t field = 0;
  std::int64_t written = 0;
  const char* const end = text + count;
  const char* at = text;
  while (written < cells) {
    while (at != end && *at == '\t') ++at;
    if (at == end) break;
    const std::int64_t cell = field - skip;
    if (cell >= 0) {
      row[2 * cell] = *at;
      row[2 * cell + 1] = *at;
      ++written;
    }
    ++field;
    // Marker fields are mostly two characters: a plain scan beats memchr.
    while (at != end && *at != '\t') ++at;
  }
  return written;
}

void load_marker_text(char* const* rows, int lines, int columns, int skip,
                      const char* file_name, Console& console, std::int64_t* marker_fields) {
  File input = open_file(file_name, "r");
  if (!input) throw Error(kInputNotOpened);
  console.print(kLoadingGbs);
  console.flush();

  const std::int64_t data_rows = static_cast<std::int64_t>(lines) - 1;
  const std::int64_t cells = static_cast<std::int64_t>(columns) - skip;
  std::int64_t counted = 0;
  while (!std::feof(input.get())) {
    const Line line = read_line(input.get());
    if (line.end == LineEnd::kReadError) {
      input.reset();
      throw Error(format_message(kInputReadFailed, file_name, read_error_text(line)));
    }
    if (line.count < 2) continue;
    if (counted > 0 && counted <= data_rows) {
      const std::int64_t written = store_data_line(line.text.get(),
          static_cast<std::int64_t>(line.count), skip, cells, rows[counted - 1]);
      if (marker_fields) marker_fields[counted - 1] = written;
    }
    ++counted;
  }
  console.print(kStepDone);
  input.reset();
  if (counted != lines) throw Error(kLineCountMismatch);
}

}  // namespace tavo::markers
