// Every eigenvalue, and on request every eigenvector, of a real symmetric
// tridiagonal matrix, by LAPACK's divide-and-conquer dstedc. Host-independent:
// failures are thrown as tavo::Error, LAPACK's status is returned.
#pragma once

namespace tavo::eigen {

// In:  diagonal[0..n-1], off_diagonal[0..n-2] (T(i,i+1) = T(i+1,i)).
// Out: diagonal holds the eigenvalues, ascending, or descending when asked;
//      off_diagonal is destroyed (dstedc's working storage);
//      with want_vectors, vectors (room for n*n, column-major) holds the unit
//      eigenvector of diagonal[j] in column j; without, vectors is neither
//      read nor written (it may be a single value, or null).
// Returns dstedc's INFO: 0 on success, > 0 when an eigenvalue failed.
// The reversal is applied whatever the status.
// Throws tavo::Error when an order's sizes overflow 32-bit LAPACK integers
// or a workspace cannot be obtained; nothing is written then.
int tridiagonal_eigen(double* diagonal, double* off_diagonal, double* vectors, int n,
                      bool want_vectors, bool descending);

// dstedc's reported optimum as a workspace length: rounded to the nearest
// integer, an exact half going down (10.5 -> 10, 10.75 -> 11).
long long workspace_length(double reported);

}  // namespace tavo::eigen
