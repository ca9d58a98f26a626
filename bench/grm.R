# grm_eigen on simulated PLINK 1 filesets against plink2 --pca <k> approx on
# the same files, with the same thread count and OpenBLAS: time, peak
# memory, passes and the structure subspace (the leading groups - 1
# eigenvectors, smallest principal-angle cosine); then ours once more at a
# looser tolerance: its time and passes, and its eigenvalues' largest
# relative error beside plink2's, both against our default run; and its
# accuracy against eigen() of the formed G on a 2,000-individual fileset.
# Usage: Rscript bench/grm.R --lib <TAVOutils.so> --out <results.csv> [--quick]
#          [--threads T] [--cases accuracy,10k,20k,200k,1e6]
# Sizes: quick n = p = 10,000 (k = 10); full also n = p = 20,000 (k = 10),
# n = 200,000 x p = 100,000 (k = 20) and n = 20,000 x p = 10^6 (k = 40,
# ours only: plink2 approx would need more memory than such a machine has).
# Each case runs in a child process (ours: Rscript --child, timed around
# the call; plink2: its whole run), the two taking turns, medians of 3
# rounds (1 for the two largest sizes); the 1-minute load average before
# each run is reported. Data sets live in build-bench/grm-data, written by
# bench/simulate_bed.cpp (built here with g++ -fopenmp), kept for reruns.
# Only with OpenBLAS: plink2 links it, and the comparison is on one BLAS.

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
source(file.path(repository, "tools", "r-functions.R"))
api <- tavo_r_functions(repository)

peak_bytes <- function() {
  status <- readLines("/proc/self/status")
  value <- function(key) as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
                                        grep(paste0("^", key, ":"), status, value = TRUE))) * 1024
  c(peak = value("VmHWM"), now = value("VmRSS"))
}

# ---- Child mode: one grm_eigen call; its time, passes and memory to a file --
child_at <- match("--child", arguments)
if (!is.na(child_at)) {
  bed <- arguments[child_at + 1]
  k <- as.integer(arguments[child_at + 2])
  threads <- as.integer(arguments[child_at + 3])
  result_file <- arguments[child_at + 4]
  tolerance <- as.numeric(arguments[child_at + 5])
  before <- peak_bytes()[["now"]]
  seconds <- elapsed(found <- api$grm_eigen(bed, k = k, tolerance = tolerance, threads = threads))
  saveRDS(list(seconds = seconds, passes = found$passes, converged = found$converged,
               extra_mib = (peak_bytes()[["peak"]] - before) / 2^20, values = found$values,
               vectors = found$vectors), result_file)
  quit(save = "no")
}

if (blas != "openblas") {
  message("bench/grm.R: measured with OpenBLAS only (plink2's BLAS); skipped with ", blas)
  quit(save = "no")
}
plink2 <- Sys.which("plink2")
if (!nzchar(plink2)) stop("bench/grm.R needs plink2 (tools/deps.sh bench)", call. = FALSE)
threads_at <- match("--threads", arguments)
threads <- if (is.na(threads_at)) min(15L, parallel::detectCores()) else
  as.integer(arguments[threads_at + 1])
data_dir <- file.path(repository, "build-bench", "grm-data")
dir.create(data_dir, showWarnings = FALSE, recursive = TRUE)
groups <- 5L

simulator <- file.path(data_dir, "simulate_bed")
source_file <- file.path(repository, "bench", "simulate_bed.cpp")
if (!file.exists(simulator) || file.mtime(simulator) < file.mtime(source_file)) {
  status <- system2("g++", c("-O2", "-fopenmp", "-o", shQuote(simulator), shQuote(source_file)))
  if (status != 0) stop("bench/grm.R: the simulator did not build", call. = FALSE)
}

# The .bed of a simulated fileset of n individuals and p markers, made once.
fileset <- function(n, p) {
  prefix <- file.path(data_dir, sprintf("sim-%d-%d", n, p))
  bed <- paste0(prefix, ".bed")
  if (!file.exists(bed) || file.size(bed) != 3 + p * ceiling(n / 4)) {
    status <- system2(simulator, c(shQuote(prefix), n, p, groups, 0.05, 0.01, 1))
    if (status != 0) stop("bench/grm.R: the simulation failed", call. = FALSE)
  }
  bed
}

