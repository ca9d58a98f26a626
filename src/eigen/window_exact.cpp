// The exact window: dsytrd on a copy of the upper triangle, dstegr over the
// value range, or over the whole spectrum when the window holds most of it
// (MRRR: O(n) work per eigenpair, orthogonal without re-orthogonalisation),
// dormtr on the vectors in the window only; and the window above a bound,
// whose few eigenpairs the block solver finds without the reduction. Workspaces are
// queried as LAPACK prescribes and checked against 32-bit sizes.
#include "eigen/window_exact.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "eigen/block_krylov.h"
#include "eigen/block_messages.h"
#include "support/blas_lapack.h"
#include "support/checked.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::eigen {

namespace {

int checked_length(double queried, int n) {
  if (!(queried >= 0.0) || queried > 2147483647.0) throw Error(block_messages::window_no_memory(n));
  return std::max(1, static_cast<int>(std::ceil(queried)));
}

void check(const char* routine, int info) {
  if (info != 0) throw Error(block_messages::window_lapack_failed(routine, info));
}

// Refuses an order out of 32-bit LAPACK's reach and a window without room.
void check_window(int n, double lower, double upper) {
  if (n < 0 || !checked_product(n, n, static_cast<std::int64_t>(SIZE_MAX / sizeof(double) / 2)))
    throw Error(block_messages::window_order(n));
  if (!(lower < upper)) throw Error(block_messages::window_bounds());
}

// The eigenvalues of the tridiagonal (diagonal d, off-diagonal e) below
// sigma, by Sylvester's law of inertia: the negative pivots of the LDL'
// factorisation of T - sigma I (a zero pivot taken as a tiny negative one).
int count_below(const double* d, const double* e, int n, double sigma) {
  int count = 0;
  double pivot = 1.0;
  for (int i = 0; i < n; ++i) {
    pivot = d[i] - sigma - (i > 0 ? e[i - 1] * e[i - 1] / pivot : 0.0);
    if (pivot == 0.0) pivot = -DBL_MIN;
    if (pivot < 0.0) ++count;
  }
  return count;
}

// The eigenvalues of the symmetric matrix (upper triangle) above sigma,
// from the signs of the eigenvalues of D in the Bunch-Kaufman factorisation
// of A - sigma I (Sylvester's law of inertia); -1 where sigma is an
// eigenvalue to rounding (a zero pivot) or a pivot is not finite.
int count_above(const double* matrix, int n, double sigma) {
  const std::size_t rows = static_cast<std::size_t>(n);
  const std::string failure = block_messages::window_no_memory(n);
  HeapBlock<double> a = allocate<double>(rows * rows, failure);
  for (std::size_t j = 0; j < rows; ++j) {
    std::memcpy(a.get() + j * rows, matrix + j * rows, sizeof(double) * (j + 1));
    a[j * rows + j] -= sigma;
  }
  HeapBlock<int> pivots = allocate<int>(rows, failure);
  const char uplo = 'U';
  const int query = -1;
  int info = 0;
  double size = 0.0;
  F77_CALL(dsytrf)(&uplo, &n, a.get(), &n, pivots.get(), &size, &query, &info FCONE);
  check("dsytrf", info);
  int lwork = checked_length(size, n);
  HeapBlock<double> work = allocate<double>(static_cast<std::size_t>(lwork), failure);
  F77_CALL(dsytrf)(&uplo, &n, a.get(), &n, pivots.get(), work.get(), &lwork, &info FCONE);
  if (info > 0) return -1;
  check("dsytrf", info);
  const auto d = [&](int i, int j) { return a[static_cast<std::size_t>(j) * rows + i]; };
  int count = 0;
  for (int k = n - 1; k >= 0; --k) {
    if (pivots[k] > 0) {
      if (!std::isfinite(d(k, k))) return -1;
      count += d(k, k) > 0.0;
      continue;
    }
    // A 2 x 2 block in rows k - 1 and k: one eigenvalue of each sign when its
    // determinant is negative, else both of its trace's sign.
    const double p = d(k - 1, k - 1), q = d(k - 1, k), r = d(k, k);
    const double determinant = p * r - q * q;
    if (!std::isfinite(determinant) || determinant == 0.0) return -1;
    count += determinant < 0.0 ? 1 : (p + r > 0.0 ? 2 : 0);
    --k;
  }
  return count;
}

// dstemr over a value range finds its eigenvalues by bisection, at a cost
// that grows with their count; over the whole spectrum it uses dqds, about
// as fast as bisection for this share of the eigenvalues.
constexpr double kWholeShare = 0.45;

// A window of at most this share of the order goes to the block solver,
// to this residual.
constexpr int kKrylovShare = 100;
constexpr double kKrylovTolerance = 1e-12;

}  // namespace

