# Turns the rows every benchmark appended to results.csv into one markdown
# table (ours against each peer, with the ratio and the target it must meet)
# and into the dated benchmark report: what ran where, the table, how to read
# it. Usage: Rscript bench/report.R <results.csv> <table.md> <report.md> <sizes> [note]
# (the note, a line under the machine's, says where rows of other runs come from).
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "..", "tools", "machine.R"))
rows <- read.csv(args[1], stringsAsFactors = FALSE)
sizes <- args[4]
note <- if (length(args) >= 5) args[5] else ""
fmt <- function(x) ifelse(is.na(x), "", formatC(x, format = "g", digits = 3))
table <- c(
  "| benchmark | case | BLAS | ours (s) | peer | peer (s) | ratio | target | met |",
  "|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", rows$benchmark, rows$case,
          rows$blas, fmt(rows$ours_s), rows$peer, fmt(rows$peer_s), fmt(rows$ratio),
          rows$target, ifelse(is.na(rows$meets), "", ifelse(rows$meets, "yes", "no"))))
cpu <- first_value("/proc/cpuinfo", "^model name\\s*:")
writeLines(c(sprintf("Measured %s on %s (%d cores).", format(Sys.Date()), cpu,
                     parallel::detectCores()), "", table), args[2])

runs <- unique(rows[c("blas", "blas_library")])
met <- rows$meets[!is.na(rows$meets)]
writeLines(c(
  "# Benchmarks",
  "",
  "Written by `bench/run`, which measures every benchmark of `bench/` once with the",
  "reference BLAS and once with OpenBLAS (where it is installed), each against its",
  "peer in the same R process. Regenerate it with `bench/run` (quick sizes, a few",
  "minutes) or `bench/run --full` (the large sizes the targets are set for).",
  "",
  machine_lines(sprintf("%s `%s`", runs$blas, runs$blas_library)),
  sprintf("- Sizes: %s", if (sizes == "quick")
    "quick (`bench/run`), smaller than the full sizes (`bench/run --full`)" else "full"),
  sprintf("- Targets met: %d of the %d that apply to this run", sum(met), length(met)),
  if (nzchar(note)) sprintf("- Note: %s", note),
  "",
  "## Results",
  "",
  "Times are medians in seconds; the ratio is ours / peer, lower is better for",
  "us. A target applies only where the table states one (some hold only with",
  "OpenBLAS or at full size); \"met\" is empty where none applies.",
  "",
  table,
  "",
  "## Reading the table",
  "",
  "- R's `.C` copies every argument in and out of the call. The benchmarks time",
  "  that host cost apart, by a call of the same arguments that does no work, and",
  "  report the library's own work (the whole call less that cost) beside the",
  "  whole call.",
  "- `gbs`: `read_write_gbs` converting a marker text file, against `cat` of the",
  "  same file and `data.table::fread` reading it (page cache warm for all three);",
  "  and the conversion in bands of markers, in a child R under an address-space",
  "  limit (`ulimit -v`) that refuses the whole cell matrix, against the in-memory",
  "  conversion of the same file in a child R without one: the time, the peak",
  "  memory each adds (MiB in the seconds columns; the in-memory one against its",
  "  budget) and the same bytes written (the benchmark stops otherwise).",
  "- `incidence`: `read_sub_matrix` loading 1,000 markers, against the R code a",
  "  user would write (`seek()` and `readBin()` per row, vectorised statistics);",
  "  the cold-cache rows appear only where the page cache can be dropped.",
  "- `lanczos`: `extreme_eigenvalues` against `RSpectra::eigs_sym` and",
  "  `eigen(only.values = TRUE)`, with the iterations it ran and the time per",
  "  iteration against one `dsymv_` of the same order.",
  "- `block`: the default methods at 1 and 8 OpenBLAS threads (in the case):",
  "  `extreme_eigenvalues` (block eigensolver, default tolerance) against",
  "  `RSpectra::eigs_sym` (tol 1e-10) at k = 1, 10, 50, with its block",
  "  applications and the top-10 eigenvalue error against `eigen()` as a share",
  "  of the largest; `selected_eigenvalues` (exact window) against",
  "  `eigen(symmetric = TRUE)` for the whole spectrum, its top tenth and its",
  "  top hundredth (the block solver's route).",
  "  Relationship matrices of four subpopulations; n = 2000 (full: 2000,",
  "  4000, 8000); time grows with n^2 per application for the solver, n^3 for",
  "  the window.",
  "- `window`: `selected_eigenvalues` against `eigen(symmetric = TRUE)` and the",
  "  same window filter, and the share of its time spent outside `dsyevx`.",
  "- `api`: each R function of the package against its raw entry on the same",
  "  input, the time and the peak memory the call adds (in a child R, MiB in",
  "  the seconds columns); for the Lanczos function also that peak against the",
  "  input matrix, which it never copies.",
  "- `grm`: `grm_eigen` on simulated PLINK 1 filesets (five subpopulations,",
  "  1 % missing) against `plink2 --pca <k> approx` on the same files, each in a",
  "  process of its own, with the same threads and OpenBLAS, taking turns: the",
  "  time (ours around the call, plink2's whole run; the load average during the",
  "  runs in the case), the peak memory beyond the start (MiB in the seconds",
  "  columns), the passes over the file, and 1 - the smallest principal-angle",
  "  cosine between the structure subspaces (the first four PCs); ours again at",
  "  tolerance 1e-4, its time, passes and largest relative eigenvalue error",
  "  beside plink2's, both against our default run's values; and, against",
  "  `eigen()` of G formed in R from a 2,000-individual fileset, the largest",
  "  relative eigenvalue error and 1 - cosine. OpenBLAS runs only.",
  "- On a machine shared with other jobs, timings move by up to a third between",
  "  runs; compare ratios, which are measured within one run."), args[3])
