library(testthat)
library(TAVOutils)

test_check("TAVOutils")
