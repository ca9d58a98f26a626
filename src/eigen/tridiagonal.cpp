// Tridiagonal eigen-solver over dstedc: workspace query, zero-filled
// workspaces, the decomposition, then the optional descending reversal.
// Arguments dstedc rejects (a negative order) go to LAPACK's error handler
// during the query, before anything is allocated.
#include "eigen/tridiagonal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "eigen/messages.h"
#include "support/blas_lapack.h"
#include "support/checked.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::eigen {

long long workspace_length(double reported) {
  const double whole = std::floor(reported);
  const long long length = static_cast<long long>(whole);
  return reported - whole > 0.5 ? length + 1 : length;
}

namespace {

// Every size the routine forms, and the start of the last eigenvector
// column, must be a 32-bit signed integer.
void require_addressable_order(int n, bool want_vectors) {
  if (n <= 0) return;
  const std::int64_t order = n;
  const bool last_column_fits = checked_product(order, order - 1, INT_MAX).has_value();
  const bool vector_workspace_fits =
      !want_vectors || checked_product(order, order + 4, INT_MAX - 1).has_value();
  if (!last_column_fits || !vector_workspace_fits)
    throw Error(messages::tridiagonal_order_too_large(n));
}

// Reverses the eigenvalues and, when given (vectors not null), the columns
// of the n x n eigenvector matrix with them.
void reverse_order(double* diagonal, double* vectors, int n) {
  const std::size_t rows = static_cast<std::size_t>(n);
  for (std::size_t i = 0, last = rows - 1; i < rows / 2; ++i, --last) {
    std::swap(diagonal[i], diagonal[last]);
    if (vectors)
      std::swap_ranges(vectors + i * rows, vectors + (i + 1) * rows, vectors + last * rows);
  }
}

}  // namespace

int tridiagonal_eigen(double* diagonal, double* off_diagonal, double* vectors, int n,
                      bool want_vectors, bool descending) {
  require_addressable_order(n, want_vectors);
  const char compz = want_vectors ? 'I' : 'N';
  const int ldz = want_vectors ? std::max(n, 1) : 1;
  int info = 0;

  double lwork_reported = 0.0;
  int liwork = 0;
  const int query = -1;
  F77_CALL(dstedc)(&compz, &n, diagonal, off_diagonal, vectors, &ldz, &lwork_reported, &query,
                   &liwork, &query, &info FCONE);

  const long long lwork_length = workspace_length(lwork_reported);
  if (!fits_int(lwork_length) || liwork < 0)
    throw Error(messages::tridiagonal_order_too_large(n));
  const int lwork = static_cast<int>(lwork_length);

  const std::string no_workspace = messages::tridiagonal_no_workspace(n);
  HeapBlock<double> work =
      allocate_zeroed<double>(static_cast<std::size_t>(std::max(lwork, 0)), no_workspace);
  HeapBlock<int> iwork = allocate_zeroed<int>(static_cast<std::size_t>(liwork), no_workspace);

  F77_CALL(dstedc)(&compz, &n, diagonal, off_diagonal, vectors, &ldz, work.get(), &lwork,
                   iwork.get(), &liwork, &info FCONE);

  // Without eigenvectors the caller's array may be a single value, or none.
  if (descending && n > 1) reverse_order(diagonal, want_vectors ? vectors : nullptr, n);
  return info;
}

}  // namespace tavo::eigen
