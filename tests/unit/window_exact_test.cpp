// window_exact against matrices of known spectrum: windows of every width,
// the open lower and closed upper end, scales from 1e-150 to 1e150,
// repeated eigenvalues, empty windows, residuals and orthogonality
// recomputed here, the interrupt point and refused calls; window_above on
// windows at the top, narrow ones (the block solver's) among them.
#include "eigen/window_exact.h"

#include "support/error.h"
#include "test_matrices.h"
#include "stopping_console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tavo::eigen::window_above;
using tavo::eigen::window_exact;
using tavo::eigen::WindowExactResult;
using tavo::testing::Matrix;
using tavo::testing::rotated;

struct Case {
  std::string name;
  std::vector<double> spectrum;
  double lower;
  double upper;
};

std::vector<double> ladder(int n, double step) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = step * (i + 1);
  return v;
}

void expect_exact(const Case& c, const WindowExactResult& r, double accuracy = 1e-13) {
  const Matrix m = rotated(c.spectrum);
  std::vector<double> want;
  for (auto it = m.spectrum.rbegin(); it != m.spectrum.rend(); ++it)
    if (*it > c.lower && *it <= c.upper) want.push_back(*it);
  const double scale = std::max(std::fabs(m.spectrum.front()), std::fabs(m.spectrum.back()));
  const double bound = accuracy * scale;
  ASSERT_EQ(r.values.size(), want.size());
  ASSERT_EQ(r.vectors.size(), want.size() * m.n);
  const int count = static_cast<int>(want.size());
  for (int k = 0; k < count; ++k) {
    EXPECT_NEAR(r.values[k], want[k], bound) << k;
    const double* x = r.vectors.data() + static_cast<std::size_t>(k) * m.n;
    long double sum = 0.0L;
    for (int i = 0; i < m.n; ++i) {
      long double y = -static_cast<long double>(r.values[k]) * x[i];
      for (int l = 0; l < m.n; ++l) y += static_cast<long double>(m.a[static_cast<std::size_t>(l) * m.n + i]) * x[l];
      sum += y * y;
    }
    EXPECT_LE(std::sqrt(static_cast<double>(sum)), bound) << "residual " << k;
    for (int l = 0; l <= k; ++l) {
      double dot = 0.0;
      for (int i = 0; i < m.n; ++i) dot += x[i] * r.vectors[static_cast<std::size_t>(l) * m.n + i];
      EXPECT_NEAR(dot, l == k ? 1.0 : 0.0, accuracy) << k << "," << l;
    }
  }
}

TEST(WindowExact, KnownSpectra) {
  std::vector<Case> cases{
      {"whole spectrum", ladder(120, 1.0), 0.0, 121.0},
      {"a tenth at the top", ladder(120, 1.0), 108.5, 200.0},
      {"interior", ladder(120, 1.0), 40.5, 52.5},
      {"one eigenvalue", ladder(120, 1.0), 59.5, 60.5},
      {"empty", ladder(120, 1.0), 60.25, 60.75},
      {"tiny scale", ladder(120, 1e-150), 0.0, 6.05e-149},
      {"huge scale", ladder(120, 1e150), 6.05e151, 2e152},
      {"negative", ladder(120, -1.0), -50.5, -10.5},
      {"repeated", std::vector<double>(60, 3.0), 2.0, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix m = rotated(c.spectrum);
    tavo::StringConsole console;
    expect_exact(c, window_exact(m.a.data(), m.n, c.lower, c.upper, console));
  }
}

std::vector<double> with_top(std::vector<double> v, const std::vector<double>& top) {
  for (std::size_t i = 0; i < top.size(); ++i) v[v.size() - 1 - i] = top[i];
  return v;
}

TEST(WindowAbove, TopWindows) {
  // Order 400 takes windows of up to 4 eigenvalues to the block solver.
  std::vector<Case> cases{
      {"top 3", ladder(400, 1.0), 397.5, 401.0},
      {"a cluster of 4", with_top(ladder(400, 1.0), {500.0, 500.0, 500.0 - 1e-6, 499.0}), 450.0, 501.0},
      {"6 copies, beyond the solver's block", with_top(ladder(600, 1.0), std::vector<double>(6, 700.0)),
       650.0, 701.0},
      {"empty above the top", ladder(400, 1.0), 400.5, 401.0},
      {"wide", ladder(400, 1.0), 100.5, 401.0},
      {"negative definite", ladder(400, -1.0), -2.5, 0.0},
      {"tiny scale", ladder(400, 1e-150), 3.985e-148, 4.1e-148},
      {"huge scale", ladder(400, 1e150), 3.985e152, 4.1e152},
      {"small order", ladder(60, 1.0), 58.5, 61.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix m = rotated(c.spectrum);
    tavo::StringConsole console;
    expect_exact(c, window_above(m.a.data(), m.n, c.lower, c.upper, console), 1e-12);
  }
}

TEST(WindowExact, OrderZeroAndOne) {
  tavo::StringConsole console;
  EXPECT_TRUE(window_exact(nullptr, 0, 0.0, 1.0, console).values.empty());
  const double a = 2.5;
  const WindowExactResult r = window_exact(&a, 1, 2.0, 3.0, console);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0], 2.5);
  EXPECT_EQ(std::fabs(r.vectors[0]), 1.0);
  EXPECT_TRUE(window_exact(&a, 1, 2.5, 3.0, console).values.empty());  // lower end open
}

TEST(WindowExact, InterruptPointBetweenSteps) {
  const Matrix m = rotated(ladder(40, 1.0));
  tavo::testing::StoppingConsole counting;
  window_exact(m.a.data(), m.n, 0.0, 50.0, counting);
  ASSERT_EQ(counting.checks, 3);
  tavo::testing::StoppingConsole stopping;
  stopping.stop_at = 2;
  EXPECT_THROW(window_exact(m.a.data(), m.n, 0.0, 50.0, stopping), tavo::testing::Interrupted);
}

TEST(WindowExact, Refusals) {
  const double a = 1.0;
  tavo::StringConsole console;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(window_exact(&a, -1, 0.0, 1.0, console), tavo::Error);
  EXPECT_THROW(window_exact(&a, 1, 1.0, 1.0, console), tavo::Error);
  EXPECT_THROW(window_exact(&a, 1, 2.0, 1.0, console), tavo::Error);
  EXPECT_THROW(window_exact(&a, 1, nan, 1.0, console), tavo::Error);
  EXPECT_THROW(window_exact(&a, 1, 0.0, nan, console), tavo::Error);
}

}  // namespace
