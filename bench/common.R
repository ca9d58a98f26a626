# What every benchmark shares: its options, the library load, the BLAS in use,
# the timing of cases, the peers' packages, the incidence file writer and the
# rows appended to the results file. Sourced first by each bench/*.R; it runs
# nothing to measure.
# Options: --lib <TAVOutils.so> (dyn.loaded here), --out <results.csv>, --quick.

arguments <- commandArgs(trailingOnly = TRUE)
script_path <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
repository <- normalizePath(file.path(dirname(script_path), ".."))

# The value after `name` on the command line.
option <- function(name) {
  at <- match(name, arguments)
  if (is.na(at) || at == length(arguments))
    stop(basename(script_path), ": missing ", name, " <value>", call. = FALSE)
  arguments[at + 1]
}
library_path <- normalizePath(option("--lib"))
results_path <- option("--out")
quick <- "--quick" %in% arguments
dyn.load(library_path)

blas_path <- extSoftVersion()[["BLAS"]]
blas <- if (grepl("openblas", blas_path, ignore.case = TRUE)) "openblas" else "reference"

# The peers' packages are needed, not suggested: a benchmark without its peer
# measures nothing.
need_packages <- function(...) {
  for (package in c(...))
    if (!requireNamespace(package, quietly = TRUE))
      stop(basename(script_path), " needs the R package ", package, call. = FALSE)
}

# The value of expr, its console output discarded.
quietly <- function(expr) {
  sink(nullfile())
  on.exit(sink())
  expr
}

# Elapsed seconds of evaluating expr, to the microsecond (proc.time() counts
# milliseconds only).
elapsed <- function(expr) {
  started <- Sys.time()
  force(expr)
  as.double(Sys.time() - started, units = "secs")
}

# Elapsed seconds of each case (a function of no argument) over `rounds`
# rounds: a row per round, a column per case, console output discarded. The
# cases take turns, in reverse order every other round, so that a change of
# machine load, and what one case leaves behind for the next, fall on all of
# them alike. `before` runs untimed ahead of every run; `warm` runs each case
# once, untimed, first (page cache, allocator); `collect` runs gc() ahead of
# every run. While all rounds so far took under `min_seconds` in all, more
# are run, up to `max_rounds`, so that a fast case does not rest on a few
# noisy runs.
time_cases <- function(cases, rounds, before = function() NULL, warm = FALSE, collect = FALSE,
                       min_seconds = 0, max_rounds = rounds) {
  if (is.null(names(cases))) names(cases) <- seq_along(cases)
  sink(nullfile())
  on.exit(sink())
  if (warm) for (case in cases) case()
  times <- matrix(NA_real_, 0, length(cases), dimnames = list(NULL, names(cases)))
  while (nrow(times) < rounds || (nrow(times) < max_rounds && sum(times) < min_seconds)) {
    order <- if (nrow(times) %% 2 == 0) seq_along(cases) else rev(seq_along(cases))
    round <- numeric(length(cases))
    for (j in order) {
      before()
      if (collect) gc(FALSE)
      round[j] <- elapsed(cases[[j]]())
    }
    times <- rbind(times, round)
  }
  rownames(times) <- NULL
  times
}

# The median of each case's times, by name.
median_times <- function(cases, rounds, ...) apply(time_cases(cases, rounds, ...), 2, median)

# An incidence matrix file of n rows of p random codes ('9', missing, one in
# ten). A block of random bytes whose length is no multiple of p is written
# over and over: every row differs, and the file is written at disk speed.
write_incidence <- function(file, n, p) {
  block <- as.raw(48L + sample.int(10L, 10000019L, replace = TRUE) - 1L)
  con <- file(file, "wb")
  on.exit(close(con))
  left <- as.double(n) * p
  while (left > 0) {
    size <- min(left, length(block))
    writeBin(if (size == length(block)) block else block[seq_len(size)], con)
    left <- left - size
  }
}

# Rows of the results file: ours against a peer, the ratio ours / peer_s, and
# the target "<=x" it must meet ("-" where none applies). Vectorised.
result_rows <- function(benchmark, case, ours_s, peer = "", peer_s = NA_real_, target = "-") {
  ratio <- ours_s / peer_s
  limit <- suppressWarnings(as.numeric(sub("^<=", "", target)))
  data.frame(benchmark = benchmark, case = case, blas = blas, ours_s = ours_s, peer = peer,
             peer_s = peer_s, ratio = ratio, target = target,
             meets = ifelse(is.na(limit) | is.na(ratio), NA, ratio <= limit),
             blas_library = blas_path, stringsAsFactors = FALSE)
}

# Appends rows (result_rows) to the results file, with a header if it is new.
append_rows <- function(rows) {
  exists <- file.exists(results_path)
  write.table(rows, results_path, sep = ",", row.names = FALSE, col.names = !exists,
              append = exists, qmethod = "double")
}
