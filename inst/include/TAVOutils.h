/* TAVOutils' native-caller entries for the C or C++ code of another package.
 *
 * In the calling package's DESCRIPTION: `LinkingTo: TAVOutils` (this
 * header) and `Imports: TAVOutils`; in its NAMESPACE: `import(TAVOutils)`
 * (or an importFrom), so that TAVOutils is loaded, and its entries
 * registered, before the caller's library. Each function below has the
 * entry's own signature and calls it through
 * R_GetCCallable("TAVOutils", "<entry>"), looked up on first use. The
 * entries report failures as R errors (a long jump out of the caller's C
 * code): release what you hold through R (R_alloc, R_ExecWithCleanup,
 * R_UnwindProtect) if you must not leak it. */
#ifndef TAVOUTILS_H
#define TAVOUTILS_H

#include <stdio.h>

#include <R_ext/Rdynload.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Eigenvalues (and eigenvectors) of a symmetric tridiagonal matrix of
 * order n = *order, in ascending order, or descending when descending is
 * non-zero.
 *   diagonal      in/out  n values; out: the eigenvalues
 *   off_diagonal  in      n - 1 values; destroyed (working storage)
 *   vectors       out     n * n values, eigenvector j in column j; only
 *                         when want_vectors is non-zero, else not touched
 *                         (it may then be NULL)
 *   order         in/out  in: n; out: LAPACK dstedc's INFO, 0 on success
 * Raises an R error when the workspace cannot be obtained or n's sizes
 * overflow 32-bit LAPACK integers. */
static inline void TAVOutils_mgcv_trisymeig(double* diagonal, double* off_diagonal,
                                            double* vectors, int* order, int want_vectors,
                                            int descending) {
  typedef void (*entry_t)(double*, double*, double*, int*, int, int);
  static entry_t entry = NULL;
  if (!entry) entry = (entry_t)R_GetCCallable("TAVOutils", "mgcv_trisymeig");
  entry(diagonal, off_diagonal, vectors, order, want_vectors, descending);
}

/* Reads the next line, of any length, from the stream's current position,
 * leaving the stream just behind the line's newline (or at its end).
 * Returns a buffer from malloc, which the caller releases with free(): the
 * line's characters without the newline, then a zero byte. *length is the
 * number of characters stored minus one: -1 for an empty line and for a
 * stream already at its end (tell the two apart with feof). Raises an R
 * error, leaving no buffer behind, when the heap cannot supply the buffer,
 * when a read fails while the stream is not at its end, or when the line
 * has more than 2147483647 characters ("Line longer than 2147483647
 * characters in read_string"). */
static inline char* TAVOutils_read_string(FILE* stream, int* length) {
  typedef char* (*entry_t)(FILE*, int*);
  static entry_t entry = NULL;
  if (!entry) entry = (entry_t)R_GetCCallable("TAVOutils", "read_string");
  return entry(stream, length);
}

/* Loads a tab-separated marker text file (a header line, then data lines
 * of `columns` fields, the first `skip` of them passed over) into rows:
 * lines - 1 buffers of 2 * (columns - skip) bytes that the caller owns.
 * Both bytes of cell j of row d - 1 get the first character of marker
 * field j of data line d; cells a line does not reach keep their content.
 * Prints "Loading GBS data..." and "Done" on the R console. Raises an R
 * error when the file cannot be opened or read, or (after the file is read
 * and closed) when its counted lines are not `lines`. */
static inline void TAVOutils_read_matrix(char** rows, int lines, int columns, int skip,
                                         const char* file_name) {
  typedef void (*entry_t)(char**, int, int, int, const char*);
  static entry_t entry = NULL;
  if (!entry) entry = (entry_t)R_GetCCallable("TAVOutils", "read_matrix");
  entry(rows, lines, columns, skip, file_name);
}

/* The unsigned value, 0 to 255, of the byte's eight bits. */
static inline int TAVOutils_byte_to_int(char byte) {
  typedef int (*entry_t)(char);
  static entry_t entry = NULL;
  if (!entry) entry = (entry_t)R_GetCCallable("TAVOutils", "byte_to_int");
  return entry(byte);
}

#ifdef __cplusplus
}
#endif

#endif /* TAVOUTILS_H */
