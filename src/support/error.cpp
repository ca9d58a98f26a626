// printf-style message formatting for tavo::Error.
#include "support/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tavo {

std::string format_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    return format;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace tavo
