// tridiagonal_eigen against closed forms: Toeplitz spectra, orthonormal
// eigenvectors, the descending reversal and the workspace rounding.
#include "eigen/tridiagonal.h"

#include "support/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tavo::eigen::tridiagonal_eigen;
using tavo::eigen::workspace_length;

constexpr double kEps = 2.220446049250313e-16;

struct ToeplitzCase {
  std::string name;
  int n;
  double a;
  double b;
};

void PrintTo(const ToeplitzCase& c, std::ostream* os) { *os << c.name; }

class ToeplitzSpectrum : public ::testing::TestWithParam<ToeplitzCase> {};

// T with diagonal a and off-diagonal b has eigenvalues a + 2b cos(k pi/(n+1)).
TEST_P(ToeplitzSpectrum, MatchesClosedFormAndHasOrthonormalVectors) {
  const auto& c = GetParam();
  const std::size_t n = static_cast<std::size_t>(c.n);
  std::vector<double> expected(n);
  for (std::size_t k = 0; k < n; ++k)
    expected[k] = c.a + 2 * c.b * std::cos(static_cast<double>(k + 1) * M_PI / (c.n + 1));
  std::sort(expected.begin(), expected.end(), std::greater<>());

  std::vector<double> diagonal(n, c.a), off(n ? n - 1 : 0, c.b), vectors(n * n, -7.0);
  ASSERT_EQ(tridiagonal_eigen(diagonal.data(), off.data(), vectors.data(), c.n, true, true), 0);

  const double scale = std::max(std::fabs(c.a) + 2 * std::fabs(c.b), 1.0) * c.n * kEps;
  for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(diagonal[k], expected[k], 100 * scale) << k;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double dot = std::inner_product(&vectors[i * n], &vectors[i * n] + n, &vectors[j * n], 0.0);
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 100 * c.n * kEps) << i << "," << j;
    }
  // T v = lambda v for every column.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      const double* v = &vectors[j * n];
      double tv = c.a * v[i];
      if (i > 0) tv += c.b * v[i - 1];
      if (i + 1 < n) tv += c.b * v[i + 1];
      EXPECT_NEAR(tv, diagonal[j] * v[i], 100 * scale) << "column " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ToeplitzSpectrum,
    ::testing::Values(ToeplitzCase{"order2", 2, 2.0, -1.0}, ToeplitzCase{"order9", 9, 0.5, 3.0},
                      ToeplitzCase{"order64", 64, -1.0, 0.25},
                      ToeplitzCase{"order300", 300, 4.0, 1.0}),
    [](const auto& row) { return row.param.name; });

TEST(Tridiagonal, OrderZeroTouchesNothing) {
  double diagonal = 5.0, off = 6.0, vector = 7.0;
  EXPECT_EQ(tridiagonal_eigen(&diagonal, &off, &vector, 0, true, true), 0);
  EXPECT_EQ(diagonal, 5.0);
  EXPECT_EQ(vector, 7.0);
}

TEST(Tridiagonal, OrderOneGivesTheEntryAndUnitVector) {
  double diagonal = -2.5, off = 0.0, vector = 7.0;
  EXPECT_EQ(tridiagonal_eigen(&diagonal, &off, &vector, 1, true, true), 0);
  EXPECT_EQ(diagonal, -2.5);
  EXPECT_EQ(vector, 1.0);
}

// Without eigenvectors the array is never touched, so a caller may pass a
// single value, or none.
TEST(Tridiagonal, WithoutVectorsTheArrayIsLeftAlone) {
  const std::vector<double> content{1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (bool descending : {false, true}) {
    std::vector<double> diagonal{1, 5, 3}, off{0, 0}, vectors = content;
    EXPECT_EQ(tridiagonal_eigen(diagonal.data(), off.data(), vectors.data(), 3, false, descending),
              0);
    EXPECT_EQ(diagonal, descending ? (std::vector<double>{5, 3, 1}) : (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(vectors, content);
    std::vector<double> again{1, 5, 3};
    off.assign(2, 0.0);
    EXPECT_EQ(tridiagonal_eigen(again.data(), off.data(), nullptr, 3, false, descending), 0);
    EXPECT_EQ(again, diagonal);
  }
}

TEST(Tridiagonal, TooLargeOrdersAreRefusedBeforeAnyWork) {
  double value = 1.0;
  EXPECT_THROW(tridiagonal_eigen(&value, &value, &value, 46340, true, false), tavo::Error);
  EXPECT_THROW(tridiagonal_eigen(&value, &value, &value, 50000, false, false), tavo::Error);
  EXPECT_EQ(value, 1.0);
}

TEST(WorkspaceLength, ExactHalfGoesDownLargerFractionUp) {
  EXPECT_EQ(workspace_length(10.0), 10);
  EXPECT_EQ(workspace_length(10.25), 10);
  EXPECT_EQ(workspace_length(10.5), 10);
  EXPECT_EQ(workspace_length(10.75), 11);
}

}  // namespace
