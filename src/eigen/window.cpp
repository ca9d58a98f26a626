// Argument checks of selected_eigenvalues: sizes are formed in 64 bits
// before any is narrowed to a 32-bit LAPACK integer. The texts live in
// eigen/messages.h.
#include "eigen/window.h"

#include "eigen/messages.h"
#include "support/checked.h"
#include "support/error.h"

namespace tavo::eigen {

void check_window_arguments(const char* refused_type, std::int64_t matrix_length, int n) {
  if (refused_type) throw Error(messages::window_refused_type(refused_type));
  if (n == kMissingOrder) throw Error(messages::window_missing_order());
  if (n < 0) throw Error(messages::window_negative_order(n));
  // 92682 * 92682 wraps to 18532 in 32 bits: the product is formed in 64.
  const auto entries = checked_product(n, n, INT_MAX);
  if (!entries) throw Error(messages::window_order_too_large(n));
  if (matrix_length < *entries)
    throw Error(messages::window_matrix_too_short(matrix_length, *entries, n));
}

}  // namespace tavo::eigen
