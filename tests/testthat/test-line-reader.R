# read_string as another package's C code calls it (R_GetCCallable): whole
# lines of any length, the reported length, the zero byte behind the
# characters, where the stream is left, and the read error.

chars <- function(n) paste(rep_len(c(letters, LETTERS), n), collapse = "")

test_that("lines of any length come back whole, each followed by a zero byte", {
  # Around the first buffer size (1000) and several times beyond it.
  sizes <- c(0, 1, 2, 999, 1000, 1001, 2000, 2001, 7531, 70000)
  content <- vapply(sizes, chars, "")
  path <- fixture_file(paste0(content, "\n"), "tail without newline")
  r <- read_string_lines(path, calls = length(sizes) + 2)
  expect_identical(r$lengths, as.integer(c(sizes, 20, 0) - 1))
  expected <- c(content, "tail without newline", "")
  for (i in seq_along(expected))
    expect_identical(r$buffers[[i]], c(charToRaw(expected[i]), as.raw(0)), info = i)
  # The stream stands behind each newline, then at the end.
  expect_identical(r$positions, cumsum(c(sizes + 1, 20, 0)))
  expect_identical(r$lengths[4:5], c(998L, 999L))
})

test_that("every byte but the newline is stored, zero, 0xFF and carriage return included", {
  line <- as.raw(c(0x41, 0x00, 0xff, 0x09, 0x80, 0x0d))
  path <- fixture_file(line, as.raw(0x0a), "x\r\n")
  r <- read_string_lines(path, calls = 2)
  expect_identical(r$lengths, c(5L, 1L))
  expect_identical(r$buffers[[1]], c(line, as.raw(0)))
  expect_identical(r$buffers[[2]], as.raw(c(0x78, 0x0d, 0x00)))
})

test_that("a stream at its end gives only the zero byte; a seek starts mid-line", {
  path <- fixture_file("first line\nsecond\n")
  at_end <- read_string_lines(path, at_end = TRUE)
  expect_identical(at_end$lengths, -1L)
  expect_identical(at_end$buffers[[1]], as.raw(0))
  expect_identical(at_end$positions, 18)
  mid <- read_string_lines(path, offset = 6, calls = 2)
  expect_identical(mid$lengths, c(3L, 5L))
  expect_identical(rawToChar(mid$buffers[[1]][1:4]), "line")
})

test_that("a read error raises an R error instead of reading on", {
  fds <- open_descriptors()
  expect_error(read_string_lines(tempdir()),
               "Unable to read from the stream in read_string: Is a directory\n", fixed = TRUE)
  expect_identical(open_descriptors(), fds)
})
