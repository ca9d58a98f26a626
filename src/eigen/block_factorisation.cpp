// The block Krylov factorisation: the basis and its projection, block
// classical Gram-Schmidt applied twice through dgemm with a pivoted QR
// between the passes (so that a product that falls into the span shows as
// trailing small pivots and is replaced), Rayleigh-Ritz by dsyevr and the
// thick-restart compression. Sums follow a fixed order of BLAS calls: equal
// inputs, BLAS and thread count give equal bits.
#include "eigen/block_factorisation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "eigen/block_messages.h"
#include "support/blas_lapack.h"
#include "support/checked.h"
#include "support/error.h"

namespace tavo::eigen {

namespace {

constexpr char kNo = 'N';
constexpr char kTranspose = 'T';
constexpr double kOne = 1.0;
constexpr double kZero = 0.0;
constexpr double kMinusOne = -1.0;
// Rows of the basis compressed at a time at a restart.
constexpr std::size_t kRestartRows = 2048;
// The least pivot of the Cholesky factor of a unit-diagonal Gram matrix
// that Cholesky QR accepts: its condition then stays below 1e5, and the
// orthogonality it loses (eps times the condition squared) is restored by
// the second pass. Below it, the pivoted QR decides the rank.
constexpr double kCholeskyPivot = 1e-5;

// c = alpha op(a) op(b) + beta c, all column-major.
// A product with one column goes to dgemv, which BLAS libraries serve
// faster than a dgemm of one column.
void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
          const double* b, int ldb, double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  if (n == 1 && k > 0) {
    const int rows = ta == kNo ? m : k;
    const int columns = ta == kNo ? k : m;
    const int step = tb == kNo ? 1 : ldb;
    const int one = 1;
    F77_CALL(dgemv)(&ta, &rows, &columns, &alpha, a, &lda, b, &step, &beta, c, &one FCONE);
    return;
  }
  F77_CALL(dgemm)(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc FCONE FCONE);
}

// A LAPACK workspace size from a query, checked against the 32-bit limit.
int workspace_length(double queried, int n) {
  if (!(queried >= 1.0) || queried > 2147483647.0) {
    if (queried >= 0.0 && queried < 1.0) return 1;
    throw Error(block_messages::no_memory(n));
  }
  return static_cast<int>(std::ceil(queried));
}

}  // namespace

double BlockRandom::next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
}

SymmetricEigen::SymmetricEigen(int capacity, int n_message) : capacity_(capacity) {
  const std::size_t order = static_cast<std::size_t>(std::max(capacity, 1));
  const std::string failure = block_messages::no_memory(n_message);
  matrix_ = allocate<double>(order * order, failure);
  support_ = allocate<int>(2 * order, failure);
  // Workspace query at the largest order: LAPACK's needs grow with it.
  const char jobz = 'V';
  const char range = 'A';
  const char uplo = 'U';
  const int n = std::max(capacity, 1);
  double work_size = 0.0;
  int iwork_size = 0;
  int found = 0;
  int info = 0;
  const int query = -1;
  double value = 0.0;
  double vector = 0.0;
  const double nothing = 0.0;
  const int none = 0;
  F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, matrix_.get(), &n, &nothing, &nothing, &none, &none,
                   &nothing, &found, &value, &vector, &n, support_.get(), &work_size, &query,
                   &iwork_size, &query, &info FCONE FCONE FCONE);
  if (info != 0) throw Error(block_messages::lapack_failed("dsyevr", info));
  lwork_ = workspace_length(work_size, n_message);
  liwork_ = std::max(iwork_size, 1);
  work_ = allocate<double>(static_cast<std::size_t>(lwork_), failure);
  iwork_ = allocate<int>(static_cast<std::size_t>(liwork_), failure);
}

void SymmetricEigen::solve(const double* matrix, int ld, int n, double* values, double* vectors) {
  for (int j = 0; j < n; ++j)
    std::memcpy(matrix_.get() + static_cast<std::size_t>(j) * n,
                matrix + static_cast<std::size_t>(j) * ld, sizeof(double) * (j + 1));
  if (n == 0) return;
  const char jobz = 'V';
  const char range = 'A';
  const char uplo = 'U';
  const char safe = 'S';
  const double abstol = F77_CALL(dlamch)(&safe FCONE);
  const double nothing = 0.0;
  const int none = 0;
  int found = 0;
  int info = 0;
  F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, matrix_.get(), &n, &nothing, &nothing, &none, &none,
                   &abstol, &found, values, vectors, &n, support_.get(), work_.get(), &lwork_,
                   iwork_.get(), &liwork_, &info FCONE FCONE FCONE);
  if (info != 0 || found != n) throw Error(block_messages::lapack_failed("dsyevr", info));
}

