# Benchmark of read_sub_matrix: a range of 1,000 markers of a generated
# incidence file, against the R code a user would write (seek() + readBin()
# per row, then vectorised means, standard deviations and standardization).
# Usage: Rscript bench/incidence.R --lib <TAVOutils.so> --out <results.csv> [--quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))

if (quick) {
  n <- 2000L; p <- 50000L; from <- 25001L; to <- 26000L
} else {
  n <- 5000L; p <- 100000L; from <- 50001L; to <- 51000L
}
m <- to - from + 1L
narrow_p <- 1000L  # rows as long as the slice: the same n and m, p = 1,000
# Rounds per measurement: ours are short and their own work is a difference
# of two times, so they get more.
ours_rounds <- if (quick) 21 else 15
peer_rounds <- 5

set.seed(2024)
wide_file <- tempfile("incidence-wide-")
narrow_file <- tempfile("incidence-narrow-")
cat(sprintf("Generating %d x %d codes (%.0f MB) and %d x %d codes...\n",
            n, p, n * as.double(p) / 1e6, n, narrow_p))
write_incidence(wide_file, n, p)
write_incidence(narrow_file, n, narrow_p)
system2("sync")  # written pages can only be dropped once on disk
weights <- runif(p, 0.5, 1.5)

# rows = 0 loads no row: what remains is the host's copy of x in and out.
ours <- function(file, p, from, to, rows = n, flags = 1L) {
  .C("read_sub_matrix", x = numeric(n * (to - from + 1)), as.integer(rows),
     as.integer(p), as.integer(from), as.integer(to), file, means = numeric(p), weights,
     flags, flags)
}

# What a user writes in R: one seek() and readBin() per row into a raw
# matrix, then vectorised statistics and standardization.
r_alternative <- function(file, p, from, to) {
  m <- to - from + 1
  con <- file(file, "rb")
  on.exit(close(con))
  codes <- matrix(as.raw(0), m, n)
  for (i in seq_len(n)) {
    seek(con, (i - 1) * as.double(p) + from - 1)
    codes[, i] <- readBin(con, "raw", m)
  }
  x <- t(matrix(as.integer(codes) - 48L, m, n))
  missing <- x == 9L
  x[missing] <- NA
  kept <- colSums(!missing)
  means <- colMeans(x, na.rm = TRUE)
  sds <- sqrt((colSums(x^2, na.rm = TRUE) - kept * means^2) / (kept - 1))
  x <- sweep(sweep(x, 2, means), 2, weights[from:to] / sds, `*`)
  x[missing] <- 0
  x[, sds == 0] <- 0
  list(x = x, means = means)
}

# Timings: no collection is forced in between (time_cases without
# `collect`): runs in a row reach the steady state a caller's loop sees,
# where the host collects the previous call's copies of x during the next
# call; a forced collection makes every other call pay for one instead. The
# runs take turns, as time_cases has them: how long the host takes to
# allocate and copy x depends on what ran just before.

# Drops the file's pages from the page cache (GNU dd, no privileges needed);
# FALSE where that is not possible, or where fincore shows pages left.
evict <- function(file) {
  status <- suppressWarnings(system2("dd", c(paste0("if=", file), "iflag=nocache", "count=0",
                                             "status=none"), stdout = FALSE, stderr = FALSE))
  if (!identical(status, 0L)) return(FALSE)
  if (!nzchar(Sys.which("fincore"))) return(TRUE)
  cached <- suppressWarnings(system2("fincore", c("--bytes", "--noheadings", "--output", "RES",
                                                  file), stdout = TRUE, stderr = FALSE))
  identical(trimws(cached), "0")
}

# Our calls take turns with one that loads no row: the host's copies of x
# in and out. A call's own work is its median time less that call's.
ours_times <- median_times(list(
  both = function() ours(wide_file, p, from, to),
  neither = function() ours(wide_file, p, from, to, flags = 0L),
  narrow = function() ours(narrow_file, narrow_p, 1L, m),
  copy = function() ours(wide_file, p, from, to, rows = 0L, flags = 0L)), ours_rounds,
  warm = TRUE)
copy <- ours_times[["copy"]]
whole <- ours_times[c("both", "neither", "narrow")]
own <- whole - copy
peer <- median_times(list(function() r_alternative(wide_file, p, from, to)), peer_rounds,
                     warm = TRUE)[[1]]
cold <- evict(wide_file)
if (cold) {
  cold_times <- median_times(list(ours = function() ours(wide_file, p, from, to),
                                  peer = function() r_alternative(wide_file, p, from, to)),
                             peer_rounds, before = function() evict(wide_file), warm = TRUE)
  both_cold <- cold_times[["ours"]]
  peer_cold <- cold_times[["peer"]]
}

check_ours <- quietly(ours(wide_file, p, from, to))
check_peer <- r_alternative(wide_file, p, from, to)
difference <- max(abs(check_ours$x - check_peer$x))
difference_means <- max(abs(check_ours$means[from:to] - check_peer$means))
unlink(c(wide_file, narrow_file))

rows <- result_rows(
  "incidence",
  case = c(sprintf("both flags, library's own work (n %d, m %d, p %d)", n, m, p),
           sprintf("both flags, whole .C call (n %d, m %d, p %d)", n, m, p),
           "statistics + standardization over neither flag (own work)",
           sprintf("own work at p %d over p %d (n %d, m %d)", p, narrow_p, n, m),
           sprintf(".C copy of x in and out, n = 0 (%d doubles)", n * m)),
  ours_s = c(own[["both"]], whole[["both"]], own[["both"]], own[["both"]], copy),
  peer = c("R seek+readBin, vectorised", "R seek+readBin, vectorised",
           "read_sub_matrix, neither flag", sprintf("read_sub_matrix, p %d", narrow_p), ""),
  peer_s = c(peer, peer, own[["neither"]], own[["narrow"]], NA),
  target = c("<=0.0667", "<=0.125", "<=1.6", "<=1.5", "-"))
if (cold)
  rows <- rbind(rows, result_rows(
    "incidence", "both flags, whole .C call, file not in the page cache", both_cold,
    "R seek+readBin, vectorised, file not cached", peer_cold))

cat(sprintf("\nread_sub_matrix, markers %d to %d of %d, %d rows (BLAS: %s, %d cores)\n",
            from, to, p, n, blas, parallel::detectCores()))
cat(sprintf("  both flags, whole call       %8.4f s   own work %8.4f s\n", whole[["both"]],
            own[["both"]]))
cat(sprintf("  neither flag, whole call     %8.4f s   own work %8.4f s\n", whole[["neither"]],
            own[["neither"]]))
cat(sprintf("  both flags, p = %-6d       %8.4f s   own work %8.4f s\n", narrow_p,
            whole[["narrow"]], own[["narrow"]]))
cat(sprintf("  .C copy cost (n = 0)         %8.4f s   (host cost, reported apart)\n", copy))
cat(sprintf("  R alternative                %8.4f s\n", peer))
if (cold) {
  cat(sprintf("  both flags, file not cached  %8.4f s\n", both_cold))
  cat(sprintf("  R alternative, not cached    %8.4f s\n", peer_cold))
} else {
  cat("  (the page cache cannot be dropped here: no cold-cache figures)\n")
}
cat(sprintf("  largest difference from the R alternative: x %.2g, means %.2g\n\n",
            difference, difference_means))
print(rows[c("case", "ours_s", "peer_s", "ratio", "target", "meets")], row.names = FALSE,
      digits = 3)

append_rows(rows)
