// Size arithmetic that refuses to overflow: products of counts are formed in
// 64 bits and checked against the limit the caller needs (a 32-bit LAPACK
// integer, a size_t allocation).
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

namespace tavo {

// a * b when both are non-negative and the product stays within limit.
inline std::optional<std::int64_t> checked_product(std::int64_t a, std::int64_t b,
                                                   std::int64_t limit) {
  if (a < 0 || b < 0) return std::nullopt;
  if (a != 0 && b > limit / a) return std::nullopt;
  return a * b;
}

inline bool fits_int(std::int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace tavo