WindowExactResult window_exact(const double* matrix, int n, double lower, double upper,
                               Console& console) {
  check_window(n, lower, upper);
  WindowExactResult result;
  if (n == 0) return result;
  const std::string failure = block_messages::window_no_memory(n);
  const std::size_t rows = static_cast<std::size_t>(n);
  HeapBlock<double> a = allocate<double>(rows * rows, failure);
  for (std::size_t j = 0; j < rows; ++j)
    std::memcpy(a.get() + j * rows, matrix + j * rows, sizeof(double) * (j + 1));
  HeapBlock<double> d = allocate<double>(rows, failure);
  HeapBlock<double> e = allocate<double>(rows, failure);
  HeapBlock<double> tau = allocate<double>(rows, failure);
  const char uplo = 'U';
  const int query = -1;
  int info = 0;

  double size = 0.0;
  F77_CALL(dsytrd)(&uplo, &n, a.get(), &n, d.get(), e.get(), tau.get(), &size, &query,
                   &info FCONE);
  check("dsytrd", info);
  int lwork = checked_length(size, n);
  HeapBlock<double> work = allocate<double>(static_cast<std::size_t>(lwork), failure);
  F77_CALL(dsytrd)(&uplo, &n, a.get(), &n, d.get(), e.get(), tau.get(), work.get(), &lwork,
                   &info FCONE);
  check("dsytrd", info);
  work.reset();
  console.check_interrupt();

  // dstegr hands dstemr room for n vectors.
  HeapBlock<double> z = allocate<double>(rows * rows, failure);
  HeapBlock<double> w = allocate<double>(rows, failure);
  HeapBlock<int> support = allocate<int>(2 * rows, failure);
  const char jobz = 'V';
  // A window of most of the spectrum is taken from all of it.
  const int inside =
      count_below(d.get(), e.get(), n, upper) - count_below(d.get(), e.get(), n, lower);
  const char range = inside >= kWholeShare * n ? 'A' : 'V';
  int none = 0;
  double abstol = 0.0;  // not used by dstemr
  double vl = lower;
  double vu = upper;
  int found = 0;
  int iquery = 0;
  int lwork_query = -1;
  int liwork_query = -1;
  F77_CALL(dstegr)(&jobz, &range, &n, d.get(), e.get(), &vl, &vu, &none, &none, &abstol, &found,
                   w.get(), z.get(), &n, support.get(), &size, &lwork_query, &iquery,
                   &liwork_query, &info FCONE FCONE);
  check("dstegr", info);
  lwork = checked_length(size, n);
  int liwork = std::max(1, iquery);
  work = allocate<double>(static_cast<std::size_t>(lwork), failure);
  HeapBlock<int> iwork = allocate<int>(static_cast<std::size_t>(liwork), failure);
  F77_CALL(dstegr)(&jobz, &range, &n, d.get(), e.get(), &vl, &vu, &none, &none, &abstol, &found,
                   w.get(), z.get(), &n, support.get(), work.get(), &lwork, iwork.get(), &liwork,
                   &info FCONE FCONE);
  check("dstegr", info);
  work.reset();
  iwork.reset();
  console.check_interrupt();
  if (range == 'A') {
    // The pairs in (lower, upper]: the values ascend.
    const int first = static_cast<int>(std::upper_bound(w.get(), w.get() + found, lower) - w.get());
    const int last = static_cast<int>(std::upper_bound(w.get(), w.get() + found, upper) - w.get());
    found = last - first;
    std::memmove(w.get(), w.get() + first, sizeof(double) * found);
    std::memmove(z.get(), z.get() + rows * first, sizeof(double) * rows * found);
  }

  if (found > 0) {
    const char side = 'L';
    const char trans = 'N';
    F77_CALL(dormtr)(&side, &uplo, &trans, &n, &found, a.get(), &n, tau.get(), z.get(), &n, &size,
                     &query, &info FCONE FCONE FCONE);
    check("dormtr", info);
    lwork = checked_length(size, n);
    work = allocate<double>(static_cast<std::size_t>(lwork), failure);
    F77_CALL(dormtr)(&side, &uplo, &trans, &n, &found, a.get(), &n, tau.get(), z.get(), &n,
                     work.get(), &lwork, &info FCONE FCONE FCONE);
    check("dormtr", info);
    console.check_interrupt();
  }
  result.values.assign(w.get(), w.get() + found);
  result.vectors.assign(z.get(), z.get() + rows * static_cast<std::size_t>(found));
  return result;
}

WindowExactResult window_above(const double* matrix, int n, double lower, double upper,
                               Console& console) {
  check_window(n, lower, upper);
  if (n < kKrylovShare) return window_exact(matrix, n, lower, upper, console);
  const int count = count_above(matrix, n, lower);
  console.check_interrupt();
  if (count == 0) return WindowExactResult{};
  if (count < 0 || count > n / kKrylovShare) return window_exact(matrix, n, lower, upper, console);
  DenseSymmetricOperator op(matrix, n);
  BlockEigenRequest request;
  request.n_largest = count;
  request.tolerance = kKrylovTolerance;
  BlockEigenResult found = block_eigenpairs(op, request, console);
  const bool inside = std::all_of(found.values.begin(), found.values.end(),
                                  [&](double v) { return v > lower && v <= upper; });
  if (!found.converged || !inside) return window_exact(matrix, n, lower, upper, console);
  // The top pairs descend; the window ascends.
  WindowExactResult result;
  const std::size_t rows = static_cast<std::size_t>(n);
  result.values.assign(found.values.rbegin(), found.values.rend());
  result.vectors.resize(rows * count);
  for (int j = 0; j < count; ++j)
    std::memcpy(result.vectors.data() + rows * j,
                found.vectors.data() + rows * (count - 1 - j), sizeof(double) * rows);
  return result;
}

}  // namespace tavo::eigen
