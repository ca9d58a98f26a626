// The messages of the eigen routines, word for word, in one place. Each
// returns the finished text of a tavo::Error; nothing here prints.
#pragma once

#include <string>

#include "support/error.h"

namespace tavo::eigen::messages {

inline std::string lanczos_negative_order(int n) {
  return format_message("extreme_eigenvalues: the order %d is negative\n", n);
}

inline std::string lanczos_largest_outside(int m, int n) {
  return format_message("extreme_eigenvalues: n_largest is %d, outside 0 to the order %d\n", m,
                        n);
}

inline std::string lanczos_smallest_above(int k, int n) {
  return format_message("extreme_eigenvalues: n_smallest is %d, above the order %d\n", k, n);
}

inline std::string lanczos_no_memory(int n) {
  return format_message(
      "extreme_eigenvalues: unable to allocate the working memory for order %d\n", n);
}

}  // namespace tavo::eigen::messages
