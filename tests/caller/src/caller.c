/* Another package's C code as it reaches TAVOutils' native-caller entries:
 * through TAVOutils.h. Its .C entries (shim_*) let the R tests call the
 * by-value entries from R. Built as the CMake test shim (loaded after
 * TAVOutils.so) and as the library of the TAVOcaller test package. */
#include <R.h>
#include <Rinternals.h>
#include <TAVOutils.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void shim_trisymeig(double* diagonal, double* off_diagonal, double* vectors, int* order,
                    int* want_vectors, int* descending) {
  TAVOutils_mgcv_trisymeig(diagonal, off_diagonal, vectors, order, *want_vectors, *descending);
}

/* Eigenvalues only, the way a caller without an eigenvector array asks:
 * vectors is a null pointer. */
void shim_trisymeig_values(double* diagonal, double* off_diagonal, int* order, int* descending) {
  TAVOutils_mgcv_trisymeig(diagonal, off_diagonal, NULL, order, 0, *descending);
}

/* ---- Marker text reader and byte value ---------------------------------- */

struct LineReads {
  FILE* stream;
  int calls;
  int* lengths;
  double* positions;
  Rbyte* bytes;
  int capacity;
  int* used;
};

static SEXP read_lines(void* data) {
  struct LineReads* reads = data;
  for (int i = 0; i < reads->calls; ++i) {
    char* line = TAVOutils_read_string(reads->stream, &reads->lengths[i]);
    /* The characters and the zero byte behind them. */
    int stored = reads->lengths[i] + 2;
    if (*reads->used + stored <= reads->capacity) {
      memcpy(reads->bytes + *reads->used, line, (size_t)stored);
      *reads->used += stored;
    }
    free(line);
    reads->positions[i] = (double)ftello(reads->stream);
  }
  return R_NilValue;
}

static void close_stream(void* data) { fclose(((struct LineReads*)data)->stream); }

/* Opens path, seeks to *offset (or reads to the end when *at_end, so that
 * the end-of-file indicator is set), then calls read_string *calls times.
 * Out: each reported length, the stream position behind each line, and the
 * returned buffers (characters and zero byte) back to back in bytes, as far
 * as *capacity allows, *used bytes in all. The file is closed even when
 * read_string raises an R error. */
void shim_read_string(char** path, double* offset, int* at_end, int* calls, int* lengths,
                      double* positions, Rbyte* bytes, int* capacity, int* used) {
  struct LineReads reads = {NULL, *calls, lengths, positions, bytes, *capacity, used};
  reads.stream = fopen(path[0], "r");
  if (!reads.stream) Rf_error("shim_read_string: cannot open %s", path[0]);
  fseeko(reads.stream, (off_t)*offset, SEEK_SET);
  if (*at_end)
    while (fgetc(reads.stream) != EOF) continue;
  *used = 0;
  R_ExecWithCleanup(read_lines, &reads, close_stream, &reads);
}

/* read_matrix into the caller's cells: N = lines - 1 row buffers of 2M bytes
 * (M = columns - skip) laid back to back in cells, which keep their content
 * wherever read_matrix writes nothing. */
void shim_read_matrix(Rbyte* cells, int* lines, int* columns, int* skip, char** file_name) {
  int rows_n = *lines - 1 > 0 ? *lines - 1 : 0;
  size_t row_bytes = *columns > *skip ? 2 * (size_t)(*columns - *skip) : 0;
  char** rows = (char**)R_alloc(rows_n > 0 ? (size_t)rows_n : 1, sizeof(char*));
  for (int r = 0; r < rows_n; ++r) rows[r] = (char*)cells + row_bytes * (size_t)r;
  TAVOutils_read_matrix(rows, *lines, *columns, *skip, file_name[0]);
}

/* byte_to_int of each value's low byte. */
void shim_byte_to_int(int* values, int* n, int* results) {
  for (int i = 0; i < *n; ++i) results[i] = TAVOutils_byte_to_int((char)values[i]);
}
