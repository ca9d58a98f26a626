\name{selected_eigenvalues}
\alias{selected_eigenvalues}
\title{Eigenpairs of a Symmetric Matrix in a Window of Values}
\description{
  Every eigenpair of a dense symmetric matrix whose eigenvalue lies above
  \code{lower_bound}.

  By default (\code{method = "exact"}) the matrix is reduced to tridiagonal
  form (LAPACK's \code{dsytrd}), the tridiagonal eigenpairs above the bound
  are computed by multiple relatively robust representations
  (\code{dstegr}; over the whole spectrum when the window holds most of it,
  which is faster there) and transformed back (\code{dormtr}) for the pairs
  in the window only. The values are accurate to rounding relative to the
  matrix (a few units of \code{.Machine$double.eps} times its largest
  eigenvalue in absolute value) at every scale and for every width, the
  vectors orthonormal to rounding.

  A window of at most one eigenvalue in a hundred (counted first from the
  inertia of \code{x - lower_bound * I}, LAPACK's \code{dsytrf}, a quarter
  of the reduction's work) is taken by the block eigensolver of
  \code{\link{extreme_eigenvalues}} instead, without the reduction: to
  residuals of at most \code{1e-12} times the largest eigenvalue in
  absolute value, so the values are still accurate to rounding unless two
  lie closer than about \code{1e-9} of it; the pairs are kept only if each
  converged inside the window, else the window is computed as above.

  \code{method = "dsyevx"} runs the routine of the native entry
  \code{selected_eigenvalues} (\link{TAVOutils-raw}) instead: the window's upper end is 1.1 times
  the eigenvalue of largest absolute value, estimated by the Lanczos
  routine of \code{\link{extreme_eigenvalues}} (tolerance 0.01), and
  LAPACK's \code{dsyevx} computes the pairs in it with an absolute
  tolerance of 1e-4.
}
\usage{
selected_eigenvalues(x, lower_bound, method = c("exact", "dsyevx"))
}
\arguments{
  \item{x}{a square numeric matrix, symmetric. Only its upper triangle is
    read; the routine works on a private copy, so \code{x} is never
    modified.}
  \item{lower_bound}{the open lower end of the window, a finite number; with
    \code{method = "dsyevx"} below the window's upper end.}
  \item{method}{\code{"exact"} (the default) or \code{"dsyevx"}, as
    described above.}
}
\value{
  A list of class \code{c("tavo_eigen", "eigen")}, printed as
  \code{\link{extreme_eigenvalues}} says:
  \item{values}{the eigenvalues found in the window, in decreasing order
    (none when the window holds none).}
  \item{vectors}{a \code{nrow(x)} by \code{length(values)} matrix of the
    unit eigenvectors, column \code{j} belonging to \code{values[j]}.}
  With \code{method = "dsyevx"} they are bit for bit the pairs of the
  native entry of that name (see \link{TAVOutils-raw}), which gives them
  in increasing order.
}
\section{Console output}{
  None; with \code{method = "dsyevx"}, a warning when LAPACK reports eigenvectors that did not converge,
  the list being returned all the same.
}
\section{Errors}{
  \code{x} must be a square numeric matrix with a finite upper triangle, of
  order at most 46340 (LAPACK's 32-bit sizes), and \code{lower_bound} a
  finite number; with \code{method = "dsyevx"} below the window's upper
  end, for example
  \verb{'lower_bound' (4) must lie below the window's upper end 3.3, 1.1 times the eigenvalue of largest magnitude}. When that eigenvalue is
  negative, the upper end lies below it.
}
\seealso{
  \code{\link{extreme_eigenvalues}}, \code{\link{eigen}};
  \link{TAVOutils-raw} for the native entry of the same name.
}
\examples{
x <- crossprod(matrix(seq(-1, 1, length.out = 400), 20, 20) + diag(20))
w <- selected_eigenvalues(x, lower_bound = 2 * mean(diag(x)))
w
dim(w$vectors)
}
\keyword{algebra}
