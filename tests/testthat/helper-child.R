# Runs R code in a child R process with the library loaded, so that a crash,
# a hang or an abort there shows as a failed expectation here instead of
# ending the test run. Checked runs (sanitizers, valgrind) check the child too.

# Runs `code` (character lines) in a child Rscript that has first sourced
# helper-tavo.R (library and shim loaded, helpers defined). The child is
# killed after `timeout` seconds (times TAVO_TIMEOUT_SCALE under slow
# checkers); the status is then 124 (or 137 when it ignored the signal).
# ulimit_f: the largest file the child may write, in 1024-byte blocks (bash's
# ulimit -f); it applies to every file the child writes, its captured output
# and a checker's logs included, so keep it above their size. With
# ignore_sigxfsz the child ignores SIGXFSZ, so a write past the limit fails
# with EFBIG instead of killing it.
# Returns list(status, stdout, stderr), the last two as character lines.
run_child_r <- function(code, timeout = 60, ulimit_f = NULL, ignore_sigxfsz = TRUE) {
  script <- tempfile("child-", fileext = ".R")
  out <- tempfile("child-", fileext = ".out")
  err <- tempfile("child-", fileext = ".err")
  on.exit(unlink(c(script, out, err)))
  helper <- test_file_path("helper-tavo.R")
  writeLines(c(sprintf("source(%s)", deparse(helper)), code), script)

  rscript <- Sys.getenv("TAVO_CHILD_RSCRIPT", file.path(R.home("bin"), "Rscript"))
  seconds <- timeout * as.numeric(Sys.getenv("TAVO_TIMEOUT_SCALE", "1"))
  shell <- c(if (ignore_sigxfsz) "trap '' XFSZ;",
             if (!is.null(ulimit_f)) sprintf("ulimit -f %d;", as.integer(ulimit_f)),
             sprintf("exec timeout -k 10 %g %s %s >%s 2>%s", seconds, shQuote(rscript),
                     shQuote(script), shQuote(out), shQuote(err)))
  status <- suppressWarnings(system2("bash", c("-c", shQuote(paste(shell, collapse = " ")))))
  list(status = status, stdout = readLines(out, warn = FALSE),
       stderr = readLines(err, warn = FALSE))
}

# Child code that has the child sent `signal` `after` seconds from now.
signal_later <- function(signal, after) c(
  sprintf("kill <- sprintf('sleep %g; kill -%s %%d', Sys.getpid())", after, signal),
  "system2('sh', c('-c', shQuote(kill)), wait = FALSE)")

# Child code that limits the child's address space to what it uses now and
# `headroom` bytes more (the soft limit, with prlimit).
limit_address_space <- function(headroom) c(
  "status <- readLines('/proc/self/status')",
  "size <- as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1', grep('^VmSize:', status, value = TRUE))) * 1024",
  sprintf(paste0("stopifnot(system2('prlimit', c('--pid', Sys.getpid(), ",
                 "sprintf('--as=%%.0f:', size + %.0f))) == 0)"), headroom))
