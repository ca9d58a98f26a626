# The lines that date a generated report and say what it ran on: the time,
# the system, the CPU model and its cores, R's version and the BLAS. Sourced
# by the report writers (bench/report.R, tests/tools/reliability-report.R).
# Reads /proc/cpuinfo and /etc/os-release where they exist.

first_value <- function(file, pattern) {
  if (!file.exists(file)) return(NA_character_)
  line <- grep(pattern, readLines(file, warn = FALSE), value = TRUE)[1]
  if (is.na(line)) NA_character_ else gsub("\\s+", " ", trimws(sub(pattern, "", line)))
}

# Markdown list items. `blas` defaults to the BLAS this R process runs on.
machine_lines <- function(blas = extSoftVersion()[["BLAS"]]) {
  system <- gsub('"', "", first_value("/etc/os-release", "^PRETTY_NAME="))
  cpu <- first_value("/proc/cpuinfo", "^model name\\s*:")
  c(sprintf("- Generated: %s", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
    sprintf("- Machine: %s, %d cores; %s", if (is.na(cpu)) "CPU model unknown" else cpu,
            parallel::detectCores(), if (is.na(system)) R.version$platform else system),
    sprintf("- R: %s", R.version.string),
    sprintf("- BLAS: %s", paste(blas, collapse = "; ")))
}