BlockFactorisation::BlockFactorisation(BlockOperator& op, int block, int capacity, unsigned seed,
                                       Console& console)
    : op_(op),
      console_(console),
      pacer_(console, static_cast<std::size_t>(kBlockInterruptWork)),
      random_(seed),
      n_(op.order()),
      block_(block),
      capacity_(capacity),
      ritz_(capacity, op.order()) {
  const std::string failure = block_messages::no_memory(n_);
  const std::size_t rows = static_cast<std::size_t>(n_);
  const std::size_t columns = static_cast<std::size_t>(capacity) + block;
  if (!checked_product(n_, static_cast<std::int64_t>(columns),
                       static_cast<std::int64_t>(SIZE_MAX / sizeof(double) / 2)))
    throw Error(failure);
  basis_ = allocate<double>(rows * columns, failure);
  product_ = allocate<double>(rows * block, failure);
  compressed_ = allocate<double>(std::min(rows, kRestartRows) * capacity, failure);
  projection_ = allocate_zeroed<double>(static_cast<std::size_t>(capacity) * capacity, failure);
  coupling_ = allocate_zeroed<double>(static_cast<std::size_t>(block) * block, failure);
  coefficients_ = allocate<double>(columns * block, failure);
  first_ = allocate<double>(columns * block, failure);
  second_ = allocate<double>(columns * block, failure);
  factor_ = allocate<double>(static_cast<std::size_t>(block) * block, failure);
  triangle_ = allocate<double>(static_cast<std::size_t>(block) * block, failure);
  tau_ = allocate<double>(static_cast<std::size_t>(block), failure);
  pivots_ = allocate<int>(static_cast<std::size_t>(block), failure);
  // One workspace for dgeqp3, dgeqrf and dorgqr on n x b.
  double size_qp3 = 0.0, size_qrf = 0.0, size_org = 0.0;
  int info = 0;
  const int query = -1;
  F77_CALL(dgeqp3)(&n_, &block_, product_.get(), &n_, pivots_.get(), tau_.get(), &size_qp3,
                   &query, &info);
  F77_CALL(dgeqrf)(&n_, &block_, product_.get(), &n_, tau_.get(), &size_qrf, &query, &info);
  F77_CALL(dorgqr)(&n_, &block_, &block_, product_.get(), &n_, tau_.get(), &size_org, &query,
                   &info);
  lwork_ = workspace_length(std::max({size_qp3, size_qrf, size_org}), n_);
  work_ = allocate<double>(static_cast<std::size_t>(lwork_), failure);
}

double* BlockFactorisation::column(int j) const {
  return basis_.get() + static_cast<std::size_t>(j) * static_cast<std::size_t>(n_);
}

void BlockFactorisation::fill_random(double* w, int columns) {
  const std::size_t count = static_cast<std::size_t>(n_) * columns;
  for (std::size_t i = 0; i < count; ++i) w[i] = random_.next();
  spend(static_cast<double>(count));
}

void BlockFactorisation::start() {
  size_ = 0;
  locked_ = 0;
  double* w = product_.get();
  fill_random(w, block_);
  orthonormalise(w, 0, coefficients_.get(), coupling_.get(), 1.0);
  std::memcpy(column(0), w, sizeof(double) * static_cast<std::size_t>(n_) * block_);
}

void BlockFactorisation::project(double* w, int against, double* coefficients) {
  const int ldc = std::max(against, 1);
  const double* v = basis_.get();
  gemm(kTranspose, kNo, against, block_, n_, kOne, v, n_, w, n_, kZero, coefficients, ldc);
  gemm(kNo, kNo, n_, block_, against, kMinusOne, v, n_, coefficients, ldc, kOne, w, n_);
}

