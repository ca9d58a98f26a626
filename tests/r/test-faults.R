# Faults injected into a child R process: whatever the library is handed,
# the child must end normally, with an R error where one is due.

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
