# Benchmark: read_write_gbs (marker text file -> transposed binary run)
# against `cat` of the same file and data.table::fread of it (reading only),
# page cache warm for all three; and the conversion in bands of markers (a
# child R under an address-space limit that refuses the in-memory cells)
# against the in-memory conversion of the same file (a child R without one):
# time, the peak memory each adds, and whether the bytes are the same.
# Times are medians of at least three runs.
# Usage: Rscript bench/gbs.R --lib <TAVOutils.so> --out <results.csv> [--quick]
#   --quick: the 60 MB file (1,000 lines x 20,000 calls), banded under a
#            limit that leaves room for half of its cells.
#   full:    also the 287 MB file (2,000 x 50,000), and a file whose cells need
#            800 MB (2,000 x 200,000, 1.2 GB of text) banded under `ulimit -v`
#            of 600 MiB.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
need_packages("data.table")
runs <- 3L

# ---- Marker text files: an id field, then one two-letter call per marker.
write_calls <- function(path, n, p) {
  set.seed(1)
  codes <- c("AA", "AC", "AG", "AT", "CC", "CG", "CT", "GG", "GT", "TT", "NN")
  first <- vapply(codes, function(x) charToRaw(x)[1], raw(1), USE.NAMES = FALSE)
  second <- vapply(codes, function(x) charToRaw(x)[2], raw(1), USE.NAMES = FALSE)
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(paste0(paste(c("id", sprintf("m%06d", seq_len(p))), collapse = "\t"),
                            "\n")), con)
  for (rows in split(seq_len(n), ceiling(seq_len(n) / 100))) {
    k <- sample.int(length(codes), p * length(rows), replace = TRUE)
    cells <- rbind(first[k], second[k], charToRaw("\t"))
    dim(cells) <- c(3L * p, length(rows))
    cells[3L * p, ] <- charToRaw("\n")
    ids <- matrix(charToRaw(paste(sprintf("ind%06d\t", rows), collapse = "")),
                  ncol = length(rows))
    writeBin(as.vector(rbind(ids, cells)), con)
  }
}

marker_file <- function(n, p) {
  path <- file.path(tempdir(), sprintf("gbs-bench-%dx%d.txt", n, p))
  cat(sprintf("Writing %d lines x %d calls to %s ...\n", n, p, path))
  write_calls(path, n, p)
  path
}
binary_file <- file.path(tempdir(), "gbs-bench.tbin")
rscript <- file.path(R.home("bin"), "Rscript")

# ---- Child R processes, one BLAS thread each (under an address-space limit
# the BLAS's thread buffers would take it otherwise), the library loaded and
# status(key) giving a /proc/self/status size in bytes: the output lines of
# the R lines given, run under `ulimit -v` of limit_kib KiB where given.
child_r <- function(lines, limit_kib = NULL) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "status <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
    "  grep(paste0('^', key, ':'), readLines('/proc/self/status'), value = TRUE))) * 1024",
    sprintf("dyn.load(%s)", deparse(library_path)), lines), script)
  command <- paste(c(if (!is.null(limit_kib)) sprintf("ulimit -v %d;", as.integer(limit_kib)),
                     "OPENBLAS_NUM_THREADS=1 exec", shQuote(rscript), "--vanilla",
                     shQuote(script)), collapse = " ")
  suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
}

# The address space (KiB) of a child R before any call.
child_address_space <- function()
  as.numeric(tail(child_r("cat(status('VmSize') / 1024, '\\n')"), 1))

# One conversion in a child R: seconds of the .C call, the peak resident size
# it added (the peak is reset, clear_refs 5, just before the call) and the
# MD5 of the output.
child_conversion <- function(text_file, n, p, output, limit_kib = NULL) {
  out <- child_r(c(
    sprintf("unlink(%s)", deparse(output)),
    "invisible(gc())",
    "reset <- tryCatch({ writeLines('5', '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE)",
    "before <- status('VmRSS')",
    "started <- Sys.time()",
    sprintf("invisible(capture.output(.C('read_write_gbs', %s, %dL, %dL, 1L, %s)))",
            deparse(text_file), n + 1L, p + 1L, deparse(output)),
    "seconds <- as.double(Sys.time() - started, units = 'secs')",
    "cat(seconds, (status('VmHWM') - before) / 2^20, reset, '\\n')"), limit_kib)
  measured <- strsplit(trimws(tail(out, 1)), " ")[[1]]
  if (length(measured) != 3 || !file.exists(output))
    stop("the child conversion failed: ", paste(out, collapse = "\n"), call. = FALSE)
  list(seconds = as.numeric(measured[1]), extra_mib = as.numeric(measured[2]),
       reset = identical(measured[3], "TRUE"), md5 = unname(tools::md5sum(output)))
}

# `runs` child conversions in memory and in bands, taking turns: the
# median time and peak of each, and whether every output had the same bytes.
banded_against_whole <- function(text_file, n, p, limit_kib) {
  whole <- banded <- list()
  for (i in seq_len(runs)) {
    whole[[i]] <- child_conversion(text_file, n, p, binary_file)
    banded[[i]] <- child_conversion(text_file, n, p, binary_file, limit_kib)
  }
  medians <- function(results)
    list(seconds = median(vapply(results, `[[`, 0, "seconds")),
         extra_mib = median(vapply(results, `[[`, 0, "extra_mib")))
  list(whole = medians(whole), banded = medians(banded),
       same = length(unique(vapply(c(whole, banded), `[[`, "", "md5"))) == 1,
       reset = all(vapply(c(whole, banded), `[[`, TRUE, "reset")))
}