load_average <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
available_gib <- function() {
  line <- grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE)
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", line)) / 2^20
}
thread_env <- function() c(sprintf("OPENBLAS_NUM_THREADS=%d", threads),
                           sprintf("OMP_NUM_THREADS=%d", threads))

# grm_eigen's default tolerance, and the looser one whose eigenvalues are
# still more accurate than plink2 approx's (its bulk eigenvalues are off by
# about 1e-3 of their size).
default_tolerance <- 1e-8
loose_tolerance <- 1e-4

run_ours <- function(bed, k, tolerance = default_tolerance) {
  result_file <- tempfile(fileext = ".rds")
  on.exit(unlink(result_file))
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(script_path), "--lib", shQuote(library_path), "--out",
                      shQuote(results_path), "--child", shQuote(bed), k, threads,
                      shQuote(result_file), tolerance), env = thread_env())
  if (status != 0) stop("bench/grm.R: grm_eigen failed", call. = FALSE)
  readRDS(result_file)
}

# plink2's whole run: wall time and peak resident memory (GNU time), and
# its eigenvectors in the .fam's order.
run_plink2 <- function(bed, k) {
  out <- tempfile("plink2-")
  on.exit(unlink(paste0(out, c(".eigenvec", ".eigenval", ".log", ".time"))))
  prefix <- sub("[.]bed$", "", bed)
  status <- system2("/usr/bin/time", c("-f", "'%e %M'", "-o", shQuote(paste0(out, ".time")),
                                       plink2, "--bfile", shQuote(prefix), "--pca", k, "approx",
                                       "--threads", threads, "--out", shQuote(out)),
                    stdout = FALSE, stderr = FALSE, env = thread_env())
  if (status != 0) stop("bench/grm.R: plink2 failed", call. = FALSE)
  measured <- scan(paste0(out, ".time"), quiet = TRUE)
  header <- strsplit(readLines(paste0(out, ".eigenvec"), n = 1), "\t")[[1]]
  vectors <- as.matrix(read.table(paste0(out, ".eigenvec"), header = FALSE,
                                  comment.char = "#")[, grep("^PC", header)])
  list(seconds = measured[1], extra_mib = measured[2] / 1024, vectors = vectors,
       values = scan(paste0(out, ".eigenval"), quiet = TRUE))
}

# Each row goes to the results file at once: a later case that fails keeps them.
add <- function(...) append_rows(result_rows("grm", ...))

# Ours and plink2 taking turns over `rounds` rounds (reverse order every
# other round); medians, the last round's vectors compared.
compare <- function(n, p, k, rounds, target) {
  bed <- fileset(n, p)
  label <- sprintf("n=%d p=%d k=%d, %d threads", n, p, k, threads)
  ours <- peer <- list()
  loads <- numeric(0)
  for (round in seq_len(rounds)) {
    order <- if (round %% 2 == 1) c("ours", "peer") else c("peer", "ours")
    for (who in order) {
      loads <- c(loads, load_average())
      if (who == "ours") ours[[round]] <- run_ours(bed, k) else peer[[round]] <- run_plink2(bed, k)
    }
  }
  median_of <- function(runs, field) median(vapply(runs, `[[`, numeric(1), field))
  structure <- groups - 1L
  cosine <- smallest_cosine(ours[[rounds]]$vectors[, 1:structure],
                            peer[[rounds]]$vectors[, 1:structure])
  add(sprintf("%s: time (load %.1f)", label, mean(loads)), median_of(ours, "seconds"),
      "plink2 --pca approx", median_of(peer, "seconds"), target)
  add(sprintf("%s: peak MiB beyond start", label), median_of(ours, "extra_mib"),
      "plink2 --pca approx", median_of(peer, "extra_mib"))
  add(sprintf("%s: passes over the .bed", label), ours[[rounds]]$passes, "at most", 10,
      if (k >= 20) "<=1" else "-")
  add(sprintf("%s: 1 - cos, first %d PCs vs plink2", label, structure), 1 - cosine,
      "at most", 0.001, "<=1")
  # The passes at the looser tolerance, and the eigenvalues' accuracy there
  # and plink2's, both against the default run's.
  loose <- run_ours(bed, k, loose_tolerance)
  reference <- ours[[rounds]]$values
  error <- function(values) max(abs(values - reference) / reference)
  loose_label <- sprintf("%s, tolerance %g", label, loose_tolerance)
  add(sprintf("%s: time", loose_label), loose$seconds, "plink2 --pca approx",
      median_of(peer, "seconds"), target)
  add(sprintf("%s: passes over the .bed", loose_label), loose$passes, "at most", 10,
      if (k >= 20) "<=1" else "-")
  add(sprintf("%s: largest relative value error (vs tolerance %g)", loose_label,
              default_tolerance), error(loose$values), "plink2 --pca approx",
      error(peer[[rounds]]$values), "<=1")
}

