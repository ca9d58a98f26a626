# Runs one R test file (tests/r/test-<name>.R) through testthat, with the
# helpers of this folder; fails the process when any expectation fails.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 1)
suppressPackageStartupMessages(library(testthat))
here <- dirname(normalizePath(sub("^--file=", "",
  grep("^--file=", commandArgs(FALSE), value = TRUE)[1])))
testthat::test_dir(here, filter = paste0("^", args[1], "$"),
                   reporter = ProgressReporter$new(show_praise = FALSE),
                   stop_on_failure = TRUE)
