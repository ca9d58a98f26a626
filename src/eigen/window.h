// The checks and messages of the eigenpairs-in-a-window entry: which calls
// can be computed at all, and how a partial failure is described.
// Host-independent: refusals are thrown as tavo::Error; nothing here calls R.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace tavo::eigen {

// R's integer NA, as the host reports an order that is missing or not a number.
inline constexpr int kMissingOrder = INT_MIN;

// Refuses, before any work, a call that would read past the matrix or form
// sizes that overflow:
//   refused_type   nullptr when the matrix is a numeric vector (or one the host
//                  coerces to numeric), else the name of its type
//   matrix_length  the number of values the matrix holds
//   n              the order (kMissingOrder when missing)
// Throws tavo::Error when the matrix is not numeric, n is missing or negative,
// n * n exceeds the largest 32-bit signed integer, or the matrix holds fewer
// than n * n values (checked in that order).
void check_window_arguments(const char* refused_type, std::int64_t matrix_length, int n);

// Writes into message (capacity bytes, NUL-terminated, truncated if need be)
// the warning for `failed` of the `found` eigenvectors that did not converge.
void describe_unconverged(int failed, int found, char* message, std::size_t capacity);

}  // namespace tavo::eigen
