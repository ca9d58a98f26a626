# Faults injected into a child R process (run_child_r), so that a crash or a
# hang there fails a test here: writes that fail, inputs that are not regular
# files or are cut short, non-finite matrices. In every case the child ends
# normally with a clear R error where one is due, leaves no descriptor open
# and no output changed, and then runs a normal call; the checked runs
# (sanitizers, valgrind) check the child's memory as well.

aattggaa <- charToRaw("AATTGGAA")

# Runs `call` (R code lines; its value is kept) in a child R, then, as proof
# that R and the library go on working, converts the worked example. Returns
# run_child_r's list with `result`: the call's error message (NA without
# one) and value, what it printed on the console, whether the open
# descriptors are those from before it, and the bytes of the conversion.
run_fault <- function(call, timeout = 60, ulimit_f = NULL) {
  results <- tempfile("fault-", fileext = ".rds")
  child <- run_child_r(c(
    "source(file.path(tavo_source_dir, 'tests', 'r', 'helper-gbs.R'))",
    "descriptors <- open_descriptors()",
    "console <- tempfile()",
    "sink(console)",
    "value <- NULL",
    "message <- tryCatch({", sprintf("  value <- {%s}", paste(call, collapse = "\n")),
    "  NA_character_",
    "}, error = conditionMessage)",
    "sink()",
    "kept <- identical(open_descriptors(), descriptors)",
    "printed <- rawToChar(file_bytes(console))",
    "input <- fixture_file('id\\tm1\\tm2\\n', 's1\\tA\\tG\\n', 's2\\tT\\tA\\n')",
    "output <- tempfile()",
    "invisible(capture.output(read_write_gbs(input, 3, 3, 1, output)))",
    sprintf("saveRDS(list(message = message, value = value, console = printed, %s), %s)",
            "descriptors_kept = kept, next_call = file_bytes(output)", deparse(results))),
    timeout = timeout, ulimit_f = ulimit_f)
  child$result <- if (file.exists(results)) readRDS(results)
  unlink(results)
  child
}

# The child ended normally, raised `message` (NA: none) after printing
# `console` (NULL: not compared), kept its descriptors and converted the
# worked example afterwards.
expect_contained <- function(child, message, console = NULL, info = "") {
  info <- paste(c(info, child$stderr), collapse = "\n")
  expect_identical(child$status, 0L, info = info)
  result <- child$result
  expect_identical(result$message, message, info = info)
  if (!is.null(console)) expect_identical(result$console, console, info = info)
  expect_true(isTRUE(result$descriptors_kept), info = info)
  expect_identical(result$next_call, aattggaa, info = info)
}

# A marker text file of `rows` data lines of `markers` one-letter calls.
marker_file <- function(rows, markers) {
  line <- paste(rep("A", markers), collapse = "\t")
  fixture_file(paste0("id\n", paste0(sprintf("s%d\t", seq_len(rows)), line, "\n",
                                     collapse = "")))
}

conversion <- function(input, lines, columns, skip, output)
  sprintf("read_write_gbs(%s, %d, %d, %d, %s)", deparse(input), as.integer(lines),
          as.integer(columns), as.integer(skip), deparse(output))

writing_console <- "Loading GBS data...Done\nWriting original data in transposed binary format..."
cannot_write <- function(output, why)
  sprintf("Function read_write_gbs: unable to write file %s in binary format: %s\n", output, why)

test_that("a negative order reaches R as an error and R keeps running", {
  child <- run_child_r(c(
    "message <- tryCatch({",
    "  .C('shim_trisymeig', numeric(1), numeric(1), numeric(1), -3L, 1L, 0L)",
    "  'no error'",
    "}, error = function(e) conditionMessage(e))",
    "cat(message, '\\n', sep = '')",
    "cat(trisymeig(c(2, 1), 0)$values, '\\n')"), timeout = 60)
  expect_identical(child$status, 0L, info = paste(child$stderr, collapse = "\n"))
  expect_match(child$stdout[1], "DSTEDC", fixed = TRUE)
  expect_identical(child$stdout[2], "1 2 ")
})

