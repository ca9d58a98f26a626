// The block Krylov factorisation A V = V H + P F behind the block
// eigensolver: an orthonormal basis V (n x s), the projection H = V'AV
// (s x s, upper triangle kept), the pending block P (n x b, orthonormal and
// orthogonal to V, not yet applied) and its coupling F, which after an
// extension is [0 .. 0 B]. It extends the basis by one block, solves the
// Rayleigh-Ritz problem and compresses the basis onto chosen Ritz vectors.
// Host-independent; it owns its memory and applies only the operator.
#pragma once

#include <cstdint>

#include "eigen/block_operator.h"
#include "support/console.h"
#include "support/owners.h"

namespace tavo::eigen {

// The generator of start and replacement vectors: splitmix64 from the seed,
// each state giving a value uniform in [-1, 1). The same on every platform.
class BlockRandom {
 public:
  explicit BlockRandom(unsigned seed) : state_(seed) {}
  double next();

 private:
  std::uint64_t state_;
};

// Multiply-adds between two visits of the interrupt point: a few
// milliseconds of work.
inline constexpr double kBlockInterruptWork = 1 << 22;

// Every eigenpair of a symmetric matrix of order up to `capacity` by
// dsyevr, with its workspace obtained once.
class SymmetricEigen {
 public:
  // n_message: the order named in a memory failure.
  SymmetricEigen(int capacity, int n_message);
  // The eigenvalues of the n x n matrix (upper triangle, leading dimension
  // ld; not written) ascending into values, the eigenvectors as the columns
  // of vectors (leading dimension n).
  void solve(const double* matrix, int ld, int n, double* values, double* vectors);

 private:
  int capacity_;
  int lwork_ = 0;
  int liwork_ = 0;
  HeapBlock<double> matrix_;
  HeapBlock<int> support_;
  HeapBlock<double> work_;
  HeapBlock<int> iwork_;
};

class BlockFactorisation {
 public:
  // Room for `capacity` basis columns plus the pending block of `block`
  // columns; capacity + block <= the operator's order.
  BlockFactorisation(BlockOperator& op, int block, int capacity, unsigned seed,
                     Console& console);

  // Empties the basis and makes a random orthonormal pending block.
  void start();
  // Applies the operator to P, orthogonalises the product against V and P by
  // block classical Gram-Schmidt twice, and moves P into V: V grows by b
  // columns, H by the coefficients, and the orthonormal remainder becomes
  // the new P with coupling B. Columns of the product that lie in the span
  // to rounding (a breakdown) are replaced by random vectors orthogonal to
  // the basis, with zero coupling. Needs size() + 2b <= capacity + b.
  void extend();
  // Solves H z = theta z (dsyevr, all pairs): theta ascending into values
  // (size() of them), the z as columns of vectors (size() x size(),
  // leading dimension size()).
  void ritz(double* values, double* vectors);
  // ||B z_last||: the residual norm of the Ritz pair with coordinates z
  // (size() values), to rounding and to the couplings of locked columns.
  // Holds after an extension.
  double residual_estimate(const double* z) const;
  // out (n x count) = V Z, Z of size() x count with leading dimension ldz.
  void form(const double* z, int ldz, int count, double* out);
  // Replaces V by V Z (Z: size() x keep, leading dimension ldz), H by
  // diag(theta); the first `locked` columns are decoupled from every later
  // block. P stays pending.
  void restart(const double* z, int ldz, const double* theta, int keep, int locked);

  int size() const { return size_; }
  int block() const { return block_; }
  int capacity() const { return capacity_; }
  int locked() const { return locked_; }
  // The largest norm of a column of A P seen: a lower bound of ||A||.
  double scale() const { return scale_; }
  const double* basis() const { return basis_.get(); }

 private:
  double* column(int j) const;
  // W = V C + Q B with W (n x b) orthonormalised in place into Q, V the
  // first `against` columns of the basis; C is against x b, B is b x b.
  // Pivots of the first pass at most n eps reference mark a breakdown.
  void orthonormalise(double* w, int against, double* c, double* b, double reference);
  // W -= V (V'W) with V the first `against` columns; the coefficients
  // (against x b) into `coefficients`.
  void project(double* w, int against, double* coefficients);
  // W = Q R by Cholesky QR (dsyrk, dpotrf, dtrsm): Q in place, R (b x b,
  // upper) into r. False, with w unchanged, where a column is at most
  // `threshold` long or the columns are too nearly dependent.
  bool cholesky_qr(double* w, double* r, double threshold);
  // W = Q R P' by dgeqp3: Q in place, R P' into factor_ with the rows from
  // the first pivot at most `threshold` on zeroed and their columns of Q
  // replaced by random vectors projected once against V.
  void pivoted_qr(double* w, int against, double threshold);
  // W = Q R by dgeqrf and dorgqr.
  void plain_qr(double* w, double* r);
  void fill_random(double* w, int columns);
  void spend(double work) { pacer_.spend(static_cast<std::size_t>(work)); }

  BlockOperator& op_;
  Console& console_;
  InterruptPacer pacer_;
  BlockRandom random_;
  int n_;
  int block_;
  int capacity_;
  int size_ = 0;
  int locked_ = 0;
  double scale_ = 0.0;
  int lwork_ = 0;
  SymmetricEigen ritz_;
  HeapBlock<double> basis_;         // n x (capacity + block): V then P
  HeapBlock<double> product_;       // n x block
  HeapBlock<double> compressed_;    // a block of rows of V Z at a restart
  HeapBlock<double> projection_;    // capacity x capacity: H
  HeapBlock<double> coupling_;      // block x block: B
  HeapBlock<double> coefficients_;  // (capacity + block) x block: C
  HeapBlock<double> first_;         // the same: each pass's coefficients
  HeapBlock<double> second_;
  HeapBlock<double> factor_;        // block x block: the first pass's R P'
  HeapBlock<double> triangle_;      // block x block: the second pass's R
  HeapBlock<double> tau_;
  HeapBlock<int> pivots_;
  HeapBlock<double> work_;
};

}  // namespace tavo::eigen