bool BlockFactorisation::cholesky_qr(double* w, double* r, double threshold) {
  const int bs = block_;
  const std::size_t rows = static_cast<std::size_t>(n_);
  if (bs == 1) {
    // One column: its length.
    const int one = 1;
    const double norm = F77_CALL(dnrm2)(&n_, w, &one);
    if (!(norm > threshold)) return false;
    const double inverse = 1.0 / norm;
    F77_CALL(dscal)(&n_, &inverse, w, &one);
    *r = norm;
    return true;
  }
  const char upper = 'U';
  F77_CALL(dsyrk)(&upper, &kTranspose, &bs, &n_, &kOne, w, &n_, &kZero, r, &bs FCONE FCONE);
  // The Gram matrix scaled to a unit diagonal: its Cholesky factor then
  // measures how nearly the columns depend on each other, whatever their
  // lengths.
  double* scales = tau_.get();
  for (int j = 0; j < bs; ++j) {
    const double norm = std::sqrt(r[static_cast<std::size_t>(j) * bs + j]);
    if (!(norm > threshold)) return false;
    scales[j] = norm;
  }
  for (int j = 0; j < bs; ++j)
    for (int i = 0; i <= j; ++i) r[static_cast<std::size_t>(j) * bs + i] /= scales[i] * scales[j];
  int info = 0;
  F77_CALL(dpotrf)(&upper, &bs, r, &bs, &info FCONE);
  if (info != 0) return false;
  for (int j = 0; j < bs; ++j)
    if (!(r[static_cast<std::size_t>(j) * bs + j] > kCholeskyPivot)) return false;
  // R = U D, Q = W R^-1; the strict lower triangle of r is cleared.
  for (int j = 0; j < bs; ++j) {
    double* column = r + static_cast<std::size_t>(j) * bs;
    for (int i = 0; i <= j; ++i) column[i] *= scales[j];
    std::fill(column + j + 1, column + bs, 0.0);
  }
  const char right = 'R';
  const char diagonal = 'N';
  F77_CALL(dtrsm)(&right, &upper, &kNo, &diagonal, &n_, &bs, &kOne, r, &bs, w, &n_
                  FCONE FCONE FCONE FCONE);
  spend(2.0 * static_cast<double>(rows) * bs * bs);
  return true;
}

void BlockFactorisation::pivoted_qr(double* w, int against, double threshold) {
  const int bs = block_;
  const std::size_t rows = static_cast<std::size_t>(n_);
  double* factor = factor_.get();
  int info = 0;
  std::fill(pivots_.get(), pivots_.get() + bs, 0);
  F77_CALL(dgeqp3)(&n_, &block_, w, &n_, pivots_.get(), tau_.get(), work_.get(), &lwork_, &info);
  if (info != 0) throw Error(block_messages::lapack_failed("dgeqp3", info));
  int rank = 0;
  while (rank < bs && std::fabs(w[static_cast<std::size_t>(rank) * rows + rank]) > threshold)
    ++rank;
  // factor = R P' with the rows from `rank` on set to zero.
  std::fill(factor, factor + static_cast<std::size_t>(bs) * bs, 0.0);
  for (int j = 0; j < bs; ++j) {
    double* target = factor + static_cast<std::size_t>(pivots_[j] - 1) * bs;
    const double* source = w + static_cast<std::size_t>(j) * rows;
    for (int i = 0; i <= std::min(j, rank - 1); ++i) target[i] = source[i];
  }
  F77_CALL(dorgqr)(&n_, &block_, &block_, w, &n_, tau_.get(), work_.get(), &lwork_, &info);
  if (info != 0) throw Error(block_messages::lapack_failed("dorgqr", info));
  if (rank < bs) {
    // Fresh directions for the lost ones, projected once here and again by
    // the second pass.
    const int fresh = bs - rank;
    double* tail = w + static_cast<std::size_t>(rank) * rows;
    fill_random(tail, fresh);
    const int ldc = std::max(against, 1);
    const double* v = basis_.get();
    double* scratch = second_.get();
    gemm(kTranspose, kNo, against, fresh, n_, kOne, v, n_, tail, n_, kZero, scratch, ldc);
    gemm(kNo, kNo, n_, fresh, against, kMinusOne, v, n_, scratch, ldc, kOne, tail, n_);
  }
  spend(4.0 * static_cast<double>(rows) * bs * bs);
}

void BlockFactorisation::plain_qr(double* w, double* r) {
  const int bs = block_;
  const std::size_t rows = static_cast<std::size_t>(n_);
  int info = 0;
  F77_CALL(dgeqrf)(&n_, &block_, w, &n_, tau_.get(), work_.get(), &lwork_, &info);
  if (info != 0) throw Error(block_messages::lapack_failed("dgeqrf", info));
  std::fill(r, r + static_cast<std::size_t>(bs) * bs, 0.0);
  for (int j = 0; j < bs; ++j)
    for (int i = 0; i <= j; ++i)
      r[static_cast<std::size_t>(j) * bs + i] = w[static_cast<std::size_t>(j) * rows + i];
  F77_CALL(dorgqr)(&n_, &block_, &block_, w, &n_, tau_.get(), work_.get(), &lwork_, &info);
  if (info != 0) throw Error(block_messages::lapack_failed("dorgqr", info));
  spend(4.0 * static_cast<double>(rows) * bs * bs);
}

