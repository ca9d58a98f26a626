# Turns the rows every benchmark appended to results.csv into one markdown
# table: ours against each peer, with the ratio and the target it must meet.
args <- commandArgs(trailingOnly = TRUE)
rows <- read.csv(args[1], stringsAsFactors = FALSE)
fmt <- function(x) ifelse(is.na(x), "", formatC(x, format = "g", digits = 3))
lines <- c(
  sprintf("Measured %s on %s (%d cores).", format(Sys.Date()),
          gsub("\\s+", " ", sub("model name\\s*:\\s*", "",
               grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])),
          parallel::detectCores()),
  "",
  "| benchmark | case | BLAS | ours (s) | peer | peer (s) | ratio | target | met |",
  "|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", rows$benchmark, rows$case,
          rows$blas, fmt(rows$ours_s), rows$peer, fmt(rows$peer_s), fmt(rows$ratio),
          rows$target, ifelse(is.na(rows$meets), "", ifelse(rows$meets, "yes", "no"))))
writeLines(lines, args[2])
