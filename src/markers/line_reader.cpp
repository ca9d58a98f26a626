// The line reader: one character at a time through the stream's buffer,
// with the stream locked once per line rather than once per character.
// It never seeks and never reads a character twice.
#include "markers/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "markers/messages.h"
#include "support/error.h"
#include "support/files.h"

namespace tavo::markers {

namespace {

// Doubles the capacity, but never beyond what max_characters and the zero
// byte need, keeping the contents.
void enlarge(Line& line, std::size_t max_characters) {
  const std::size_t wanted = std::min(line.capacity * 2, max_characters + 1);
  grow(line.text, wanted, messages::line_buffer_not_enlarged());
  line.capacity = wanted;
}

}  // namespace

Line read_line(std::FILE* stream, std::size_t max_characters) {
  Line line;
  line.text = allocate<char>(kFirstLineCapacity, messages::line_buffer_unavailable());
  line.capacity = kFirstLineCapacity;

  const files::StreamLock lock(stream);
  // The end-of-file indicator changes only when a read gives no character,
  // so it is tested on entry and after such a read, not per character.
  errno = 0;
  int c = EOF;
  bool ended = files::at_end_locked(stream);
  while (!ended) {
    // Reads that find room in the buffer below the length cap need no check
    // but the character itself.
    char* const text = line.text.get();
    char* out = text + line.count;
    char* const stop = text + std::min(line.capacity, max_characters);
    while (out != stop) {
      c = files::get_locked(stream);
      if (c == '\n' || c == EOF) {
        ended = true;
        break;
      }
      *out++ = static_cast<char>(c);
    }
    line.count = static_cast<std::size_t>(out - text);
    if (ended) break;
    // A read with the buffer full grows it before the character is looked
    // at, whatever the read gives.
    c = files::get_locked(stream);
    if (line.count == line.capacity) enlarge(line, max_characters);
    if (c == '\n' || c == EOF) break;
    if (line.count == max_characters) throw Error(messages::line_too_long(max_characters));
    line.text[line.count++] = static_cast<char>(c);
  }
  if (c == '\n') {
    line.end = LineEnd::kNewline;
  } else if (!files::at_end_locked(stream)) {
    line.end = LineEnd::kReadError;
    line.error = errno;
  }
  // Every read left room behind the characters, so the zero byte fits.
  line.text[line.count] = '\0';
  return line;
}

const char* read_error_text(int error) {
  return error ? std::strerror(error) : messages::unknown_read_error();
}

}  // namespace tavo::markers
