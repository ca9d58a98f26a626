// The eigen routines at the R boundary. Each operation has one function that
// runs its core on unpacked arguments; over it the raw entries
// (mgcv_trisymeig, extreme_eigenvalues, selected_eigenvalues) and the .Call
// routines of the R functions only unpack their arguments and write back
// their results.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "eigen/block_krylov.h"
#include "eigen/lanczos.h"
#include "eigen/messages.h"
#include "eigen/tridiagonal.h"
#include "eigen/window.h"
#include "eigen/window_exact.h"
#include "exports.h"
#include "r/calls.h"
#include "r/host.h"
#include "support/error.h"

namespace tavo::r {

namespace {

// count values of R's transient memory, which R releases after the call.
template <class T>
T* transient(std::size_t count) {
  return reinterpret_cast<T*>(R_alloc(count, sizeof(T)));
}

// ---- Lanczos ----------------------------------------------------------------

// One request of the Lanczos core; the counts are read and written back as
// extreme_eigenpairs does.
struct LanczosCall {
  const double* matrix;
  int n;
  int n_largest;
  int n_smallest;
  double tolerance;
};

eigen::LanczosRun run_lanczos(LanczosCall& call, double* eigenvectors, double* eigenvalues) {
  eigen::LanczosRun run;
  run_or_error([&](Console& console) {
    run = eigen::extreme_eigenpairs(call.matrix, eigenvectors, eigenvalues, call.n,
                                    call.n_largest, call.n_smallest, call.tolerance, console);
  });
  return run;
}

// ---- The window -------------------------------------------------------------

// One window call: a private copy of the matrix (dsyevx overwrites its upper
// triangle), the upper end from the Lanczos core, then dsyevx on that copy.
// Its buffers are R_alloc memory and it owns nothing: dsyevx runs outside
// run_or_error, since LAPACK's error handler is R's and a rejected argument
// (an empty window) leaves from inside dsyevx without unwinding.
class WindowCall {
 public:
  // matrix: n x n with n >= 1; only its upper triangle is read.
  WindowCall(const double* matrix, int n, double lower_bound)
      : n_(n), lower_bound_(lower_bound), copy_(transient<double>(entries())) {
    std::memcpy(copy_, matrix, entries() * sizeof(double));
    double* scratch = transient<double>(rows());
    run_or_error([&](Console& console) {
      upper_end_ = eigen::window_upper_end(copy_, scratch, n_, console);
    });
  }

  double lower_bound() const { return lower_bound_; }
  double upper_end() const { return upper_end_; }

  // Every eigenpair in (lower_bound, upper_end], ascending, into values (n)
  // and the columns of vectors (n x n, zero after the pairs found); warns
  // when eigenvectors did not converge. Returns how many were found.
  int eigenpairs(double* values, double* vectors) {
    const eigen::WindowProblem problem{n_,     lower_bound_, upper_end_,
                                       copy_,  values,       vectors,
                                       transient<int>(5 * rows()), transient<int>(rows())};
    const int lwork = eigen::window_workspace_length(problem);
    double* work = transient<double>(static_cast<std::size_t>(lwork));
    const eigen::WindowResult result = eigen::window_eigenpairs(problem, work, lwork);
    if (result.info > 0) {
      // Rf_warning may jump (options(warn = 2)): the text goes into a plain
      // buffer first, so that no string is left to destroy.
      char message[kMessageCapacity];
      std::snprintf(message, sizeof message, "%s",
                    eigen::messages::window_unconverged(result.info, result.found).c_str());
      Rf_warning("%s", message);
    }
    return result.found;
  }

 private:
  std::size_t rows() const { return static_cast<std::size_t>(n_); }
  std::size_t entries() const { return rows() * rows(); }

