# The report scan of the checked runs (tests/tools/scan-reports.R): which
# sanitizer and valgrind reports fail a run. The logs below follow the
# runtimes' own formats; the library's frames are those under `src`.

skip_on_cran()
skip_without_build_tree()

scan_logs <- function(kind, logs) {
  dir <- tempfile("logs-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  for (name in names(logs)) writeLines(logs[[name]], file.path(dir, name))
  scan <- file.path(tavo_source_dir, "tests", "tools", "scan-reports.R")
  # These made-up logs stay out of a checked run's own report counts.
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(scan), kind, shQuote(dir), "case",
                                    shQuote(src), "TAVOutils.so"),
                                  stdout = TRUE, stderr = TRUE, env = "TAVO_REPORTS_FILE="))
  list(status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"),
       summary = grep("reports for case", out, value = TRUE))
}

src <- file.path(tempdir(), "project", "src/")
ours_frame <- sprintf("    #1 0x7f01 in tavo::eigen::tridiagonal_eigen %seigen/tridiagonal.cpp:66", src)
r_frame <- "    #2 0x7f02 in Rf_eval (/usr/lib/R/lib/libR.so+0x157e45)"
asan_leak <- function(...) c("==7==ERROR: LeakSanitizer: detected memory leaks", "",
                             "Direct leak of 64 byte(s) in 1 object(s) allocated from:",
                             "    #0 0x7f00 in __interceptor_malloc", ..., "",
                             "SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).")
vg_lost <- function(...) c("==9== 64 bytes in 1 blocks are definitely lost in loss record 60 of 70",
                           "==9==    at 0x4841: malloc (in /usr/libexec/valgrind/vgpreload.so)",
                           ..., "==9== ")
vg_summary <- function(errors) sprintf("==9== ERROR SUMMARY: %d errors from %d contexts (suppressed: 0 from 0)",
                                       errors, errors)

cases <- list(
  list(kind = "sanitizer", logs = list(), status = 0L, counts = "0 errors, 0 leaks through the library, 0 other"),
  list(kind = "sanitizer", logs = list(asan.7 = c(
         "==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020", ours_frame)),
       status = 1L, counts = "1 errors, 0 leaks"),
  list(kind = "sanitizer", logs = list(ubsan.8 = c(
         sprintf("%seigen/tridiagonal.cpp:40:3: runtime error: signed integer overflow", src))),
       status = 1L, counts = "1 errors, 0 leaks"),
  list(kind = "sanitizer", logs = list(asan.7 = asan_leak(ours_frame, r_frame)),
       status = 1L, counts = "0 errors, 1 leaks through the library, 0 other"),
  list(kind = "sanitizer", logs = list(asan.7 = asan_leak(r_frame), asan.8 = asan_leak(r_frame)),
       status = 0L, counts = "0 errors, 0 leaks through the library, 2 other leaks ignored (2 logs)"),
  list(kind = "valgrind", logs = list(vg.9 = c("==9== Invalid write of size 8", vg_summary(2))),
       status = 1L, counts = "2 errors, 0 definitely lost records through the library"),
  list(kind = "valgrind", logs = list(vg.9 = c(vg_lost("==9==    by 0x1210: ??? (in /opt/build/TAVOutils.so)",
                                                       "==9==    by 0x4954: ??? (in /usr/lib/R/lib/libR.so)"),
                                               vg_lost("==9==    by 0x4954: ??? (in /usr/lib/R/lib/libR.so)"),
                                               vg_summary(0))),
       status = 1L, counts = "0 errors, 1 definitely lost records through the library, 1 other"),
  list(kind = "valgrind", logs = list(vg.9 = vg_summary(0), vg.10 = "==10== Memcheck, a memory error detector"),
       status = 0L, counts = "0 errors, 0 definitely lost records through the library, 0 other definitely lost records ignored (2 logs)"))

test_that("errors and the library's leaks fail a checked run, other leaks do not", {
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    result <- scan_logs(case$kind, case$logs)
    expect_identical(result$status, case$status, info = i)
    expect_match(result$summary, case$counts, fixed = TRUE, info = i)
  }
})
