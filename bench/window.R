# Times selected_eigenvalues on a genomic relationship matrix G = ZZ'/p
# against eigen(symmetric = TRUE) followed by the same window filter, in one
# process with one BLAS, and the share of its time spent outside dsyevx.
# Usage: Rscript bench/window.R --lib TAVOutils.so --out results.csv [--quick]
#
# The share outside dsyevx is the Lanczos estimate (extreme_eigenvalues through
# .C, less the host cost of a .C call with the same arguments that does no
# work) plus the private copy and the zero fill of the n^2 result (timed as R's
# duplicate of G and numeric(n^2), the same allocation and memory traffic),
# divided by the time of the whole call; the rest is dsyevx's own time.
# The peer's eigen() is timed once per size and each window's filter apart:
# its time is their sum. Sizes: n = 1000, 1500, 2000, 4000 (--quick: 1000,
# 1500); targets apply with OpenBLAS at n = 1500 (ratios) and 4000 (share).

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
sizes <- if (quick) c(1000L, 1500L) else c(1000L, 1500L, 2000L, 4000L)
kept_shares <- c(0.01, 0.10, 0.50)
# Targets: ours / (eigen + filter) at n = 1500, share outside dsyevx at n = 4000.
# They are set for OpenBLAS only.
ratio_targets <- list("1500" = c("0.01" = 0.35, "0.1" = 0.5))
share_targets <- list("4000" = 0.05)
if (blas != "openblas") ratio_targets <- share_targets <- list()

# Median of at least `reps` timings, more (up to 15) while they take under 3 s
# in all, so that fast cases are not left to one noisy run.
median_time <- function(reps, expr_fun)
  median_times(list(expr_fun), reps, collect = TRUE, min_seconds = 3, max_rounds = 15)[[1]]

# Simulated genotypes: two subpopulations with their own allele frequencies,
# coded 0/1/2 and centred per marker.
relationship_matrix <- function(n, p) {
  set.seed(n)
  base <- runif(p, 0.05, 0.95)
  drift <- pmin(pmax(base + rnorm(p, 0, 0.1), 0.01), 0.99)
  freq <- rbind(matrix(base, n %/% 2, p, byrow = TRUE),
                matrix(drift, n - n %/% 2, p, byrow = TRUE))
  z <- matrix(rbinom(n * p, 2, freq), n, p)
  z <- sweep(z, 2, colMeans(z))
  tcrossprod(z) / p
}

# One CSV row; a target is judged only where it is set, other rows carry "-".
rows <- list()
add_row <- function(case, ours, peer, peer_s, target) {
  rows[[length(rows) + 1]] <<- result_rows(
    "window", case, ours, peer, peer_s, if (is.na(target)) "-" else sprintf("<=%g", target))
}

cat(sprintf("selected_eigenvalues vs eigen(symmetric = TRUE) + filter; BLAS: %s (%s); %d cores\n",
            blas, blas_path, parallel::detectCores()))
for (n in sizes) {
  reps <- if (n >= 4000L) 2L else 3L  # the n = 4000 decompositions are slow without OpenBLAS
  g <- relationship_matrix(n, n)
  spectrum <- eigen(g, symmetric = TRUE, only.values = TRUE)$values
  upper <- 1.1 * spectrum[which.max(abs(spectrum))]
  kept <- pmax(1L, round(kept_shares * n))
  lower_bounds <- (spectrum[kept] + spectrum[kept + 1L]) / 2

  # The peer: one full decomposition, then the filter of each window.
  decomposition <- NULL
  eigen_s <- median_time(reps, function() decomposition <<- eigen(g, symmetric = TRUE))
  filter <- function(lower) {
    keep <- decomposition$values > lower & decomposition$values <= upper
    list(rev(decomposition$values[keep]), decomposition$vectors[, rev(which(keep)), drop = FALSE])
  }

  # What the call spends outside dsyevx.
  lanczos_call <- function(order, wanted) .C("extreme_eigenvalues", g, numeric(n), numeric(1),
                                             order, wanted, -1L, 0.01)
  host_s <- median_time(reps, function() lanczos_call(0L, 0L))
  lanczos_s <- max(0, median_time(reps, function() lanczos_call(n, 1L)) - host_s)
  copy_s <- median_time(reps, function() { copy <- g; copy[[1]] <- 0; copy })
  fill_s <- median_time(reps, function() numeric(as.double(n) * n))
  outside_s <- lanczos_s + copy_s + fill_s

  cat(sprintf("\nn = %d: eigen() %.3f s; Lanczos %.3f s (.C host cost %.3f s apart), copy %.3f s, zero fill %.3f s\n",
              n, eigen_s, lanczos_s, host_s, copy_s, fill_s))
  add_row(sprintf("n=%d .C host cost of the Lanczos timing", n), host_s, "", NA, NA)
  for (i in seq_along(kept_shares)) {
    lower <- lower_bounds[i]
    result <- NULL
    ours_s <- median_time(reps, function()
      result <<- .Call("selected_eigenvalues", g, n, lower))
    found <- sum(!is.na(result[[1]]))
    peer_s <- eigen_s + median_time(reps, function() filter(lower))
    share <- outside_s / ours_s
    dsyevx_s <- ours_s - outside_s
    label <- sprintf("n=%d keep=%g%%", n, 100 * kept_shares[i])
    cat(sprintf("  keep %4.0f%% (%4d found): ours %7.3f s, eigen+filter %7.3f s, ratio %.2f; outside dsyevx %.1f%%; dsyevx alone / eigen+filter %.2f\n",
                100 * kept_shares[i], found, ours_s, peer_s, ours_s / peer_s, 100 * share,
                dsyevx_s / peer_s))
    ratio_target <- ratio_targets[[as.character(n)]][as.character(kept_shares[i])]
    add_row(label, ours_s, "eigen+filter", peer_s,
            if (is.null(ratio_target)) NA else unname(ratio_target))
    share_target <- share_targets[[as.character(n)]]
    add_row(paste(label, "outside dsyevx"), outside_s, "selected_eigenvalues", ours_s,
            if (is.null(share_target)) NA else share_target)
  }
  rm(g, decomposition, result)
}

append_rows(do.call(rbind, rows))
cat(sprintf("\nRows appended to %s\n", results_path))