  int n_;
  double lower_bound_;
  double* copy_;
  double upper_end_ = 0.0;
};

// A new list of two elements, protected once, holding what the caller
// stores into it.
SEXP protected_pair() { return PROTECT(Rf_allocVector(VECSXP, 2)); }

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

// The order of x, a square double matrix with a finite upper triangle.
int finite_matrix_argument(SEXP x) {
  const int n = square_matrix_argument(x, "x");
  if (!upper_triangle_finite(REAL(x), n)) throw Error(eigen::messages::api_matrix_not_finite());
  return n;
}

// ---- Results made inside a run -------------------------------------------

// A double vector (columns < 0) or matrix, allocated under R_UnwindProtect
// so that a failed allocation unwinds the core's objects as an exception,
// and protected (run_or_error's error or jump resets the protection stack).
struct RealAllocation {
  int rows;
  int columns;
  SEXP out;
};

SEXP allocate_real(void* data) {
  auto* a = static_cast<RealAllocation*>(data);
  a->out = a->columns < 0 ? Rf_allocVector(REALSXP, a->rows)
                          : Rf_allocMatrix(REALSXP, a->rows, a->columns);
  return R_NilValue;
}

SEXP protected_real(int rows, int columns = -1) {
  RealAllocation a{rows, columns, R_NilValue};
  call_protected(allocate_real, &a, unwind_token());
  return PROTECT(a.out);
}

// ---- The block eigensolver ------------------------------------------------

// The result of a block run written back into R vectors, made inside the
// run while the core's result is alive.
struct BlockOutcome {
  SEXP values = R_NilValue;
  SEXP vectors = R_NilValue;
  SEXP residuals = R_NilValue;
  int n_top = 0;
  int n_bottom = 0;
  int applications = 0;
  bool converged = false;
};

BlockOutcome run_block(const double* matrix, int n, const eigen::BlockEigenRequest& request) {
  BlockOutcome outcome;
  run_or_error([&](Console& console) {
    eigen::DenseSymmetricOperator op(matrix, n);
    const eigen::BlockEigenResult r = eigen::block_eigenpairs(op, request, console);
    const int count = static_cast<int>(r.values.size());
    outcome.values = protected_real(count);
    outcome.vectors = protected_real(n, count);
    outcome.residuals = protected_real(count);
    std::copy(r.values.begin(), r.values.end(), REAL(outcome.values));
    std::copy(r.vectors.begin(), r.vectors.end(), REAL(outcome.vectors));
    std::copy(r.residuals.begin(), r.residuals.end(), REAL(outcome.residuals));
    outcome.n_top = r.n_top;
    outcome.n_bottom = r.n_bottom;
    outcome.applications = r.applications;
    outcome.converged = r.converged;
  });
  return outcome;
}

// ---- The exact window -----------------------------------------------------

// An upper end above every eigenvalue: the largest absolute row sum of the
// symmetric matrix the upper triangle defines (Gershgorin), widened.
double gershgorin_upper_end(const double* a, int n) {
  const auto order = static_cast<std::size_t>(n);
  double* sums = transient<double>(order);
  std::fill_n(sums, order, 0.0);
  for (std::size_t l = 0; l < order; ++l) {
    const double* column = a + l * order;
    for (std::size_t i = 0; i < l; ++i) {
      sums[i] += std::fabs(column[i]);
      sums[l] += std::fabs(column[i]);
    }
    sums[l] += std::fabs(column[l]);
  }
  const double largest = *std::max_element(sums, sums + order);
  return largest > 0.0 ? 2.0 * largest : 1.0;
}

// The window's matrix order and lower end, checked.
void read_window_arguments(SEXP x, SEXP lower_bound, int& n, double& lower) {
  n = finite_matrix_argument(x);
  lower = real_argument(lower_bound, "lower_bound");
}

}  // namespace

// ---- The .Call routines of the R functions ---------------------------------

SEXP call_extreme_eigenvalues(SEXP x, SEXP n_largest, SEXP n_smallest, SEXP tolerance) {
  LanczosCall call{};
  run_or_error([&](Console&) {
    call.n = finite_matrix_argument(x);
    call.matrix = REAL(x);
    call.n_largest = int_argument(n_largest, "n_largest");
    call.n_smallest = int_argument(n_smallest, "n_smallest");
    call.tolerance = real_argument(tolerance, "tolerance");
    // The result's size needs the counts in range before the core runs.
    eigen::check_lanczos_arguments(call.n, call.n_largest, call.n_smallest, call.tolerance);
  });
  const int columns = call.n_largest + std::max(call.n_smallest, 0);
  SEXP values = PROTECT(Rf_allocVector(REALSXP, columns));
  SEXP vectors = PROTECT(Rf_allocMatrix(REALSXP, call.n, columns));
  // The core adds each eigenvector onto its column.
  std::fill_n(REAL(vectors), XLENGTH(vectors), 0.0);
  const eigen::LanczosRun run = run_lanczos(call, REAL(vectors), REAL(values));

  SEXP counts = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(counts)[0] = call.n_largest;
  INTEGER(counts)[1] = call.n_smallest;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, vectors);
  SET_VECTOR_ELT(result, 2, counts);
  SET_VECTOR_ELT(result, 3, Rf_ScalarInteger(run.iterations));
  SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(run.converged));
  UNPROTECT(4);
  return result;
}

