// The failure type of every core, and printf-style formatting of its message.
// Cores throw tavo::Error with the finished text; only the R boundary turns
// it into an R error. Nothing here touches R.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Formats like printf. The format is always a literal of the library;
// text from outside (a file name) goes in as an argument. MinGW-w64 checks
// these formats as the Microsoft runtime's: %lld and %llu, not %zu.
std::string format_message(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace tavo
