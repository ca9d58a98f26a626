// Fuzz target for tavo::eigen::tridiagonal_eigen: any finite symmetric
// tridiagonal matrix of order 0..64 decoded from the bytes. Aborts when a
// result is not finite or not an accurate, orthonormal eigen-decomposition.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "bytes.h"
#include "eigen/tridiagonal.h"

namespace {

constexpr int kMaxOrder = 64;
constexpr double kEps = std::numeric_limits<double>::epsilon();
// Allowed error, in units of n * max|T(i,j)| * eps (LAPACK's tests use 30).
constexpr double kTolerance = 100.0;
// Without eigenvectors dstedc runs dsterf, which works on the squares of the
// off-diagonal and loses accuracy (1e-7 relative to max|T(i,j)| and far
// worse; reference LAPACK 3.11) on graded matrices: entries beyond about
// 1e139 (corpus inputs values-only-graded-*), a nonzero entry below about
// 1e-80 times max|T(i,j)| (values-only-tiny-diagonal), or one of about
// 1e-145 and below whatever the others (values-only-subnormal-square,
// values-only-tiny-diagonal). Eigenvalues only
// are compared with the full run only when max|T(i,j)| lies within
// kValuesOnlyRange of 1 and every nonzero entry is at least kValuesOnlyFloor
// and kValuesOnlyGrading times max|T(i,j)| (no error beyond 2% of the
// allowed one in 10^7 random such matrices); otherwise they must still be
// finite.
constexpr double kValuesOnlyRange = 0x1p332;    // about 1e100
constexpr double kValuesOnlyGrading = 0x1p-240;  // about 6e-73
constexpr double kValuesOnlyFloor = 0x1p-400;    // about 4e-121

using tavo::fuzz::Bytes;

// Entries stay within kLargest, so that every eigenvalue (at most
// 3 max|T(i,j)| in magnitude) is a finite double.
constexpr double kLargest = std::numeric_limits<double>::max() / 8;
constexpr int kLargestExponent = 1013;  // 128 * 2^1013 < kLargest
constexpr int kSmallestExponent = -1074;

// Byte 0: the order. Byte 1: how entries are written: raw doubles (8 bytes;
// non-finite ones read as 0, ones beyond kLargest are divided by 16), small
// integers -4..3 (1 byte: ties and zero couplings), or signed bytes times a
// shared power of two (2 bytes of exponent, then 1 byte each: matrices near
// overflow or underflow).
struct Matrix {
  std::vector<double> diagonal;
  std::vector<double> off_diagonal;
};

Matrix decode(Bytes& bytes) {
  const int n = bytes.next() % (kMaxOrder + 1);
  const int form = bytes.next() % 3;
  int exponent = 0;
  if (form == 2) {
    const int raw = static_cast<int>(bytes.next_u16());
    exponent = raw % (kLargestExponent - kSmallestExponent + 1) + kSmallestExponent;
  }
  auto entry = [&]() -> double {
    switch (form) {
      case 0: {
        const double value = bytes.next_double();
        if (!std::isfinite(value)) return 0.0;
        return std::fabs(value) > kLargest ? value / 16 : value;
      }
      case 1:
        return static_cast<double>(static_cast<std::int8_t>(bytes.next()) / 32);
      default:
        return std::ldexp(static_cast<double>(static_cast<std::int8_t>(bytes.next())), exponent);
    }
  };
  Matrix t;
  for (int i = 0; i < n; ++i) t.diagonal.push_back(entry());
  for (int i = 0; i + 1 < n; ++i) t.off_diagonal.push_back(entry());
  return t;
}

void require(bool holds, const char* what, int n) {
  if (holds) return;
  std::fprintf(stderr, "tridiagonal_fuzz: %s at order %d\n", what, n);
  std::abort();
}

// Also fails on a NaN measure.
void require_within(double measured, double allowed, const char* what, int n) {
  if (measured <= allowed) return;
  std::fprintf(stderr, "tridiagonal_fuzz: %s at order %d (%g, allowed %g)\n", what, n, measured,
               allowed);
  std::abort();
}

// The same doubles bit for bit (a deterministic run reversed, NaN included).
bool same_bits(const double* a, const double* b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

struct Result {
  std::vector<double> values;
  std::vector<double> vectors;
  int status = 0;
};

Result solve(const Matrix& t, std::vector<double> vectors, bool want_vectors, bool descending) {
  Result r{t.diagonal, std::move(vectors), 0};
  std::vector<double> off = t.off_diagonal;
  const int n = static_cast<int>(r.values.size());
  r.status = tavo::eigen::tridiagonal_eigen(r.values.data(), off.data(), r.vectors.data(), n,
                                            want_vectors, descending);
  return r;
}

// Eigenpairs of T, checked on T / scale so that no product overflows.
// subnormal_floor is the absolute error that subnormal entries allow, in the
// same units.
void check_decomposition(const Matrix& t, const Result& r, double scale, double subnormal_floor) {
  const int n = static_cast<int>(t.diagonal.size());
  const std::size_t rows = t.diagonal.size();
  const double allowed = kTolerance * n * kEps + subnormal_floor;
  for (std::size_t j = 0; j < rows; ++j) {
    require(std::isfinite(r.values[j]), "eigenvalue not finite", n);
    require(j == 0 || r.values[j - 1] <= r.values[j], "eigenvalues not ascending", n);
    // Gershgorin: |lambda| <= largest absolute row sum <= 3 * scale.
    require_within(std::fabs(r.values[j]) / scale, 3.0 + allowed,
                   "eigenvalue outside the Gershgorin bound", n);
  }
  for (double v : r.vectors) require(std::isfinite(v), "eigenvector entry not finite", n);

  for (std::size_t j = 0; j < rows; ++j) {
    const double* v = &r.vectors[j * rows];
    const double lambda = r.values[j] / scale;
    for (std::size_t i = 0; i < rows; ++i) {
      double tv = t.diagonal[i] / scale * v[i];
      if (i > 0) tv += t.off_diagonal[i - 1] / scale * v[i - 1];
      if (i + 1 < rows) tv += t.off_diagonal[i] / scale * v[i + 1];
      require_within(std::fabs(tv - lambda * v[i]), allowed, "eigenpair residual too large", n);
    }
    for (std::size_t k = 0; k <= j; ++k) {
      double dot = 0.0;
      for (std::size_t i = 0; i < rows; ++i) dot += v[i] * r.vectors[k * rows + i];
      require_within(std::fabs(dot - (k == j ? 1.0 : 0.0)), kTolerance * n * kEps,
                     "columns not orthonormal", n);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const Matrix t = decode(bytes);
  const int n = static_cast<int>(t.diagonal.size());
  const std::size_t rows = t.diagonal.size();

  double scale = 0.0;
  for (double x : t.diagonal) scale = std::max(scale, std::fabs(x));
  for (double x : t.off_diagonal) scale = std::max(scale, std::fabs(x));
  if (scale == 0.0) scale = 1.0;
  const double subnormal_floor = kTolerance * n * std::numeric_limits<double>::denorm_min() / scale;

  // Ascending with eigenvectors; a NaN left in `vectors` would show as not finite.
  const Result up = solve(t, std::vector<double>(rows * rows, std::nan("")), true, false);
  require(up.status >= 0, "dstedc rejected a valid argument", n);
  if (up.status == 0) check_decomposition(t, up, scale, subnormal_floor);

  // Descending: the same decomposition, reversed exactly.
  const Result down = solve(t, std::vector<double>(rows * rows, 0.0), true, true);
  require(down.status == up.status, "descending run reported another status", n);
  for (std::size_t j = 0; j < rows; ++j) {
    const std::size_t mirror = rows - 1 - j;
    require(same_bits(&down.values[j], &up.values[mirror], 1),
            "descending eigenvalues not reversed", n);
    require(same_bits(down.vectors.data() + j * rows, up.vectors.data() + mirror * rows, rows),
            "descending eigenvectors not reversed", n);
  }

  // Eigenvalues only, descending: close to the full run's; `vectors` is left
  // as it was.
  std::vector<double> content(rows * rows);
  for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<double>(k);
  const Result values = solve(t, content, false, true);
  const double smallest = std::max(kValuesOnlyFloor, kValuesOnlyGrading * scale);
  auto graded = [smallest](double x) { return x != 0.0 && std::fabs(x) < smallest; };
  const bool comparable = scale <= kValuesOnlyRange && scale >= 1 / kValuesOnlyRange &&
                          std::none_of(t.diagonal.begin(), t.diagonal.end(), graded) &&
                          std::none_of(t.off_diagonal.begin(), t.off_diagonal.end(), graded);
  require(values.status >= 0, "dstedc rejected a valid argument", n);
  require(values.vectors == content,
          "vectors touched without eigenvectors", n);
  for (std::size_t j = 0; j < rows; ++j) {
    const std::size_t mirror = rows - 1 - j;
    if (values.status != 0 || up.status != 0) continue;
    require(std::isfinite(values.values[j]), "eigenvalue without vectors not finite", n);
    if (!comparable) continue;
    require_within(std::fabs(values.values[j] - up.values[mirror]) / scale,
                   kTolerance * n * kEps + subnormal_floor,
                   "eigenvalues without vectors disagree", n);
  }
  return 0;
}
