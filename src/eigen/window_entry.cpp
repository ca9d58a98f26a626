// selected_eigenvalues: the eigenpairs of a dense symmetric matrix whose
// eigenvalues lie in (lower bound, 1.1 x the eigenvalue of largest magnitude],
// from one Lanczos estimate and LAPACK's dsyevx. LAPACK's error handler is
// R's: a rejected argument raises an R error from inside dsyevx, so across
// those calls this frame holds only R_alloc memory and protected R objects,
// never anything with a destructor.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "eigen/messages.h"
#include "eigen/window.h"
#include "exports.h"
#include "r_host.h"
#include "support/blas_lapack.h"

namespace {

// The Lanczos request: the single eigenvalue of largest magnitude (a
// negative count of smallest eigenvalues selects that mode), loosely converged.
constexpr int kLanczosWanted = 1;
constexpr int kLargestMagnitudeMode = -1;
constexpr double kLanczosTolerance = 0.01;
// The window's upper end, as a multiple of that eigenvalue.
constexpr double kUpperEndFactor = 1.1;
constexpr double kAbsoluteTolerance = 1e-4;

// nullptr for the types that R's as.double reads (double, integer,
// logical), else the type's name for the refusal.
const char* refused_type(SEXP matrix) {
  switch (TYPEOF(matrix)) {
    case REALSXP:
    case INTSXP:
    case LGLSXP:
      return nullptr;
    default:
      return Rf_type2char(TYPEOF(matrix));
  }
}

// A new list (values, vectors) without attributes, protected once.
SEXP protected_pair(SEXP values, SEXP vectors) {
  SEXP pair = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(pair, 0, values);
  SET_VECTOR_ELT(pair, 1, vectors);
  return pair;
}

SEXP empty_pair() {
  SEXP values = PROTECT(Rf_allocVector(REALSXP, 0));
  SEXP vectors = PROTECT(Rf_allocVector(REALSXP, 0));
  SEXP pair = protected_pair(values, vectors);
  UNPROTECT(3);
  return pair;
}

template <class T>
T* transient(std::size_t count) {
  return reinterpret_cast<T*>(R_alloc(count, sizeof(T)));
}

}  // namespace

SEXP selected_eigenvalues(SEXP matrix, SEXP order, SEXP lower_bound) {
  const double vl = Rf_asReal(lower_bound);
  int n = Rf_asInteger(order);
  const char* refused = refused_type(matrix);
  const R_xlen_t length = refused ? 0 : XLENGTH(matrix);
  tavo::r::run_or_error([&](tavo::Console&) {
    tavo::eigen::check_window_arguments(refused, length, n);
  });
  if (n == 0) return empty_pair();

  // An integer or logical matrix is read as its double coercion, which needs
  // a protection of its own beyond the four of the computation.
  int protections = 4;
  SEXP source = matrix;
  if (TYPEOF(matrix) != REALSXP) {
    source = PROTECT(Rf_coerceVector(matrix, REALSXP));
    ++protections;
  }
  // dsyevx overwrites the upper triangle: the caller's matrix stays intact.
  const std::size_t entries = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  double* a = transient<double>(entries);
  std::memcpy(a, REAL(source), entries * sizeof(double));
  PROTECT(matrix);

  // The Lanczos routine adds its eigenvector onto the scratch column.
  double* scratch = transient<double>(static_cast<std::size_t>(n));
  std::fill_n(scratch, n, 0.0);
  double* lambda = transient<double>(1);
  int n_largest = kLanczosWanted;
  int n_smallest = kLargestMagnitudeMode;
  double tolerance = kLanczosTolerance;
  extreme_eigenvalues(a, scratch, lambda, &n, &n_largest, &n_smallest, &tolerance);

  SEXP values = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP vectors = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(entries)));
  double* w = REAL(values);
  double* z = REAL(vectors);
  std::fill_n(z, entries, 0.0);

  const char jobz = 'V';
  const char range = 'V';
  const char uplo = 'U';
  const double vu = kUpperEndFactor * *lambda;
  const int il = -1;
  const int iu = -1;
  const double abstol = kAbsoluteTolerance;
  int m = 0;
  int info = 0;
  int* iwork = transient<int>(5 * static_cast<std::size_t>(n));
  int* ifail = transient<int>(static_cast<std::size_t>(n));

  // A rejected argument (vu not above vl) goes to LAPACK's handler here,
  // before anything is computed.
  double reported = 0.0;
  const int query = -1;
  F77_CALL(dsyevx)(&jobz, &range, &uplo, &n, a, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &n,
                   &reported, &query, iwork, ifail, &info FCONE FCONE FCONE);
  // The optimum is a whole number no larger than a few dozen times n.
  const int lwork = static_cast<int>(reported);
  double* work = transient<double>(static_cast<std::size_t>(lwork));
  F77_CALL(dsyevx)(&jobz, &range, &uplo, &n, a, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &n,
                   work, &lwork, iwork, ifail, &info FCONE FCONE FCONE);
  // dsyevx defines only the first m eigenvalues.
  std::fill(w + m, w + n, NA_REAL);

  SEXP result = protected_pair(values, vectors);
  if (info > 0) {
    // Rf_warning may jump (options(warn = 2)): the text goes into a plain
    // buffer first, so that no string is left to destroy.
    char message[tavo::r::kMessageCapacity];
    std::snprintf(message, sizeof message, "%s",
                  tavo::eigen::messages::window_unconverged(info, m).c_str());
    Rf_warning("%s", message);
  }
  UNPROTECT(protections);
  return result;
}