// The window is tested before dsyevx, so that dsyevx sees no argument it
// rejects; the pairs come in decreasing order, as eigen() has them.
SEXP call_selected_eigenvalues(SEXP x, SEXP lower_bound) {
  int n = 0;
  double lower = 0.0;
  run_or_error([&](Console&) {
    read_window_arguments(x, lower_bound, n, lower);
    eigen::check_window_arguments(XLENGTH(x), n);
  });
  SEXP result = protected_pair();
  if (n == 0) {
    SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, 0));
    SET_VECTOR_ELT(result, 1, Rf_allocMatrix(REALSXP, 0, 0));
    UNPROTECT(1);
    return result;
  }
  WindowCall call(REAL(x), n, lower);
  run_or_error([&](Console&) {
    if (!(call.lower_bound() < call.upper_end()))
      throw Error(eigen::messages::api_window_empty(call.lower_bound(), call.upper_end()));
  });
  const std::size_t rows = static_cast<std::size_t>(n);
  double* ascending_values = transient<double>(rows);
  double* ascending_vectors = transient<double>(rows * rows);
  const int found = call.eigenpairs(ascending_values, ascending_vectors);
  SEXP values = PROTECT(Rf_allocVector(REALSXP, found));
  SEXP vectors = PROTECT(Rf_allocMatrix(REALSXP, n, found));
  for (int j = 0; j < found; ++j) {
    const int source = found - 1 - j;
    REAL(values)[j] = ascending_values[source];
    std::memcpy(REAL(vectors) + j * rows, ascending_vectors + source * rows,
                rows * sizeof(double));
  }
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, vectors);
  UNPROTECT(3);
  return result;
}

SEXP call_block_eigenvalues(SEXP x, SEXP n_largest, SEXP n_smallest, SEXP largest_magnitude,
                            SEXP tolerance) {
  int n = 0;
  eigen::BlockEigenRequest request;
  run_or_error([&](Console&) {
    n = finite_matrix_argument(x);
    request.n_largest = int_argument(n_largest, "n_largest");
    request.n_smallest = int_argument(n_smallest, "n_smallest");
    request.largest_magnitude = flag_argument(largest_magnitude, "largest_magnitude");
    request.tolerance = real_argument(tolerance, "tolerance");
  });
  const BlockOutcome outcome = run_block(REAL(x), n, request);
  SEXP counts = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(counts)[0] = outcome.n_top;
  INTEGER(counts)[1] = outcome.n_bottom;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 6));
  SET_VECTOR_ELT(result, 0, outcome.values);
  SET_VECTOR_ELT(result, 1, outcome.vectors);
  SET_VECTOR_ELT(result, 2, counts);
  SET_VECTOR_ELT(result, 3, Rf_ScalarInteger(outcome.applications));
  SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(outcome.converged));
  SET_VECTOR_ELT(result, 5, outcome.residuals);
  UNPROTECT(5);
  return result;
}

