# The default methods of the R functions against their peers in this R
# process, with its BLAS and thread count (bench/run sets
# OPENBLAS_NUM_THREADS; this script runs each size at 1 and 8 threads by
# re-running itself in a child R, so that both counts share the machine's
# moment):
# - extreme_eigenvalues (block eigensolver, default tolerance) against
#   RSpectra::eigs_sym (tol 1e-10): n = 2000, 4000, 8000 (--quick: 2000),
#   k = 1, 10, 50; the top-10 eigenvalue error of each against eigen(), as a
#   share of the largest; the block applications it made;
# - selected_eigenvalues (exact window) against eigen(symmetric = TRUE) for
#   the whole spectrum, its top tenth and its top hundredth, values against
#   eigen()'s.
# Genomic relationship matrices of four subpopulations (standardized
# genotypes, 2n markers). Usage:
#   Rscript bench/block.R --lib <TAVOutils.so> --out <results.csv> [--quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
need_packages("RSpectra")
source(file.path(repository, "tools", "r-functions.R"))
api <- tavo_r_functions(repository)
threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "")

if (!"--child" %in% arguments) {
  # The parent: one child per thread count, OpenBLAS only.
  if (blas != "openblas") {
    cat("block: OpenBLAS only (thread counts)\n")
    quit(save = "no")
  }
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  for (count in c(1L, 8L)) {
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c(script, arguments, "--child"),
                      env = sprintf("OPENBLAS_NUM_THREADS=%d", count))
    if (status != 0) stop("block: the child with ", count, " threads failed")
  }
  quit(save = "no")
}
sizes <- if (quick) 2000L else c(2000L, 4000L, 8000L)
counts <- c(1L, 10L, 50L)

# G = ZZ'/p, Z the standardized genotypes of n individuals in four equal
# subpopulations (Balding-Nichols, Fst 0.05) at 2n markers.
relationship_matrix <- function(n, seed = 2024L) {
  set.seed(seed)
  p <- 2L * n
  base <- runif(p, 0.05, 0.5)
  fst <- 0.05
  freq <- sapply(1:4, function(g) rbeta(p, base * (1 - fst) / fst, (1 - base) * (1 - fst) / fst))
  z <- matrix(rbinom(as.double(n) * p, 2L, t(freq)[rep_len(1:4, n), ]), n, p)
  s <- apply(z, 2, sd)
  z <- sweep(sweep(z, 2, colMeans(z)), 2, ifelse(s > 0, s, 1), "/")
  tcrossprod(z) / p
}

rounds <- if (quick) 3L else 5L
cat(sprintf("block: BLAS %s, %s threads, load %s\n", blas, threads,
            paste(readLines("/proc/loadavg"), collapse = "")))
rows <- list()
for (n in sizes) {
  g <- relationship_matrix(n)
  full <- NULL
  eigen_s <- median_times(list(function() full <<- eigen(g, symmetric = TRUE)), rounds)[[1]]
  truth <- full$values
  for (k in counts) {
    ours <- api$extreme_eigenvalues(g, k)
    peer <- RSpectra::eigs_sym(g, k, opts = list(tol = 1e-10))
    top <- seq_len(min(10L, k))
    error_ours <- max(abs(ours$values[top] - truth[top])) / truth[1]
    error_peer <- max(abs(peer$values[top] - truth[top])) / truth[1]
    times <- median_times(list(ours = function() api$extreme_eigenvalues(g, k),
                               peer = function() RSpectra::eigs_sym(g, k, opts = list(tol = 1e-10))),
                          rounds)
    cat(sprintf("n=%5d k=%2d threads %s: ours %.4f s (%d applications) eigs_sym %.4f s (%d products) ratio %.3f, top-10 error %.1e / %.1e\n",
                n, k, threads, times[["ours"]], ours$iterations, times[["peer"]], peer$nops,
                times[["ours"]] / times[["peer"]], error_ours, error_peer))
    rows[[length(rows) + 1L]] <- result_rows(
      "block", sprintf("n=%d k=%d threads=%s, %d applications, top-10 error %.1e", n, k,
                       threads, ours$iterations, error_ours),
      times[["ours"]], "RSpectra::eigs_sym", times[["peer"]], "<=0.7")
  }
  # The window: the whole spectrum, its top tenth and its top hundredth
  # (the block solver's).
  for (share in c(1, 0.1, 0.01)) {
    kept <- max(1L, round(share * n))
    lower <- if (kept == n) truth[n] - 1 else (truth[kept] + truth[kept + 1L]) / 2
    w <- api$selected_eigenvalues(g, lower)
    error <- max(abs(w$values - truth[seq_len(kept)])) / truth[1]
    window_s <- median_times(list(function() api$selected_eigenvalues(g, lower)), rounds)[[1]]
    cat(sprintf("n=%5d window %3.0f%% threads %s: ours %.3f s eigen() %.3f s ratio %.3f, error %.1e\n",
                n, 100 * share, threads, window_s, eigen_s, window_s / eigen_s, error))
    rows[[length(rows) + 1L]] <- result_rows(
      "block", sprintf("n=%d window %g%% threads=%s, error %.1e", n, 100 * share, threads, error),
      window_s, "eigen(symmetric = TRUE)", eigen_s,
      if (share == 1) "<=1.1" else if (share == 0.1) "<=0.35" else "-")
  }
}
append_rows(do.call(rbind, rows))
