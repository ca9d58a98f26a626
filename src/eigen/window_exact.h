// Every eigenpair of a dense symmetric matrix whose eigenvalue lies in a
// window (lower, upper], accurate to rounding relative to the matrix at every
// scale and for every width: Householder tridiagonalisation (dsytrd), the
// tridiagonal pairs over the value range by multiple relatively robust
// representations (dstegr, LAPACK's interface to dstemr), and the back
// transformation (dormtr). Host-independent.
#pragma once

#include <vector>

#include "support/console.h"

namespace tavo::eigen {

struct WindowExactResult {
  std::vector<double> values;   // the eigenvalues in the window, ascending
  std::vector<double> vectors;  // n x values.size(), column-major, orthonormal columns
};

// The n x n column-major matrix is read in its upper triangle and not
// written. console.check_interrupt() runs between the LAPACK steps, never
// inside them. Throws tavo::Error for n < 0 or above what 32-bit LAPACK
// sizes allow, for a NaN end or lower >= upper, before any work, and when
// memory cannot be obtained or LAPACK reports a failure.
WindowExactResult window_exact(const double* matrix, int n, double lower, double upper,
                               Console& console);

// Every eigenpair above `lower`, as window_exact(matrix, n, lower, upper)
// gives them, `upper` being above every eigenvalue. The eigenvalues above
// lower are counted first, from the inertia of A - lower I (dsytrf, a
// quarter of the reduction's work). A few of them, at most n / 100, are
// taken by the block eigensolver to residuals of at most 1e-12 of the
// largest eigenvalue in magnitude (values then to rounding unless they are
// closer than 1e-9 of it to another), without the reduction to tridiagonal
// form; they are kept only if every pair converged with its value above
// lower. Anything else, and every other window, goes to window_exact.
WindowExactResult window_above(const double* matrix, int n, double lower, double upper,
                               Console& console);

}  // namespace tavo::eigen
