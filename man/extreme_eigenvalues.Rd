\name{extreme_eigenvalues}
\alias{extreme_eigenvalues}
\alias{print.tavo_eigen}
\title{Extreme Eigenpairs of a Dense Symmetric Matrix}
\description{
  The largest and smallest eigenvalues of a dense symmetric matrix, or
  those of largest absolute value, with their eigenvectors, without
  decomposing the whole matrix.

  By default (\code{method = "block"}) a block Krylov eigensolver with full
  re-orthogonalisation, Rayleigh-Ritz, locking and thick restart runs with
  a block of as many vectors as are wanted, at most 4 (a wider block costs
  nearly a product per vector on a dense matrix, and converges more
  slowly), so that up to 4 copies of a repeated eigenvalue among the wanted
  ones are found. It stops when every
  pair has a residual \eqn{\|x v - \lambda v\|}{||x v - lambda v||} of at
  most \code{tolerance} times the largest eigenvalue in absolute value,
  confirmed by the matrix itself; each value is then within that distance
  of an eigenvalue (in practice within about its square over the gap to the
  next one), in clusters too. Matrices of order up to about the basis size
  are decomposed whole.

  \code{method = "lanczos"} runs the single-vector Lanczos routine of the
  native entry of that name (\link{TAVOutils-raw}) instead: it stops as soon as
  every wanted Ritz value has an error bound of at most \code{tolerance}
  times the largest Ritz value in absolute value, which inside clusters is
  no bound on the error, and it finds one copy of a repeated eigenvalue
  unless a breakdown reveals more.
}
\usage{
extreme_eigenvalues(x, n_largest = 1, n_smallest = 0,
                    largest_magnitude = FALSE, tolerance = 1e-8,
                    method = c("block", "lanczos"))

\method{print}{tavo_eigen}(x, rows = 6, \dots)
}
\arguments{
  \item{x}{a square numeric matrix, symmetric. Only its upper triangle
    (diagonal included) is read, so the lower triangle may hold anything.
    A double matrix is read where it lies, never copied; an integer one is
    converted to double first.}
  \item{n_largest}{the number of largest eigenvalues wanted, a whole number
    from 0 to \code{nrow(x)}; with \code{largest_magnitude}, the number of
    eigenvalues of largest absolute value.}
  \item{n_smallest}{the number of smallest eigenvalues wanted, from 0 to
    \code{nrow(x)}; 0 with \code{largest_magnitude}.}
  \item{largest_magnitude}{\code{TRUE} for the \code{n_largest} eigenvalues
    of largest absolute value, drawn from both ends of the spectrum.}
  \item{tolerance}{the relative tolerance of the convergence test, a finite
    number of at least 0. With 0 no test passes: the block method runs to
    its limit of block applications, the Lanczos method all
    \code{nrow(x)} iterations.}
  \item{method}{\code{"block"} (the default) or \code{"lanczos"}, as
    described above.}
  \item{rows}{the number of rows of the eigenvectors printed.}
  \item{\dots}{passed on to \code{\link{print}} for the values and the
    vectors, such as \code{digits}.}
}
\value{
  A list of class \code{c("tavo_eigen", "eigen")}: the values and vectors
  as \code{\link{eigen}} gives them, and more.
  \item{values}{the \code{n_largest} largest eigenvalues in decreasing
    order, then the \code{n_smallest} smallest, also in decreasing order.
    With \code{largest_magnitude}, the \code{n_top} taken from the top of
    the spectrum in decreasing order, then the \code{n_bottom} taken from
    the bottom, in decreasing order.}
  \item{vectors}{a \code{nrow(x)} by \code{length(values)} matrix whose
    columns are the unit eigenvectors, column \code{j} belonging to
    \code{values[j]}.}
  \item{n_top, n_bottom}{only with \code{largest_magnitude}: how many of
    the values come from the top and from the bottom of the spectrum, also
    when the iteration does not converge (the last iteration then chooses
    them).}
  \item{iterations}{for the block method the number of block
    applications of \code{x} (passes over the matrix, the last one
    computing the residuals); for the Lanczos method the number of
    Lanczos iterations run.}
  \item{converged}{whether every pair met the tolerance: for the block
    method by its residual; for the Lanczos method whether its convergence
    test passed (if not, the values come from the last iteration, the whole
    Krylov space).}
  \item{residuals}{\eqn{\|x v - \lambda v\|}{||x v - lambda v||} of each
    pair, \code{x} being the symmetric matrix of its upper triangle.}
  With \code{method = "lanczos"} the values and vectors are bit for bit
  those of the native entry of that name (see \link{TAVOutils-raw}) for
  the same input (a \code{tolerance} of 0 being a negative one there).
  Equal arguments, BLAS and thread count give equal results.

  It prints as \code{eigen()}'s result does, the values then the vectors,
  but only the first \code{rows} rows of the vectors, under a line that
  tells the order, the iterations run and whether they converged.
}
\section{Console output}{
  None.
}
\section{Errors}{
  Each argument is checked before any work: \code{x} must be a square
  numeric matrix whose upper triangle holds finite values; the counts must
  be whole numbers within their ranges; \code{tolerance} a finite number of
  at least 0; \code{method} one of its choices. The messages name the argument, for example
  \code{'n_largest' must be a whole number from 0 to 3}. A long run stops
  cleanly on an interrupt or a time limit.
}
\seealso{
  \code{\link{eigen}} for every eigenpair; \code{\link{selected_eigenvalues}}
  for every eigenpair in a window of values; \link{TAVOutils-raw} for the
  native entry of the same name.
}
\examples{
x <- crossprod(matrix(seq(-1, 1, length.out = 400), 20, 20) + diag(20))
r <- extreme_eigenvalues(x, n_largest = 2, n_smallest = 1)
r
range(eigen(x, symmetric = TRUE, only.values = TRUE)$values)

# The two eigenvalues of largest absolute value, from either end.
shifted <- x - 3 * diag(20)
m <- extreme_eigenvalues(shifted, 2, largest_magnitude = TRUE, tolerance = 1e-10)
m$values
c(m$n_top, m$n_bottom)
}
\keyword{algebra}
