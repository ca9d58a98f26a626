# Benchmark: read_write_gbs (marker text file -> transposed binary run)
# against `cat` of the same file and data.table::fread of it (reading only),
# plus the extra peak memory of the conversion in a child R process.
# Usage: Rscript bench/gbs.R --lib <TAVOutils.so> --out <results.csv> [--quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                 value = TRUE)[1])), "common.R"))
need_packages("data.table")
individuals <- if (quick) 1000L else 2000L
markers <- if (quick) 20000L else 50000L
runs <- 3L

# ---- The marker text file: an id field, then one two-letter call per marker.
text_file <- file.path(tempdir(), "gbs-bench.txt")
binary_file <- file.path(tempdir(), "gbs-bench.tbin")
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
cat(sprintf("Writing %d lines x %d calls to %s ...\n", individuals, markers, text_file))
write_calls(text_file, individuals, markers)
size_mb <- file.size(text_file) / 2^20
longest_line <- nchar("ind000000\t") + 3 * markers
cells_bytes <- 2 * markers * individuals

convert <- function() {
  unlink(binary_file)
  .C("read_write_gbs", text_file, individuals + 1L, markers + 1L, 1L, binary_file)
}

# ---- Timings, page cache warm for all three.
read_all <- function() system2("cat", shQuote(text_file), stdout = FALSE)
times <- median_times(list(cat = read_all, ours = convert,
                           fread = function() data.table::fread(text_file, sep = "\t",
                                                                header = TRUE)),
                      runs, warm = TRUE)
cat_s <- times[["cat"]]
ours_s <- times[["ours"]]
fread_s <- times[["fread"]]
stopifnot(file.size(binary_file) == cells_bytes)
fread_threads <- data.table::getDTthreads()

# The host's own cost of a .C call that does no work (empty file, lines 0).
empty_file <- file.path(tempdir(), "gbs-empty.txt")
invisible(file.create(empty_file))
calls <- 1000L
host_s <- quietly(elapsed(for (i in seq_len(calls))
  .C("read_write_gbs", empty_file, 0L, 1L, 1L, binary_file))) / calls

# ---- Extra peak memory of one conversion, in a child R process: the peak
# resident size is reset (clear_refs 5) just before the call, so the peak
# after it less the resident size before it is what the call added.
child <- tempfile(fileext = ".R")
writeLines(c(
  "status <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
  "  grep(paste0('^', key, ':'), readLines('/proc/self/status'), value = TRUE))) * 1024",
  sprintf("dyn.load(%s)", deparse(library_path)),
  sprintf("unlink(%s)", deparse(binary_file)),
  "invisible(gc())",
  "reset <- tryCatch({ writeLines('5', '/proc/self/clear_refs'); TRUE }, error = function(e) FALSE)",
  "before <- status('VmRSS')",
  sprintf("invisible(capture.output(.C('read_write_gbs', %s, %dL, %dL, 1L, %s)))",
          deparse(text_file), individuals + 1L, markers + 1L, deparse(binary_file)),
  "cat(before, status('VmHWM'), reset, '\\n')"), child)
measured <- strsplit(trimws(system2(file.path(R.home("bin"), "Rscript"),
                                    c("--vanilla", shQuote(child)), stdout = TRUE)), " ")[[1]]
extra_mib <- (as.numeric(measured[2]) - as.numeric(measured[1])) / 2^20
budget_mib <- (cells_bytes + longest_line) / 2^20 + 16
reset_ok <- identical(measured[3], "TRUE")
unlink(c(text_file, binary_file, empty_file, child))

# ---- Report and CSV rows.
size <- sprintf("%dx%d", individuals, markers)
rows <- result_rows(
  "gbs",
  case = c(sprintf("read_write_gbs vs fread %s", size),
           sprintf("read_write_gbs vs cat %s", size),
           sprintf("peak extra memory MiB (not s) %s", size),
           "host cost of a no-work .C call"),
  ours_s = c(ours_s, ours_s, extra_mib, host_s),
  peer = c(sprintf("data.table::fread (%d threads)", fread_threads), "cat",
           "budget 2MN+16MiB+line (MiB)", ""),
  peer_s = c(fread_s, cat_s, budget_mib, NA),
  target = c("<=0.25", "<=30", "<=1.0", "-"))

cat(sprintf("\nread_write_gbs on %s (%.0f MB), %s BLAS, median of %d runs\n",
            size, size_mb, blas, runs))
cat(sprintf("  cat > /dev/null        %8.3f s\n", cat_s))
cat(sprintf("  read_write_gbs         %8.3f s   %.1f x cat (target <= 30)\n",
            ours_s, ours_s / cat_s))
cat(sprintf("  data.table::fread      %8.3f s   (%d threads); fread / ours = %.1f (target >= 4)\n",
            fread_s, fread_threads, fread_s / ours_s))
cat(sprintf("  peak extra memory      %8.1f MiB of a budget of %.1f MiB (cells %.1f MiB)%s\n",
            extra_mib, budget_mib, cells_bytes / 2^20,
            if (reset_ok) "" else " [peak not reset: an underestimate]"))
cat(sprintf("  host cost of .C        %8.1f us per no-work call\n", host_s * 1e6))
append_rows(rows)
