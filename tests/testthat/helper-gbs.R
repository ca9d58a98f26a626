# Helpers for the marker text reader and transposed writer tests: fixture
# files in tempdir(), the entries called as R and other packages' C code
# call them, and expected bytes built in plain R.

# Writes raw bytes (or the bytes of strings, joined) to a new temporary file.
fixture_file <- function(..., fileext = ".txt") {
  path <- tempfile("gbs-", fileext = fileext)
  parts <- lapply(list(...), function(x) if (is.raw(x)) x else charToRaw(paste(x, collapse = "")))
  writeBin(do.call(c, parts), path)
  path
}

file_bytes <- function(path) readBin(path, "raw", n = max(file.size(path), 0))

read_write_gbs <- function(input, lines, columns, skip, output)
  invisible(.C("read_write_gbs", input, as.integer(lines), as.integer(columns),
               as.integer(skip), output))

# Every status line of a successful conversion.
conversion_console <- paste0("Loading GBS data...Done\n",
                             "Writing original data in transposed binary format...Done\n")

# The run a matrix of calls (data lines by markers) converts to: the first
# letter of each call twice, marker by marker.
expected_run <- function(calls) {
  letters <- vapply(as.vector(calls), function(call) charToRaw(call)[1], raw(1))
  as.vector(rbind(letters, letters))
}

# The text of a marker file: a header line, then per data line its id and
# calls, tab-separated, each line ending in a newline.
marker_text <- function(calls, ids = sprintf("s%d", seq_len(nrow(calls)))) {
  header <- paste(c("id", sprintf("m%d", seq_len(ncol(calls)))), collapse = "\t")
  paste0(c(header, paste(ids, apply(calls, 1, paste, collapse = "\t"), sep = "\t")), "\n",
         collapse = "")
}

# read_string through TAVOutils.h: `calls` lines read in turn from path.
# Returns the reported lengths, the stream positions behind each line and
# each returned buffer (characters and zero byte) as a raw vector.
read_string_lines <- function(path, calls = 1L, offset = 0, at_end = FALSE,
                              capacity = 1e6) {
  skip_without_caller()
  r <- shim_call("shim_read_string", path, as.double(offset), as.integer(at_end),
          as.integer(calls), lengths = integer(calls), positions = numeric(calls),
          bytes = raw(capacity), as.integer(capacity), used = 0L)
  ends <- cumsum(r$lengths + 2)
  buffers <- Map(function(from, to) r$bytes[from:to], c(1, head(ends, -1) + 1), ends)
  list(lengths = r$lengths, positions = r$positions, buffers = buffers)
}

# read_matrix through TAVOutils.h into cells pre-filled with `fill`;
# returns the cells as a raw vector (row buffer after row buffer).
read_matrix_cells <- function(path, lines, columns, skip, fill = as.raw(0x2e)) {
  skip_without_caller()
  size <- 2 * max(lines - 1, 0) * max(columns - skip, 0)
  shim_call("shim_read_matrix", cells = rep(fill, size), as.integer(lines), as.integer(columns),
     as.integer(skip), path)$cells
}

# Everything expr prints on the R console, exactly (trailing newline kept).
console_of <- function(expr) {
  path <- tempfile(fileext = ".console")
  con <- file(path, open = "wb")
  sink(con)
  on.exit({
    sink()
    close(con)
  })
  force(expr)
  sink()
  close(con)
  on.exit()
  rawToChar(readBin(path, "raw", file.size(path)))
}
