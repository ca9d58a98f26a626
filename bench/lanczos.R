# extreme_eigenvalues on genomic relationship matrices G = ZZ'/p (simulated
# genotypes, p = 2n, allele frequencies varied) against RSpectra::eigs_sym
# and eigen(only.values = TRUE), all in this R process with its BLAS.
# Usage: Rscript bench/lanczos.R --lib <TAVOutils.so> --out <results.csv> [--quick]
# The host's .C copies are measured apart: a call asking for nothing
# (m = k = 0) through .C, less the same call made in place. A probe built
# here from the library's cores (bench/lanczos_probe.cpp, in a temporary
# folder) makes those in-place calls of the loaded library's entry, counts
# the iterations and times one dsymv_ ("U", R's BLAS) of the same order.

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
need_packages("RSpectra")
sizes <- if (quick) c(1000L, 2000L) else c(1000L, 2000L, 3000L, 4000L)
repeats <- if (quick) 3L else 7L
eigen_repeats <- if (quick) 1L else 3L

# ---- The probe: the cores and bench/lanczos_probe.cpp, built with R's tools
build_probe <- function() {
  folder <- file.path(tempdir(), "lanczos-probe")
  dir.create(folder, showWarnings = FALSE)
  file.copy(file.path(repository, "src"), folder, recursive = TRUE)
  src <- file.path(folder, "src")
  # The cores are the library's TAVO_CORE_OBJECTS list (src/Makevars.in).
  makevars <- paste(readLines(file.path(src, "Makevars.in")), collapse = "\n")
  makevars <- gsub("\\\\\n", " ", makevars)
  core_line <- regmatches(makevars, regexpr("TAVO_CORE_OBJECTS[ \t]*=[^\n]*", makevars))
  cores <- sub("\\.o$", ".cpp", strsplit(trimws(sub(".*=", "", core_line)), "[ \t]+")[[1]])
  file.copy(file.path(repository, "bench", "lanczos_probe.cpp"), src)
  writeLines(c("CXX_STD = CXX17", "PKG_CPPFLAGS = -I. -DUSE_FC_LEN_T",
               "PKG_LIBS = $(LAPACK_LIBS) $(BLAS_LIBS) $(FLIBS)"),
             file.path(src, "Makevars"))
  old <- setwd(src)
  on.exit(setwd(old))
  log <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", "lanczos_probe.so", "lanczos_probe.cpp", cores),
                 stdout = TRUE, stderr = TRUE)
  probe <- file.path(src, "lanczos_probe.so")
  if (!file.exists(probe)) stop("the probe did not build:\n", paste(log, collapse = "\n"))
  dyn.load(probe)
}
build_probe()

# ---- Data and timing ---------------------------------------------------------
relationship_matrix <- function(n, seed = 2024L) {
  set.seed(seed)
  p <- 2L * n
  frequencies <- runif(p, 0.05, 0.5)
  z <- matrix(rbinom(n * p, 2L, rep(frequencies, each = n)), n)
  z <- sweep(z, 2, 2 * frequencies)
  tcrossprod(z) / p
}

# Through the host, as users call it: .C copies the arguments in and out.
lanczos_call <- function(g, m, k, tolerance) {
  n <- nrow(g)
  columns <- m + max(k, 0L)
  .C("extreme_eigenvalues", g, vectors = numeric(n * columns), values = numeric(columns), n,
     as.integer(m), as.integer(k), tolerance)
}

# The same entry of the same library, called in place without the copies.
direct_call <- function(g, m, k, tolerance)
  .Call("probe_call_entry", g, as.integer(m), as.integer(k), tolerance)

# One CSV row; a target is judged only where it is set (n = 3000 with
# OpenBLAS), other rows carry "-".
rows <- list()
add_row <- function(case, ours_s, peer, peer_s, target = "", applies = FALSE) {
  rows[[length(rows) + 1L]] <<- result_rows("lanczos", case, ours_s, peer, peer_s,
                                            if (applies) target else "-")
}

cat(sprintf("extreme_eigenvalues benchmark, BLAS %s (%s), %d cores%s\n", blas, blas_path,
            parallel::detectCores(), if (quick) ", quick sizes" else ""))
