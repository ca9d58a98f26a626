# The default methods of extreme_eigenvalues (the block eigensolver) and
# selected_eigenvalues (the exact window) as users call them, against
# eigen() and residuals from the formed matrix; the methods that keep the
# present routines, against the raw entries bit for bit; interrupts.

# ||a v - lambda v|| of each returned pair, from the formed matrix.
residuals_of <- function(a, r) sqrt(colSums((a %*% r$vectors - sweep(r$vectors, 2, r$values, "*"))^2))

# Genomic relationship matrix of `groups` equal subpopulations of n / groups
# individuals each, p markers with their own allele frequencies per group.
subpopulations <- function(n, p, groups, seed = 3) {
  set.seed(seed)
  base <- runif(p, 0.1, 0.5)
  freq <- t(sapply(seq_len(groups), function(g) pmin(pmax(base + rnorm(p, 0, 0.15), 0.02), 0.98)))
  z <- matrix(rbinom(n * p, 2, freq[rep(seq_len(groups), each = n / groups), ]), n)
  z <- sweep(z, 2, colMeans(z))
  tcrossprod(z) / p
}

test_that("the block method finds repeated, clustered and both-end extremes to its tolerance", {
  ladder <- with_spectrum(c(seq(-3, -1, length.out = 4), seq(1, 10, length.out = 296)))
  cases <- list(
    repeated_smallest = list(a = diag(c(1, 1, 1, 2:200)), args = list(0, 3), want = c(1, 1, 1)),
    repeated_rotated = list(a = with_spectrum(c(1, 1, 1, 2:200)), args = list(0, 3),
                            want = c(1, 1, 1)),
    repeated_top = list(a = with_spectrum(c(1:250, 300, 300, 300, 300)), args = list(5, 0),
                        want = c(300, 300, 300, 300, 250)),
    both_ends = list(a = ladder, args = list(3, 2), want = c(10, 10 - 9 / 295, 10 - 18 / 295,
                                                              -3 + 2 / 3, -3)),
    negative_definite = list(a = with_spectrum(-(1:300)), args = list(2, 1), want = c(-1, -2, -300)),
    order_one = list(a = matrix(-4), args = list(1, 1), want = c(-4, -4)),
    order_two = list(a = matrix(c(2, 1, 1, 2), 2), args = list(1, 1), want = c(3, 1)))
  for (name in names(cases)) {
    case <- cases[[name]]
    r <- do.call(extreme_eigenvalues, c(list(case$a), case$args, tolerance = 1e-10))
    scale <- max(abs(eigen(case$a, symmetric = TRUE, only.values = TRUE)$values))
    expect_equal(r$values, case$want, tolerance = 1e-9, label = name)
    expect_true(r$converged, label = name)
    expect_equal(r$residuals, residuals_of(case$a, r), tolerance = 1e-6, scale = scale,
                 label = name)
    expect_true(all(r$residuals <= 1e-10 * scale), label = name)
    # Below the order the two groups share no pair.
    if (length(r$values) <= nrow(case$a))
      expect_equal(crossprod(r$vectors), diag(length(r$values)), tolerance = 1e-10, label = name)
  }
})

test_that("equal subpopulations give their nearly equal eigenvalues, each to the tolerance", {
  a <- subpopulations(400, 600, 4)
  truth <- eigen(a, symmetric = TRUE, only.values = TRUE)$values
  # The three between-group eigenvalues lie together above the bulk.
  expect_lt((truth[1] - truth[3]) / truth[1], 0.2)
  expect_gt(truth[3] / truth[4], 2)
  for (tolerance in c(1e-4, 1e-8)) {
    r <- extreme_eigenvalues(a, 20, tolerance = tolerance)
    # The tolerance bounds the error of each value, in the bulk too.
    expect_true(all(abs(r$values - truth[1:20]) <= tolerance * truth[1]), label = tolerance)
    expect_true(all(r$residuals <= tolerance * truth[1]), label = tolerance)
    expect_true(r$converged)
  }
})

