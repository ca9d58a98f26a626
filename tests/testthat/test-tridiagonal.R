# mgcv_trisymeig as another package's C code calls it (R_GetCCallable),
# against closed forms and R's own eigen().

skip_without_caller()

toeplitz_values <- function(n, a, b) a + 2 * b * cos((1:n) * pi / (n + 1))

test_that("Toeplitz matrices match the closed form in both orders", {
  cases <- list(c(n = 2, a = 2, b = -1), c(n = 7, a = 0.5, b = 3),
                c(n = 40, a = -1, b = 0.25), c(n = 101, a = 4, b = 1))
  for (case in cases) {
    n <- case[["n"]]
    expected <- sort(toeplitz_values(n, case[["a"]], case[["b"]]))
    t <- tridiagonal_matrix(rep(case[["a"]], n), rep(case[["b"]], n - 1))
    scale <- 100 * n * .Machine$double.eps * max(abs(expected))
    up <- trisymeig(rep(case[["a"]], n), rep(case[["b"]], n - 1))
    down <- trisymeig(rep(case[["a"]], n), rep(case[["b"]], n - 1), descending = TRUE)
    expect_equal(up$status, 0L)
    expect_equal(down$status, 0L)
    expect_lt(max(abs(up$values - expected)), scale)
    expect_lt(max(abs(down$values - rev(expected))), scale)
    for (result in list(up, down)) {
      expect_lt(scaled_residual(t, result$vectors, result$values), 100)
      expect_lt(max(abs(crossprod(result$vectors) - diag(n))), 100 * n * .Machine$double.eps)
    }
  }
})

test_that("random tridiagonal matrices agree with eigen()", {
  set.seed(11)
  for (n in c(3, 25, 120)) {
    d <- rnorm(n)
    e <- rnorm(n - 1)
    oracle <- eigen(tridiagonal_matrix(d, e), symmetric = TRUE)
    r <- trisymeig(d, e, descending = TRUE)
    expect_lt(max(abs(r$values - oracle$values)), 100 * n * .Machine$double.eps * max(abs(oracle$values)))
    # Eigenvectors agree up to sign.
    signs <- sign(colSums(r$vectors * oracle$vectors))
    expect_lt(max(abs(sweep(r$vectors, 2, signs, `*`) - oracle$vectors)), 1e-8)
  }
})

test_that("orders 0 and 1, and the status replaces the order", {
  zero <- shim_call("shim_trisymeig", numeric(0), numeric(0), numeric(0), 0L, 1L, 1L)
  expect_identical(zero[[4]], 0L)
  one <- trisymeig(2.5, numeric(0), vectors = 7, descending = TRUE)
  expect_identical(one$values, 2.5)
  expect_identical(one$vectors[1, 1], 1)
  expect_identical(one$status, 0L)
  values_only <- trisymeig(2.5, numeric(0), vectors = 7, want_vectors = FALSE)
  expect_identical(values_only$vectors[1, 1], 7)
})

test_that("a diagonal matrix orders its values and moves the columns with them", {
  up <- trisymeig(c(3, 1), 0)
  expect_identical(up$values, c(1, 3))
  expect_equal(abs(up$vectors), matrix(c(0, 1, 1, 0), 2))
  down <- trisymeig(c(3, 1), 0, descending = TRUE)
  expect_identical(down$values, c(3, 1))
  expect_equal(abs(down$vectors), diag(2))
})

test_that("odd orders keep the middle pair in descending mode", {
  d <- c(5, 1, 3, 2, 4)
  up <- trisymeig(d, rep(0, 4))
  down <- trisymeig(d, rep(0, 4), descending = TRUE)
  expect_identical(down$values, rev(up$values))
  expect_identical(down$vectors, up$vectors[, 5:1])
  expect_identical(down$values[3], 3)
})

test_that("without eigenvectors the vectors array is never touched, in either order", {
  content <- matrix(as.double(1:16), 4)
  for (descending in c(FALSE, TRUE)) {
    r <- trisymeig(c(1, 4, 2, 3), c(0, 0, 0), vectors = content,
                   want_vectors = FALSE, descending = descending)
    expect_identical(r$values, if (descending) c(4, 3, 2, 1) else c(1, 2, 3, 4))
    expect_identical(r$vectors, content)
  }
})

test_that("a caller that wants only values may pass one element or no vectors array", {
  skip_on_cran()
  # Exchanging columns of a 2000 x 2000 matrix in place of one value (or of
  # none) would write far outside the array: in a child, a crash shows.
  child <- run_child_r(c(
    "d <- as.double(1:2000)",
    "one <- shim_call('shim_trisymeig', d, numeric(1999), vectors = 7, 2000L, 0L, 1L)",
    "none <- shim_call('shim_trisymeig_values', d, numeric(1999), 2000L, 1L)",
    "cat(identical(one$vectors, 7), identical(one[[1]], rev(d)), identical(none[[1]], rev(d)),",
    "    one[[4]], none[[3]], '\\n')"))
  expect_identical(child$status, 0L, info = paste(child$stderr, collapse = "\n"))
  expect_identical(child$stdout, "TRUE TRUE TRUE 0 0 ")
})

test_that("LAPACK's handler rejects a negative order as an R error", {
  expect_error(shim_call("shim_trisymeig", numeric(1), numeric(1), numeric(1), -3L, 1L, 0L),
               "DSTEDC")
})

test_that("orders beyond 32-bit LAPACK sizes are refused before any work", {
  fds <- open_descriptors()
  for (n in c(46340L, 50000L)) {
    expect_error(shim_call("shim_trisymeig", numeric(1), numeric(1), numeric(1), n, 1L, 0L),
                 sprintf("mgcv_trisymeig: order %d is too large for 32-bit LAPACK sizes\n", n),
                 fixed = TRUE)
  }
  expect_error(shim_call("shim_trisymeig", numeric(1), numeric(1), numeric(1), 50000L, 0L, 0L),
               "too large", fixed = TRUE)
  expect_identical(open_descriptors(), fds)
})