rows <- list()
report <- character()

# The rows and the report line of a banded against in-memory comparison. The
# in-memory peak is held to its budget: the cells, 16 MiB of buffers and
# the longest line.
band_rows <- function(text_file, label, n, p, limit_kib) {
  bands <- banded_against_whole(text_file, n, p, limit_kib)
  cells_mib <- 2 * n * p / 2^20
  budget_mib <- cells_mib + 16 + (nchar("ind000000\t") + 3 * p) / 2^20
  limit <- sprintf("ulimit -v %.0f MiB", limit_kib / 1024)
  rows[[length(rows) + 1]] <<- result_rows(
    "gbs", case = c(sprintf("banded (%s) vs in-memory %s", limit, label),
                    sprintf("banded peak extra memory MiB (not s) %s", label),
                    sprintf("in-memory peak extra memory MiB (not s) %s", label)),
    ours_s = c(bands$banded$seconds, bands$banded$extra_mib, bands$whole$extra_mib),
    peer = c("in-memory", "cells 2MN (MiB)", "budget 2MN+16MiB+line (MiB)"),
    peer_s = c(bands$whole$seconds, cells_mib, budget_mib), target = c("<=3", "-", "<=1.0"))
  report <<- c(report, sprintf(paste(
    "  banded %-22s %6.3f s, peak +%.0f MiB (%s); in memory %.3f s, peak +%.0f MiB",
    "(cells %.0f MiB); ratio %.2f; same bytes: %s%s"),
    label, bands$banded$seconds, bands$banded$extra_mib, limit, bands$whole$seconds,
    bands$whole$extra_mib, cells_mib, bands$banded$seconds / bands$whole$seconds, bands$same,
    if (bands$reset) "" else " [peak not reset: an underestimate]"))
  if (!bands$same) stop("the banded and the in-memory conversions wrote other bytes",
                        call. = FALSE)
}

# ---- End to end against cat and fread, page cache warm for all three.
sizes <- if (quick) list(c(1000L, 20000L)) else list(c(1000L, 20000L), c(2000L, 50000L))
for (size in sizes) {
  n <- size[1]
  p <- size[2]
  text_file <- marker_file(n, p)
  size_mb <- file.size(text_file) / 1e6
  convert <- function() {
    unlink(binary_file)
    .C("read_write_gbs", text_file, n + 1L, p + 1L, 1L, binary_file)
  }
  read_all <- function() system2("cat", shQuote(text_file), stdout = FALSE)
  read_fread <- function() data.table::fread(text_file, sep = "\t", header = TRUE)
  # cat and ours take turns, more rounds while they are fast; fread after.
  times <- time_cases(list(cat = read_all, ours = convert), runs, warm = TRUE,
                      min_seconds = 2, max_rounds = 15)
  median_s <- c(apply(times, 2, median),
                median_times(list(fread = read_fread), runs, warm = TRUE))
  stopifnot(file.size(binary_file) == 2 * n * p)
  label <- sprintf("%dx%d (%.0f MB)", n, p, size_mb)
  rows[[length(rows) + 1]] <- result_rows(
    "gbs", case = sprintf(c("read_write_gbs vs cat %s", "read_write_gbs vs fread %s"), label),
    ours_s = median_s[["ours"]],
    peer = c("cat", sprintf("data.table::fread (%d threads)", data.table::getDTthreads())),
    peer_s = c(median_s[["cat"]], median_s[["fread"]]),
    target = c(if (n == 1000L) "<=6" else "-", "<=0.25"))
  report <- c(report, sprintf(
    "  %-29s ours %6.3f s  cat %.3f s (%.1f x)  fread %.3f s (ours / fread %.3f)  %d runs",
    label, median_s[["ours"]], median_s[["cat"]], median_s[["ours"]] / median_s[["cat"]],
    median_s[["fread"]], median_s[["ours"]] / median_s[["fread"]], nrow(times)))
  # Banded on the smaller file: a limit that leaves room for half of its cells.
  if (n == 1000L)
    band_rows(text_file, label, n, p, child_address_space() + (2 * n * p / 2) / 1024)
  unlink(c(text_file, binary_file))
}

# ---- Cells of 800 MB under an address-space limit of 600 MB.
if (!quick) {
  n <- 2000L
  p <- 200000L
  text_file <- marker_file(n, p)
  band_rows(text_file, sprintf("%dx%d (%.1f GB)", n, p, file.size(text_file) / 1e9), n, p,
            600 * 1024)
  unlink(c(text_file, binary_file))
}

# ---- The host's own cost of a .C call that does no work (empty file, lines 0).
empty_file <- file.path(tempdir(), "gbs-empty.txt")
invisible(file.create(empty_file))
calls <- 1000L
host_s <- quietly(elapsed(for (i in seq_len(calls))
  .C("read_write_gbs", empty_file, 0L, 1L, 1L, binary_file))) / calls
unlink(c(empty_file, binary_file))
rows[[length(rows) + 1]] <- result_rows("gbs", case = "host cost of a no-work .C call",
                                        ours_s = host_s, peer = "", target = "-")

cat(sprintf("\nread_write_gbs, %s BLAS, medians\n", blas))
cat(report, sep = "\n")
cat(sprintf("  host cost of .C %8.1f us per no-work call\n", host_s * 1e6))
append_rows(do.call(rbind, rows))