test_that("the block method reads the upper triangle, takes integers and the magnitude mode", {
  set.seed(5)
  a <- with_spectrum(c(-50, seq(1, 20, length.out = 119)))
  messy <- a
  messy[lower.tri(messy)] <- 99
  expect_identical(extreme_eigenvalues(messy, 2, 1)$values, extreme_eigenvalues(a, 2, 1)$values)
  m <- extreme_eigenvalues(a, 2, largest_magnitude = TRUE, tolerance = 1e-10)
  expect_equal(m$values, c(20, -50), tolerance = 1e-9)
  expect_identical(c(m$n_top, m$n_bottom), c(1L, 1L))
  integers <- matrix(c(2L, 1L, 0L, 1L, 2L, 1L, 0L, 1L, 2L), 3)
  expect_equal(extreme_eigenvalues(integers, 1, 1)$values, c(2 + sqrt(2), 2 - sqrt(2)),
               tolerance = 1e-12)
  # A breakdown: the identity spans every Krylov space in one step.
  i <- extreme_eigenvalues(diag(300), 3, 2, tolerance = 1e-12)
  expect_equal(i$values, rep(1, 5))
  expect_equal(crossprod(i$vectors), diag(5), tolerance = 1e-12)
})

test_that("method = 'lanczos' returns the raw entry's pairs bit for bit, with residuals", {
  set.seed(11)
  a <- with_spectrum(c(-7, seq(1, 9, length.out = 59)))
  r <- extreme_eigenvalues(a, 3, 2, tolerance = 1e-10, method = "lanczos")
  raw <- .C("extreme_eigenvalues", a, vectors = numeric(60 * 5), values = numeric(5), 60L,
            3L, 2L, 1e-10)
  expect_identical(r$values, raw$values)
  expect_identical(r$vectors, matrix(raw$vectors, 60))
  expect_equal(r$residuals, residuals_of(a, r))
})

test_that("the exact window holds every eigenvalue above the bound to rounding, at any scale", {
  base <- subpopulations(300, 300, 2)
  for (scale in c(1e-6, 1, 1e6)) {
    a <- base * scale
    truth <- eigen(a, symmetric = TRUE)
    # 1 and 3 go to the block solver, 30 to bisection, 300 to the whole spectrum.
    for (kept in c(1L, 3L, 30L, 300L)) {
      lower <- if (kept == 300L) -scale else (truth$values[kept] + truth$values[kept + 1]) / 2
      w <- selected_eigenvalues(a, lower)
      label <- sprintf("scale %g, %d kept", scale, kept)
      expect_length(w$values, kept)
      expect_true(all(abs(w$values - truth$values[1:kept]) <= 1e-13 * truth$values[1]),
                  label = label)
      expect_true(all(residuals_of(a, w) <= 1e-12 * truth$values[1]), label = label)
      expect_equal(crossprod(w$vectors), diag(kept), tolerance = 1e-12, label = label)
    }
  }
  expect_length(selected_eigenvalues(base, 1e9)$values, 0)
})

test_that("method = 'dsyevx' returns the raw entry's pairs bit for bit", {
  a <- subpopulations(60, 80, 2)
  lower <- mean(diag(a))
  w <- selected_eigenvalues(a, lower, method = "dsyevx")
  raw <- .Call("selected_eigenvalues", a, 60L, lower)
  found <- sum(!is.na(raw[[1]]))
  expect_identical(w$values, rev(raw[[1]][seq_len(found)]))
  expect_identical(w$vectors, matrix(raw[[2]], 60)[, rev(seq_len(found)), drop = FALSE])
})

test_that("an interrupt or a time limit stops a block run, and R goes on", {
  skip_on_cran()
  # Tolerance 0 passes no test: the run goes on to its application limit,
  # many seconds at order 1500.
  child <- run_child_r(c(
    "n <- 1500L",
    "set.seed(1)",
    "a <- crossprod(matrix(rnorm(n * n), n))",
    "r <- tryCatch({",
    "  setTimeLimit(elapsed = 0.5, transient = TRUE)",
    "  extreme_eigenvalues(a, 20, tolerance = 0); 'returned'",
    "}, error = function(e) conditionMessage(e))",
    "setTimeLimit()",
    "cat(r, '\\n')",
    "cat(extreme_eigenvalues(diag(c(3, 2, 1)), 1)$values, '\\n')"), timeout = 120)
  expect_identical(child$status, 0L)
  expect_match(child$stdout[1], "time limit")
  expect_identical(child$stdout[2], "3 ")
})
