# Runs one R test file (tests/testthat/test-<name>.R) through testthat, with
# the helpers of that folder; fails the process when any expectation fails.
# Usage: Rscript run-r-test.R <tests/testthat folder> <name>
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2)
suppressPackageStartupMessages(library(testthat))
testthat::test_dir(args[1], filter = paste0("^", args[2], "$"),
                   reporter = ProgressReporter$new(show_praise = FALSE),
                   stop_on_failure = TRUE)
