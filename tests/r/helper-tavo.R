# Loads the built library (and the test-only shim) once, and small helpers
# shared by the R tests.
tavo_lib <- Sys.getenv("TAVO_LIB")
tavo_shim <- Sys.getenv("TAVO_SHIM")
tavo_source_dir <- Sys.getenv("TAVO_SOURCE_DIR")
if (!nzchar(tavo_lib) || !file.exists(tavo_lib))
  stop("TAVO_LIB must name the built TAVOutils.so")
if (!is.loaded("mgcv_trisymeig")) dyn.load(tavo_lib)
if (nzchar(tavo_shim) && !is.loaded("shim_trisymeig")) dyn.load(tavo_shim)

# The process's open file descriptors, to show that a failed call leaks none.
open_descriptors <- function() sort(list.files("/proc/self/fd"))

# Calls mgcv_trisymeig through R_GetCCallable (the shim); returns the
# eigenvalues, the vectors as a matrix and the status left in `order`.
trisymeig <- function(diagonal, off_diagonal, vectors = NULL,
                      want_vectors = TRUE, descending = FALSE) {
  n <- length(diagonal)
  if (is.null(vectors)) vectors <- numeric(n * n)
  r <- .C("shim_trisymeig", as.double(diagonal), as.double(off_diagonal),
          as.double(vectors), as.integer(n), as.integer(want_vectors),
          as.integer(descending))
  list(values = r[[1]], vectors = matrix(r[[3]], n, n), status = r[[4]])
}

tridiagonal_matrix <- function(diagonal, off_diagonal) {
  n <- length(diagonal)
  t <- diag(diagonal, n, n)
  if (n > 1) {
    t[cbind(1:(n - 1), 2:n)] <- off_diagonal
    t[cbind(2:n, 1:(n - 1))] <- off_diagonal
  }
  t
}

# max |A V - V diag(values)| relative to n * max|A| * eps.
scaled_residual <- function(a, vectors, values) {
  scale <- max(1, nrow(a)) * max(abs(a), 1e-300) * .Machine$double.eps
  max(abs(a %*% vectors - vectors %*% diag(values, length(values)))) / scale
}

# Evaluates expr with dir as the working directory.
withr_dir <- function(dir, expr) {
  old <- setwd(dir)
  on.exit(setwd(old))
  expr
}