SEXP call_selected_exact(SEXP x, SEXP lower_bound) {
  int n = 0;
  double lower = 0.0;
  run_or_error([&](Console&) { read_window_arguments(x, lower_bound, n, lower); });
  const double upper = n > 0 ? gershgorin_upper_end(REAL(x), n) : 1.0;
  SEXP values = R_NilValue;
  SEXP vectors = R_NilValue;
  run_or_error([&](Console& console) {
    const eigen::WindowExactResult r =
        lower < upper ? eigen::window_above(REAL(x), n, lower, upper, console)
                      : eigen::WindowExactResult{};
    const int found = static_cast<int>(r.values.size());
    const std::size_t rows = static_cast<std::size_t>(n);
    values = protected_real(found);
    vectors = protected_real(n, found);
    // Decreasing order, as eigen() has them.
    for (int j = 0; j < found; ++j) {
      const int source = found - 1 - j;
      REAL(values)[j] = r.values[source];
      std::copy_n(r.vectors.data() + source * rows, rows, REAL(vectors) + j * rows);
    }
  });
  SEXP result = protected_pair();
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, vectors);
  UNPROTECT(3);
  return result;
}

}  // namespace tavo::r

// ---- The raw entries --------------------------------------------------------

void mgcv_trisymeig(double* diagonal, double* off_diagonal, double* vectors, int* order,
                    int want_vectors, int descending) {
  const int n = *order;
  tavo::r::run_or_error([&](tavo::Console&) {
    *order = tavo::eigen::tridiagonal_eigen(diagonal, off_diagonal, vectors, n,
                                            want_vectors != 0, descending != 0);
  });
}

void extreme_eigenvalues(double* matrix, double* eigenvectors, double* eigenvalues, int* order,
                         int* n_largest, int* n_smallest, double* tolerance) {
  tavo::r::LanczosCall call{matrix, *order, *n_largest, *n_smallest, *tolerance};
  tavo::r::run_lanczos(call, eigenvectors, eigenvalues);
  *n_largest = call.n_largest;
  *n_smallest = call.n_smallest;
}

// The matrix may be any type R's as.double reads (double, integer,
// logical); the results are the full-length vectors of the entry's
// contract: the values found, then NA.
SEXP selected_eigenvalues(SEXP matrix, SEXP order, SEXP lower_bound) {
  const double lower = Rf_asReal(lower_bound);
  const int n = Rf_asInteger(order);
  const int type = TYPEOF(matrix);
  tavo::r::run_or_error([&](tavo::Console&) {
    if (type != REALSXP && type != INTSXP && type != LGLSXP)
      throw tavo::Error(tavo::eigen::messages::window_refused_type(Rf_type2char(type)));
    if (n == NA_INTEGER) throw tavo::Error(tavo::eigen::messages::window_missing_order());
    tavo::eigen::check_window_arguments(XLENGTH(matrix), n);
  });
  SEXP result = tavo::r::protected_pair();
  if (n == 0) {
    SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, 0));
    SET_VECTOR_ELT(result, 1, Rf_allocVector(REALSXP, 0));
    UNPROTECT(1);
    return result;
  }
  int protections = 1;
  SEXP source = matrix;
  if (type != REALSXP) {
    source = PROTECT(Rf_coerceVector(matrix, REALSXP));
    ++protections;
  }
  tavo::r::WindowCall call(REAL(source), n, lower);
  const std::size_t rows = static_cast<std::size_t>(n);
  SEXP values = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(result, 0, values);
  SEXP vectors = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows * rows));
  SET_VECTOR_ELT(result, 1, vectors);
  const int found = call.eigenpairs(REAL(values), REAL(vectors));
  std::fill(REAL(values) + found, REAL(values) + n, NA_REAL);
  UNPROTECT(protections);
  return result;
}
