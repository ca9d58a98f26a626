/* Test-only bridge: .C entries that reach TAVOutils' by-value native-caller
 * entries through R_GetCCallable, the way another package's C code does.
 * Load TAVOutils before this library. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

typedef void (*trisymeig_fn)(double*, double*, double*, int*, int, int);

void shim_trisymeig(double* diagonal, double* off_diagonal, double* vectors, int* order,
                    int* want_vectors, int* descending) {
  trisymeig_fn fn = (trisymeig_fn)R_GetCCallable("TAVOutils", "mgcv_trisymeig");
  fn(diagonal, off_diagonal, vectors, order, *want_vectors, *descending);
}
