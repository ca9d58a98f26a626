# The library as the host sees it: exactly the exported names, resolvable by
# name, registered for .C/.Call and R_GetCCallable, and the same library
# built through R's own toolchain from src/.

exported_entries <- c("mgcv_trisymeig", "read_string", "read_matrix", "read_write_gbs",
                      "byte_to_int", "extreme_eigenvalues", "read_sub_matrix",
                      "selected_eigenvalues")
# .C / .Call entries and their argument counts
host_entries <- list(read_write_gbs = 5L, extreme_eigenvalues = 7L, read_sub_matrix = 10L,
                     selected_eigenvalues = 3L)
native_entries <- c("mgcv_trisymeig", "read_string", "read_matrix", "byte_to_int")

dynamic_symbols <- function(path) {
  out <- system2("nm", c("-D", "--defined-only", shQuote(path)), stdout = TRUE)
  sort(sub(".* ", "", out))
}

test_that("only the entries and R_init_TAVOutils are exported", {
  expect_identical(dynamic_symbols(tavo_lib), sort(c(exported_entries, "R_init_TAVOutils")))
})

test_that("every exported entry is resolvable by name", {
  for (name in exported_entries) expect_true(is.loaded(name), info = name)
})

test_that("the host entries are registered with their argument counts", {
  routines <- getDLLRegisteredRoutines("TAVOutils")
  registered <- c(lapply(routines$.C, `[[`, "numParameters"),
                  lapply(routines$.Call, `[[`, "numParameters"))
  expect_identical(sort(as.character(names(registered))), sort(as.character(names(host_entries))))
  for (name in names(host_entries))
    expect_identical(registered[[name]], host_entries[[name]], info = name)
})

test_that("the native-caller entries are registered for other packages' C code", {
  for (name in native_entries)
    expect_s3_class(getNativeSymbolInfo(name, "TAVOutils")$address, "NativeSymbol")
  expect_no_error(.C("shim_trisymeig", 1, numeric(0), 0, 1L, 1L, 0L))
})

test_that("R CMD SHLIB builds the same library from a copy of src/", {
  skip_if(nzchar(Sys.getenv("TAVO_SKIP_SHLIB")), "SHLIB build disabled")
  copy <- tempfile("tavo-src-")
  dir.create(copy)
  file.copy(file.path(tavo_source_dir, "src"), copy, recursive = TRUE)
  src <- file.path(copy, "src")
  r <- file.path(R.home("bin"), "R")
  status <- withr_dir(src, system2(r, c("CMD", "SHLIB", "-o", "TAVOutils.so"),
                                   stdout = TRUE, stderr = TRUE))
  shlib <- file.path(src, "TAVOutils.so")
  expect_true(file.exists(shlib), info = paste(status, collapse = "\n"))
  expect_identical(dynamic_symbols(shlib), dynamic_symbols(tavo_lib))
  # A fresh R process loads it and calls an entry by name.
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf("dyn.load('%s')", shlib),
               "stopifnot(is.loaded('mgcv_trisymeig'))",
               "cat('loaded\\n')"), script)
  expect_identical(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE), "loaded")
  unlink(copy, recursive = TRUE)
})
