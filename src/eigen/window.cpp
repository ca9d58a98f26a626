// Argument checks and messages of selected_eigenvalues. Every text the
// entry raises lives here; sizes are formed in 64 bits before any is
// narrowed to a 32-bit LAPACK integer.
#include "eigen/window.h"

#include <cstdio>

#include "support/checked.h"
#include "support/error.h"

namespace tavo::eigen {

void check_window_arguments(const char* refused_type, std::int64_t matrix_length, int n) {
  if (refused_type)
    throw Error(format_message(
        "selected_eigenvalues: matrix must be a numeric vector, not %s\n", refused_type));
  if (n == kMissingOrder) throw Error("selected_eigenvalues: order is NA\n");
  if (n < 0) throw Error(format_message("selected_eigenvalues: order %d is negative\n", n));
  // 92682 * 92682 wraps to 18532 in 32 bits: the product is formed in 64.
  const auto entries = checked_product(n, n, INT_MAX);
  if (!entries)
    throw Error(format_message(
        "selected_eigenvalues: order %d is too large for 32-bit LAPACK sizes\n", n));
  if (matrix_length < *entries)
    throw Error(format_message(
        "selected_eigenvalues: matrix holds %lld values, fewer than the %lld of an order %d "
        "matrix\n",
        static_cast<long long>(matrix_length), static_cast<long long>(*entries), n));
}

void describe_unconverged(int failed, int found, char* message, std::size_t capacity) {
  std::snprintf(message, capacity,
                "selected_eigenvalues: %d of the %d eigenvectors in the window did not converge",
                failed, found);
}

}  // namespace tavo::eigen
