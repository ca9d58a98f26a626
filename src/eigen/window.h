// The argument checks of the eigenpairs-in-a-window entry: which calls can
// be computed at all. Host-independent: refusals are thrown as tavo::Error;
// nothing here calls R or LAPACK.
#pragma once

#include <climits>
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

}  // namespace tavo::eigen
