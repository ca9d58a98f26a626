// The window entry's argument checks: which calls are refused, in which
// order, with which text, and the sizes at the edge of 32-bit integers.
#include "eigen/window.h"

#include "support/error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using tavo::eigen::check_window_arguments;

struct RefusedCase {
  std::string name;
  const char* type;
  std::int64_t length;
  int n;
  std::string message;
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, ThrowTheirMessage) {
  const auto& c = GetParam();
  try {
    check_window_arguments(c.type, c.length, c.n);
    FAIL() << "accepted";
  } catch (const tavo::Error& error) {
    EXPECT_EQ(error.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedArguments,
    ::testing::Values(
        RefusedCase{"character", "character", 0, 2,
                    "selected_eigenvalues: matrix must be a numeric vector, not character\n"},
        // The type comes first, even for an order that is refused too.
        RefusedCase{"listWithBadOrder", "list", 0, -1,
                    "selected_eigenvalues: matrix must be a numeric vector, not list\n"},
        RefusedCase{"missingOrder", nullptr, 4, INT_MIN, "selected_eigenvalues: order is NA\n"},
        RefusedCase{"negativeOrder", nullptr, 4, -1, "selected_eigenvalues: order -1 is negative\n"},
        RefusedCase{"firstOverflowingOrder", nullptr, INT64_MAX, 46341,
                    "selected_eigenvalues: order 46341 is too large for 32-bit LAPACK sizes\n"},
        // 92682^2 wraps to 18532 in 32 bits, which this length would cover.
        RefusedCase{"orderWrappingIn32Bits", nullptr, 20000, 92682,
                    "selected_eigenvalues: order 92682 is too large for 32-bit LAPACK sizes\n"},
        RefusedCase{"largestOrder", nullptr, INT_MAX, INT_MAX,
                    "selected_eigenvalues: order 2147483647 is too large for 32-bit LAPACK sizes\n"},
        RefusedCase{"oneValueShort", nullptr, 8, 3,
                    "selected_eigenvalues: matrix holds 8 values, fewer than the 9 of an order 3 "
                    "matrix\n"},
        RefusedCase{"shortAtTheLargestOrder", nullptr, 2147395599, 46340,
                    "selected_eigenvalues: matrix holds 2147395599 values, fewer than the "
                    "2147395600 of an order 46340 matrix\n"}),
    [](const auto& row) { return row.param.name; });

TEST(AcceptedArguments, ReachTheLimitsExactly) {
  EXPECT_NO_THROW(check_window_arguments(nullptr, 0, 0));
  EXPECT_NO_THROW(check_window_arguments(nullptr, 1, 1));
  EXPECT_NO_THROW(check_window_arguments(nullptr, 10, 3));
  EXPECT_NO_THROW(check_window_arguments(nullptr, 2147395600, 46340));
}

}  // namespace
