# Loads the library once, and small helpers shared by the R tests. Under
# ctest, TAVO_LIB names the CMake-built TAVOutils.so (TAVO_SHIM the test-only
# shim, TAVO_SOURCE_DIR the source tree); under R CMD check the installed
# package serves, and the tests that need the build tree are skipped.
tavo_lib <- Sys.getenv("TAVO_LIB")
tavo_shim <- Sys.getenv("TAVO_SHIM")
tavo_source_dir <- Sys.getenv("TAVO_SOURCE_DIR")
if (nzchar(tavo_lib)) {
  if (!file.exists(tavo_lib)) stop("TAVO_LIB must name the built TAVOutils.so")
  if (!is.loaded("mgcv_trisymeig")) dyn.load(tavo_lib)
} else {
  library(TAVOutils)
  tavo_lib <- getLoadedDLLs()[["TAVOutils"]][["path"]]
}
if (nzchar(tavo_shim) && !is.loaded("shim_trisymeig")) dyn.load(tavo_shim)

# Skips a test that needs the build tree or the test-only shim (ctest only).
skip_without_build_tree <- function() {
  skip_if_not(nzchar(tavo_source_dir) && nzchar(tavo_shim), "needs the CMake build tree")
}

# The path of a file of this folder, for child processes to source.
test_file_path <- function(name) normalizePath(testthat::test_path(name))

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
