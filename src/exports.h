// The library's exported C entries: the only symbols, with R_init_TAVOutils,
// that TAVOutils.so makes visible. Each entry is a thin adapter over a core;
// its failures reach the caller as R errors.
#pragma once

#include <R_ext/Visibility.h>

#define TAVO_EXPORT extern "C" attribute_visible

// Eigenvalues (and eigenvectors) of a symmetric tridiagonal matrix.
//   diagonal      in/out  n values: the diagonal; out: the eigenvalues
//   off_diagonal  in      n-1 values; destroyed (dstedc's working storage)
//   vectors       out     n*n values: eigenvector j in column j (want_vectors),
//                         else kept, apart from the descending column exchange
//   order         in/out  in: n; out: dstedc's INFO (0 on success)
//   want_vectors  in      non-zero: compute eigenvectors
//   descending    in      non-zero: descending order, else ascending
// Raises an R error when the workspace cannot be obtained or n's sizes
// overflow 32-bit LAPACK integers; a negative n goes to LAPACK's handler.
TAVO_EXPORT void mgcv_trisymeig(double* diagonal, double* off_diagonal, double* vectors,
                                int* order, int want_vectors, int descending);