void BlockFactorisation::orthonormalise(double* w, int against, double* c, double* b,
                                        double reference) {
  const int bs = block_;
  double* first = first_.get();
  double* second = second_.get();
  double* factor = factor_.get();
  // Columns at most this long after the first pass are rounding: that part
  // of the product lay in the span already.
  const double threshold = static_cast<double>(n_) * DBL_EPSILON * reference;
  project(w, against, first);
  if (!cholesky_qr(w, factor, threshold)) pivoted_qr(w, against, threshold);
  project(w, against, second);
  double* r2 = triangle_.get();
  if (!cholesky_qr(w, r2, 0.5)) plain_qr(w, r2);
  // b = R2 factor; c = first + second factor.
  gemm(kNo, kNo, bs, bs, bs, kOne, r2, bs, factor, bs, kZero, b, bs);
  if (against > 0) {
    const int ldc = against;
    gemm(kNo, kNo, against, bs, bs, kOne, second, ldc, factor, bs, kOne, first, ldc);
    std::memcpy(c, first, sizeof(double) * static_cast<std::size_t>(against) * bs);
  }
  spend(8.0 * static_cast<double>(n_) * (against + bs) * bs);
}

void BlockFactorisation::extend() {
  const int bs = block_;
  const std::size_t rows = static_cast<std::size_t>(n_);
  double* w = product_.get();
  op_.apply(column(size_), w, bs, console_);
  const int one = 1;
  for (int j = 0; j < bs; ++j)
    scale_ = std::max(scale_, F77_CALL(dnrm2)(&n_, w + static_cast<std::size_t>(j) * rows, &one));
  const int total = size_ + bs;
  double* c = coefficients_.get();
  orthonormalise(w, total, c, coupling_.get(), scale_);
  // The new columns of H: rows of locked columns stay zero (deflated).
  double* h = projection_.get();
  for (int j = 0; j < bs; ++j) {
    double* target = h + static_cast<std::size_t>(size_ + j) * capacity_;
    const double* source = c + static_cast<std::size_t>(j) * total;
    for (int i = 0; i < total; ++i) target[i] = i < locked_ ? 0.0 : source[i];
  }
  std::memcpy(column(total), w, sizeof(double) * rows * bs);
  size_ = total;
}

void BlockFactorisation::ritz(double* values, double* vectors) {
  ritz_.solve(projection_.get(), capacity_, size_, values, vectors);
  const double s = size_;
  spend(10.0 * s * s * s);
}

double BlockFactorisation::residual_estimate(const double* z) const {
  const double* last = z + (size_ - block_);
  const double* b = coupling_.get();
  double sum = 0.0;
  for (int i = 0; i < block_; ++i) {
    double entry = 0.0;
    for (int j = 0; j < block_; ++j) entry += b[static_cast<std::size_t>(j) * block_ + i] * last[j];
    sum += entry * entry;
  }
  return std::sqrt(sum);
}

void BlockFactorisation::form(const double* z, int ldz, int count, double* out) {
  gemm(kNo, kNo, n_, count, size_, kOne, basis_.get(), n_, z, ldz, kZero, out, n_);
  spend(2.0 * static_cast<double>(n_) * size_ * count);
}

void BlockFactorisation::restart(const double* z, int ldz, const double* theta, int keep,
                                 int locked) {
  const std::size_t rows = static_cast<std::size_t>(n_);
  // V Z in place, a block of rows at a time: those rows of V Z need only the
  // same rows of V.
  for (std::size_t first = 0; first < rows; first += kRestartRows) {
    const int count = static_cast<int>(std::min(kRestartRows, rows - first));
    double* piece = compressed_.get();
    gemm(kNo, kNo, count, keep, size_, kOne, basis_.get() + first, n_, z, ldz, kZero, piece, count);
    for (int j = 0; j < keep; ++j)
      std::memcpy(column(j) + first, piece + static_cast<std::size_t>(j) * count,
                  sizeof(double) * count);
  }
  spend(2.0 * static_cast<double>(n_) * size_ * keep);
  std::memmove(column(keep), column(size_), sizeof(double) * rows * block_);
  double* h = projection_.get();
  std::fill(h, h + static_cast<std::size_t>(capacity_) * capacity_, 0.0);
  for (int i = 0; i < keep; ++i) h[static_cast<std::size_t>(i) * capacity_ + i] = theta[i];
  size_ = keep;
  locked_ = locked;
}

}  // namespace tavo::eigen