for (n in sizes) {
  g <- relationship_matrix(n)
  at_target <- n == 3000L && blas == "openblas"
  iterations_lm <- .Call("probe_iterations", g, 1L, -1L, 0.01)
  iterations_top <- .Call("probe_iterations", g, 10L, 0L, 1e-8)
  dsymv_s <- median(.Call("probe_dsymv", g, 20L))

  t <- median_times(list(
    copies = function() lanczos_call(g, 0L, 0L, 0.01),
    nothing = function() direct_call(g, 0L, 0L, 0.01),
    largest_magnitude = function() lanczos_call(g, 1L, -1L, 0.01),
    largest_magnitude_core = function() direct_call(g, 1L, -1L, 0.01),
    eigs_magnitude = function() RSpectra::eigs_sym(g, 1L, which = "LM", opts = list(tol = 0.01)),
    ten_largest = function() lanczos_call(g, 10L, 0L, 1e-8),
    ten_largest_core = function() direct_call(g, 10L, 0L, 1e-8),
    eigs_ten = function() RSpectra::eigs_sym(g, 10L, which = "LA", opts = list(tol = 1e-8)),
    eigs_ten_upper = function()
      RSpectra::eigs_sym(g, 10L, which = "LA", opts = list(tol = 1e-8), lower = FALSE)),
    repeats, collect = TRUE)
  eigen_s <- median_times(list(eigen = function()
    eigen(g, symmetric = TRUE, only.values = TRUE)), eigen_repeats, collect = TRUE)[["eigen"]]

  # The call asking for nothing still runs one product: its direct twin
  # leaves the host's copies alone.
  host_s <- t[["copies"]] - t[["nothing"]]
  beyond_lm <- t[["largest_magnitude_core"]]
  per_iteration_lm <- beyond_lm / iterations_lm
  per_iteration_top <- t[["ten_largest_core"]] / iterations_top

  ours <- lanczos_call(g, 10L, 0L, 1e-8)$values
  peer <- RSpectra::eigs_sym(g, 10L, which = "LA", opts = list(tol = 1e-8))$values
  cat(sprintf(paste0(
    "\nn = %d (p = %d)\n",
    "  host .C copies (m = k = 0 call minus its direct twin)   %8.4f s\n",
    "  largest magnitude, tol 0.01: %d iterations\n",
    "    whole call %8.4f s, beyond copies %8.4f s; eigs_sym %8.4f s; eigen() %8.4f s\n",
    "    beyond copies / eigs_sym %.2f   whole / eigen() %.3f\n",
    "    per iteration %8.5f s = %.2f x one dsymv_ (%.5f s)\n",
    "  10 largest, tol 1e-8: %d iterations\n",
    "    whole call %8.4f s, beyond copies %8.4f s; eigs_sym %8.4f s (upper triangle %8.4f s)\n",
    "    whole / eigs_sym %.2f   beyond copies / eigs_sym %.2f\n",
    "    per iteration %8.5f s = %.2f x one dsymv_\n",
    "    max |ours - eigs_sym| / lambda_1 %.1e\n"),
    n, 2L * n, host_s, iterations_lm,
    t[["largest_magnitude"]], beyond_lm, t[["eigs_magnitude"]], eigen_s,
    beyond_lm / t[["eigs_magnitude"]], t[["largest_magnitude"]] / eigen_s,
    per_iteration_lm, per_iteration_lm / dsymv_s, dsymv_s,
    iterations_top, t[["ten_largest"]], t[["ten_largest_core"]], t[["eigs_ten"]],
    t[["eigs_ten_upper"]], t[["ten_largest"]] / t[["eigs_ten"]],
    t[["ten_largest_core"]] / t[["eigs_ten"]], per_iteration_top, per_iteration_top / dsymv_s,
    max(abs(ours - peer)) / peer[1]))

  add_row(sprintf("n=%d host .C copies (m=k=0) within the largest-magnitude call", n),
          host_s, "largest-magnitude call", t[["largest_magnitude"]])
  add_row(sprintf("n=%d largest magnitude tol 0.01 beyond copies (%d it)", n, iterations_lm),
          beyond_lm, "RSpectra::eigs_sym", t[["eigs_magnitude"]], "<=1.0", at_target)
  add_row(sprintf("n=%d largest magnitude tol 0.01 whole call", n),
          t[["largest_magnitude"]], "eigen(only.values)", eigen_s, "<=0.05", at_target)
  add_row(sprintf("n=%d 10 largest tol 1e-8 whole call (%d it)", n, iterations_top),
          t[["ten_largest"]], "RSpectra::eigs_sym", t[["eigs_ten"]], "<=1.0", at_target)
  add_row(sprintf("n=%d time per iteration largest magnitude (j < %d)", n, iterations_lm),
          per_iteration_lm, "one dsymv_", dsymv_s, "<=1.5", at_target)
  add_row(sprintf("n=%d 10 largest tol 1e-8 beyond copies (%d it)", n, iterations_top),
          t[["ten_largest_core"]], "RSpectra::eigs_sym", t[["eigs_ten"]])
  add_row(sprintf("n=%d time per iteration 10 largest (j < %d)", n, iterations_top),
          per_iteration_top, "one dsymv_", dsymv_s)
  rm(g)
}

append_rows(do.call(rbind, rows))
cat(sprintf("\nrows appended to %s\n", results_path))