# The formed G of a fileset read whole in R (hwe scaling), for the oracle.
formed_g <- function(bed, n, p) {
  raw <- readBin(bed, "raw", file.size(bed))[-(1:3)]
  per_marker <- ceiling(n / 4)
  bits <- as.integer(raw)
  codes <- cbind(bits %% 4L, (bits %/% 4L) %% 4L, (bits %/% 16L) %% 4L, bits %/% 64L)
  calls <- matrix(t(codes), 4 * per_marker, p)[seq_len(n), ]
  counts <- matrix(c(2, NA, 1, 0)[calls + 1L], n, p)
  centre <- colMeans(counts, na.rm = TRUE)
  f <- centre / 2
  scale <- sqrt(2 * f * (1 - f))
  keep <- is.finite(scale) & scale > 0
  x <- sweep(sweep(counts[, keep], 2, centre[keep]), 2, scale[keep], "/")
  x[is.na(x)] <- 0
  tcrossprod(x) / ncol(x)
}

smallest_cosine <- function(a, b) min(svd(crossprod(qr.Q(qr(a)), qr.Q(qr(b))))$d)

accuracy <- function(n, p, k) {
  bed <- fileset(n, p)
  found <- run_ours(bed, k)
  oracle <- eigen(formed_g(bed, n, p), symmetric = TRUE)
  label <- sprintf("accuracy n=%d p=%d k=%d", n, p, k)
  add(sprintf("%s: largest relative value error", label),
      max(abs(found$values - oracle$values[1:k]) / oracle$values[1:k]), "at most", 1e-6, "<=1")
  add(sprintf("%s: 1 - cos, first %d PCs vs eigen()", label, groups - 1L),
      1 - smallest_cosine(found$vectors[, 1:(groups - 1)], oracle$vectors[, 1:(groups - 1)]),
      "at most", 1e-4, "<=1")
}

# --cases a,b,...: the cases to run (accuracy, 10k, 20k, 200k, 1e6); by
# default accuracy and 10k (quick), or all but 10k (full).
cases_at <- match("--cases", arguments)
cases <- if (!is.na(cases_at)) strsplit(arguments[cases_at + 1], ",")[[1]] else
  if (quick) c("accuracy", "10k") else c("accuracy", "20k", "200k", "1e6")
if ("accuracy" %in% cases) accuracy(2000L, 20000L, 10L)
if ("10k" %in% cases) compare(10000L, 10000L, 10L, 3L, "<=0.5")
if ("20k" %in% cases) compare(20000L, 20000L, 10L, 3L, "<=0.5")
if ("200k" %in% cases) {
  if (available_gib() > 16) compare(200000L, 100000L, 20L, 1L, "<=0.5") else
    message("bench/grm.R: n = 200,000 left out, under 16 GiB available")
}
if ("1e6" %in% cases) {
  if (available_gib() > 12) {
    bed <- fileset(20000L, 1000000L)
    found <- run_ours(bed, 40L)
    label <- sprintf("n=20000 p=1000000 k=40, %d threads", threads)
    add(sprintf("%s: time (plink2 not run)", label), found$seconds)
    add(sprintf("%s: peak MiB beyond start", label), found$extra_mib)
    add(sprintf("%s: passes over the .bed", label), found$passes)
  } else message("bench/grm.R: p = 10^6 left out, under 12 GiB available")
}
