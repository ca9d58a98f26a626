# Reads the report logs of one checked run (sanitizer or valgrind) and counts
# what belongs to the library: every error, and the leaks whose stack passes
# through it. Prints those reports and a summary line; exits 1 when any count.
# Usage: Rscript scan-reports.R sanitizer|valgrind LOG_DIR RUN_NAME PATTERN...
#   PATTERN: fixed text that marks a stack frame as the library's (its
#   source folder, its file name).
# With TAVO_REPORTS_FILE set, also appends the counts to that CSV file.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) >= 4, args[1] %in% c("sanitizer", "valgrind"))
kind <- args[1]
log_dir <- args[2]
run_name <- args[3]
patterns <- args[-(1:3)]

ours <- function(frames) any(vapply(patterns, function(p) any(grepl(p, frames, fixed = TRUE)), TRUE))

# Consecutive lines from each start line up to the next blank line.
blocks_from <- function(lines, starts) {
  ends <- vapply(starts, function(s) {
    blank <- which(grepl("^(==[0-9]+==)?\\s*$", lines) & seq_along(lines) > s)
    if (length(blank)) blank[1] - 1L else length(lines)
  }, 1L)
  Map(function(s, e) lines[s:e], starts, ends)
}

# Errors in one log: every sanitizer error report, or valgrind's own count
# (leaks are not errors there: the run passes --errors-for-leak-kinds=none).
count_errors <- function(lines) {
  if (kind == "sanitizer")
    return(sum(grepl("ERROR: (Address|UndefinedBehavior)Sanitizer|: runtime error: ", lines)))
  summary <- grep("ERROR SUMMARY: [0-9]+ errors", lines, value = TRUE)
  sum(as.integer(sub(".*ERROR SUMMARY: ([0-9]+) errors.*", "\\1", summary)))
}
leak_start <- if (kind == "sanitizer") "^(Direct|Indirect) leak of" else
  "are definitely lost in loss record"

logs <- list.files(log_dir, full.names = TRUE)
errors <- 0L
leaks_ours <- 0L
leaks_other <- 0L
shown <- character(0)
for (log in logs) {
  lines <- readLines(log, warn = FALSE)
  found <- count_errors(lines)
  if (found > 0) {
    errors <- errors + found
    shown <- c(shown, sprintf("---- %s", log), lines)
    next
  }
  for (block in blocks_from(lines, grep(leak_start, lines))) {
    if (ours(block)) {
      leaks_ours <- leaks_ours + 1L
      shown <- c(shown, sprintf("---- %s", log), block)
    } else {
      leaks_other <- leaks_other + 1L
    }
  }
}

if (length(shown)) writeLines(shown, stderr())
what <- if (kind == "sanitizer") "leaks" else "definitely lost records"
cat(file = stderr(), sprintf("%s reports for %s: %d errors, %d %s through the library, %d other %s ignored (%d logs)\n",
            kind, run_name, errors, leaks_ours, what, leaks_other, what, length(logs)))

summary_file <- Sys.getenv("TAVO_REPORTS_FILE")
if (nzchar(summary_file)) {
  row <- data.frame(tool = kind, run = run_name, errors = errors, leaks_ours = leaks_ours,
                    leaks_other = leaks_other, logs = length(logs))
  write.table(row, summary_file, sep = ",", row.names = FALSE, quote = FALSE,
              append = file.exists(summary_file), col.names = !file.exists(summary_file))
}
quit(status = if (errors + leaks_ours > 0) 1L else 0L)