test_that("writes that fail leave the output file exactly as it was", {
  skip_if(Sys.which("bash") == "", "needs bash for a file size limit")
  worked <- fixture_file("id\tm1\tm2\n", "s1\tA\tG\n", "s2\tT\tA\n")
  # 2 * 25000 * 50 bytes: written in blocks of about 1 MiB, the second of
  # which meets the 1536 KiB limit part way.
  large <- marker_file(50, 25000)
  cases <- list(
    list(name = "a full device", input = worked, output = "/dev/full", before = NULL,
         limit = NULL, why = "No space left on device"),
    list(name = "a file already at the size limit", input = worked,
         output = fixture_file(as.raw(rep(1:255, length.out = 8192)), fileext = ".tbin"),
         limit = 8, why = "File too large"),
    list(name = "a limit met after whole blocks", input = large,
         output = fixture_file(as.raw(rep(0:255, length.out = 1000)), fileext = ".tbin"),
         limit = 1536, why = "File too large"))
  for (case in cases) {
    before <- if (case$output != "/dev/full") file_bytes(case$output)
    lines <- if (identical(case$input, large)) 51 else 3
    columns <- if (identical(case$input, large)) 25001 else 3
    child <- run_fault(conversion(case$input, lines, columns, 1, case$output),
                       ulimit_f = case$limit)
    expect_contained(child, cannot_write(case$output, case$why), writing_console,
                     info = case$name)
    if (!is.null(before)) expect_identical(file_bytes(case$output), before, info = case$name)
  }
})

test_that("a cut-short input is refused before the output is touched", {
  # The last data line loses its end: fewer marker fields than the others.
  whole <- readBin(marker_file(200, 300), "raw", 1e6)
  cut <- fixture_file(head(whole, -11))
  output <- fixture_file("kept", fileext = ".tbin")
  child <- run_fault(conversion(cut, 201, 301, 1, output))
  expect_contained(child, sprintf(paste0(
    "Function read_write_gbs: data line 200 of file %s has 295 marker fields, fewer than ",
    "the 300 expected\n"), cut), "Loading GBS data...Done\n")
  expect_identical(file_bytes(output), charToRaw("kept"))
})

# Runs `call` in a child that sends itself SIGTERM `after` seconds after the
# call begins: a call that blocks is bounded from the moment it starts,
# however slowly the child got there under a checker. The child prints
# "calling" just before the call and "returned" behind it.
run_blocking <- function(call, after = 3) {
  run_child_r(c(
    "source(file.path(tavo_source_dir, 'tests', 'r', 'helper-gbs.R'))",
    sprintf("kill <- sprintf('sleep %g; kill -TERM %%d', Sys.getpid())", after),
    "system2('sh', c('-c', shQuote(kill)), wait = FALSE)",
    "cat('calling\\n')",
    "flush(stdout())",
    call,
    "cat('returned\\n')"), timeout = 120)
}

test_that("a FIFO as input is read as a stream, and one without a writer blocks", {
  skip_if(Sys.which("mkfifo") == "", "needs mkfifo")
  fifo <- tempfile("fifo-")
  stopifnot(system2("mkfifo", fifo) == 0)
  on.exit(unlink(fifo))
  # With a writer, the conversion reads the FIFO to its end like a file.
  worked <- fixture_file("id\tm1\tm2\n", "s1\tA\tG\n", "s2\tT\tA\n")
  output <- tempfile(fileext = ".tbin")
  writer <- sprintf("system2('sh', c('-c', shQuote('cat %s > %s')), wait = FALSE)", worked, fifo)
  child <- run_fault(c(writer, conversion(fifo, 3, 3, 1, output)))
  expect_contained(child, NA_character_, conversion_console)
  expect_identical(file_bytes(output), aattggaa)
  # Without one, opening it for reading waits for a writer, as the system
  # makes every reader of a FIFO wait: the call never prints, only the
  # signal ends the child.
  child <- run_blocking(conversion(fifo, 3, 3, 1, output))
  expect_identical(child$status, 143L, info = paste(child$stderr, collapse = "\n"))
  expect_identical(child$stdout, "calling")
  expect_identical(file_bytes(output), aattggaa)
})

test_that("non-finite entries come back as non-finite results, without a crash or a hang", {
  n <- 12L
  set.seed(11)
  a <- crossprod(matrix(rnorm(n * n), n))
  for (bad in c("NaN", "Inf", "-Inf")) {
    # .C refuses non-finite values unless NAOK = TRUE: a caller who allows
    # them gets them back in the eigenvalues.
    lanczos <- run_fault(c(
      sprintf("a <- matrix(%s, %d)", paste(deparse(as.vector(a)), collapse = ""), n),
      sprintf("a[3, 7] <- %s", bad),
      sprintf(".C('extreme_eigenvalues', a, numeric(%d), numeric(3), %dL, 2L, 1L, 1e-8,",
              3 * n, n),
      "   NAOK = TRUE)[[3]]"))
    expect_contained(lanczos, NA_character_, "", info = bad)
    expect_false(any(is.finite(lanczos$result$value)), info = bad)
    tridiagonal <- run_fault(c(
      sprintf("diagonal <- c(2, %s, 1:38)", bad),
      ".C('shim_trisymeig', diagonal, rep(0.5, 39), numeric(1600), 40L, 1L, 0L,",
      "   NAOK = TRUE)[[1]]"))
    expect_contained(tridiagonal, NA_character_, "", info = bad)
    expect_false(all(is.finite(tridiagonal$result$value)), info = bad)
  }
})
