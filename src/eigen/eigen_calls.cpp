// The .Call routines of the eigen R functions. The caller's matrix is read
// where it lies, never copied; the results are new R vectors that the cores
// write into directly.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "calls.h"
#include "eigen/lanczos.h"
#include "r_host.h"
#include "support/error.h"

namespace tavo::r {

namespace {

// Whether every entry of the upper triangle of the n x n matrix a is finite:
// the routines read no other entry.
bool upper_triangle_finite(const double* a, int n) {
  const auto order = static_cast<std::size_t>(n);
  for (std::size_t l = 0; l < order; ++l) {
    const double* column = a + l * order;
    for (std::size_t i = 0; i <= l; ++i)
      if (!std::isfinite(column[i])) return false;
  }
  return true;
}

void check_finite(SEXP x, int n) {
  if (!upper_triangle_finite(REAL(x), n))
    throw Error("'x' must hold finite values in its upper triangle");
}

}  // namespace

SEXP call_extreme_eigenvalues(SEXP x, SEXP n_largest, SEXP n_smallest, SEXP tolerance) {
  int n = 0, m = 0, k = 0;
  double epsilon = 0.0;
  run_or_error([&](Console&) {
    n = square_matrix_argument(x, "x");
    m = int_argument(n_largest, "n_largest");
    k = int_argument(n_smallest, "n_smallest");
    epsilon = real_argument(tolerance, "tolerance");
    // The result's size needs the counts in range before the core sees them.
    if (m < 0 || m > n || k > n)
      throw Error("'n_largest' and 'n_smallest' must lie within 0 to the order of 'x'");
    check_finite(x, n);
  });
  const int columns = m + std::max(k, 0);
  SEXP values = PROTECT(Rf_allocVector(REALSXP, columns));
  SEXP vectors = PROTECT(Rf_allocMatrix(REALSXP, n, columns));
  // The core adds each eigenvector onto its column.
  std::fill_n(REAL(vectors), XLENGTH(vectors), 0.0);
  eigen::LanczosRun run;
  run_or_error([&](Console& console) {
    run = eigen::extreme_eigenpairs(REAL(x), REAL(vectors), REAL(values), n, m, k, epsilon,
                                    console);
  });

  SEXP counts = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(counts)[0] = m;
  INTEGER(counts)[1] = k;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, vectors);
  SET_VECTOR_ELT(result, 2, counts);
  SET_VECTOR_ELT(result, 3, Rf_ScalarInteger(run.iterations));
  SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(run.converged));
  UNPROTECT(4);
  return result;
}

}  // namespace tavo::r
