// The block eigensolver's policy around the factorisation: the request's
// checks, the block size and basis capacity chosen from the wanted count,
// the choice of wanted and kept Ritz pairs, the convergence test on the
// Krylov relation's residual estimates confirmed by true residuals, locking
// and thick restart; and the dense solve for orders the basis would span.
#include "eigen/block_krylov.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "eigen/block_factorisation.h"
#include "eigen/block_messages.h"
#include "support/blas_lapack.h"
#include "support/checked.h"
#include "support/error.h"
#include "support/owners.h"

namespace tavo::eigen {

namespace {

// After a confirmation by true residuals fails, estimates must pass this
// much tighter a threshold before the next one.
constexpr double kDistrust = 0.25;
// Columns of one application between two visits of the interrupt point.
constexpr int kApplyColumns = 64;
constexpr int kLeastBlock = 16;
// The block of an operator whose thin blocks cost an application per
// column: wide enough for a few copies of a repeated eigenvalue.
constexpr int kNarrowBlock = 4;
constexpr int kLeastSteps = 4;
constexpr int kLeastCycle = 192;
constexpr int kVectorCycle = 40;
constexpr int kLeastKept = 10;
// Rayleigh-Ritz and the convergence test run before each restart and once
// the basis has grown by a kCheckShare-th since the last one (a
// Rayleigh-Ritz step costs the cube of the basis size), by at least a block.
constexpr int kCheckShare = 3;

struct Plan {
  int block;     // b
  int keep;      // Ritz vectors kept at a restart
  int capacity;  // basis columns at most
};

// The widest block: 1.25 wanted + 2 (a margin for copies of a repeated
// eigenvalue beyond the wanted ones), at least 16.
int widest_block(int wanted) { return std::max(kLeastBlock, wanted + (wanted + 3) / 4 + 2); }

// The block size of least modelled cost from the wanted count (so that
// every copy of a repeated eigenvalue among the wanted ones is in reach of
// the block) up to the widest: the operator's
// cost of an application of b columns times the applications needed, which
// for the wanted end of a spectrum that thins out as a square root (as at
// the edge of the bulk of a relationship matrix) fall as one over the root
// of the gap between the wanted-th and the (wanted + b)-th eigenvalue,
// (wanted + b)^(2/3) - wanted^(2/3) in its units. An operator whose passes
// over its data dominate gets the widest block.
int cheapest_block(int wanted, const BlockOperator& op) {
  const double base = std::pow(static_cast<double>(wanted), 2.0 / 3.0);
  int best = wanted;
  double best_cost = 0.0;
  for (int b = wanted; b <= widest_block(wanted); ++b) {
    const double gap = std::pow(static_cast<double>(wanted + b), 2.0 / 3.0) - base;
    const double cost = op.relative_cost(b) / std::sqrt(gap);
    if (b == wanted || cost < best_cost) {
      best = b;
      best_cost = cost;
    }
  }
  return best;
}

// True where blocks of up to kNarrowBlock columns cost about an application
// per column (a dense matrix: the block is as dear as its columns one by
// one), so that a wider block only adds the columns its slower convergence
// needs.
bool priced_per_column(const BlockOperator& op) {
  return op.relative_cost(kNarrowBlock) >= 0.75 * kNarrowBlock;
}

// keep = wanted + max(b / 2, 10) Ritz vectors at a restart. An operator
// priced per column gets a narrow block (at most kNarrowBlock, at most the
// wanted count) and room for 2 wanted + 40 columns beyond the kept ones, at
// least 4 blocks: its re-orthogonalisation against a long basis would cost
// more than the restarts it saves. Otherwise each block costs a pass and
// the block comes from the cost model, with room for at least 4 blocks and
// at least 192 columns: short cycles lose most of the Krylov space's reach
// at each restart.
Plan choose_plan(int wanted, int requested_block, const BlockOperator& op) {
  Plan plan;
  const bool per_column = priced_per_column(op);
  plan.block = requested_block > 0 ? requested_block
               : per_column        ? std::min(wanted, kNarrowBlock)
                                   : cheapest_block(wanted, op);
  plan.keep = wanted + std::max(plan.block / 2, kLeastKept);
  const int least = per_column ? 2 * wanted + kVectorCycle : kLeastCycle;
  plan.capacity = plan.keep + plan.block * std::max(kLeastSteps, (least + plan.block - 1) / plan.block);
  return plan;
}

void check_request(const BlockEigenRequest& r, int n) {
  if (n < 0) throw Error(block_messages::negative_order(n));
  if (r.n_largest < 0 || r.n_largest > n)
    throw Error(block_messages::count_outside("n_largest", r.n_largest, n));
  if (r.n_smallest < 0 || r.n_smallest > n)
    throw Error(block_messages::count_outside("n_smallest", r.n_smallest, n));
  if (r.largest_magnitude && r.n_smallest != 0)
    throw Error(block_messages::magnitude_with_smallest(r.n_smallest));
  if (!(r.tolerance >= 0.0)) throw Error(block_messages::bad_tolerance());
  if (r.block_size < 0 || r.block_size > n)
    throw Error(block_messages::block_outside(r.block_size, n));
  if (r.max_applications < 0) throw Error(block_messages::negative_applications(r.max_applications));
}

// Counts taken from the top and the bottom of `size` ascending values:
// `count` of largest magnitude (equal magnitudes to the top), or `top` and
// `bottom` as asked.
struct Ends {
  int top;
  int bottom;
};

Ends by_magnitude(const double* theta, int size, int count) {
  Ends ends{0, 0};
  while (ends.top + ends.bottom < count) {
    if (std::fabs(theta[size - 1 - ends.top]) >= std::fabs(theta[ends.bottom]))
      ++ends.top;
    else
      ++ends.bottom;
  }
  return ends;
}

// Index into the ascending values of output column c: the top group
// descending, then the bottom group descending.
int wanted_index(const Ends& ends, int size, int c) {
  return c < ends.top ? size - 1 - c : ends.bottom - 1 - (c - ends.top);
}

class Solver {
 public:
  Solver(BlockOperator& op, const BlockEigenRequest& request, Console& console)
      : op_(op),
        request_(request),
        console_(console),
        n_(op.order()),
        wanted_(request.n_largest + request.n_smallest) {}

  BlockEigenResult run() {
    if (wanted_ == 0 || n_ == 0) {
      result_.converged = true;
      return result_;
    }
    const Plan plan = choose_plan(wanted_, request_.block_size, op_);
    if (static_cast<std::int64_t>(plan.capacity) + plan.block >= n_)
      dense();
    else
      krylov(plan);
    return std::move(result_);
  }

 private:
  Ends wanted_ends(const double* theta, int size) const {
    if (request_.largest_magnitude) return by_magnitude(theta, size, request_.n_largest);
    return Ends{request_.n_largest, request_.n_smallest};
  }

  // The kept ends at a restart: the wanted ones and the extra split as the
  // wanted counts are.
  Ends kept_ends(const double* theta, int size, int keep) const {
    if (request_.largest_magnitude) return by_magnitude(theta, size, keep);
    const int extra = keep - wanted_;
    const int top_extra = static_cast<int>(
        (static_cast<std::int64_t>(extra) * request_.n_largest + wanted_ / 2) / wanted_);
    return Ends{request_.n_largest + top_extra, request_.n_smallest + extra - top_extra};
  }

  HeapBlock<double> obtain(std::size_t count) {
    return allocate<double>(count, block_messages::no_memory(n_));
  }

  // Applies the operator to `columns` columns of x into ax, in pieces of
  // kApplyColumns.
  void apply(const double* x, double* ax, int columns) {
    const std::size_t rows = static_cast<std::size_t>(n_);
    for (int j = 0; j < columns; j += kApplyColumns) {
      const int piece = std::min(kApplyColumns, columns - j);
      op_.apply(x + rows * j, ax + rows * j, piece, console_);
    }
    ++result_.applications;
  }

  // True residual norms of the output pairs: one more application.
  void true_residuals() {
    const int count = static_cast<int>(result_.values.size());
    const std::size_t rows = static_cast<std::size_t>(n_);
    HeapBlock<double> ax = obtain(rows * count);
    apply(result_.vectors.data(), ax.get(), count);
    result_.residuals.assign(count, 0.0);
    const int one = 1;
    for (int c = 0; c < count; ++c) {
      double* r = ax.get() + rows * c;
      const double minus = -result_.values[c];
      F77_CALL(daxpy)(&n_, &minus, result_.vectors.data() + rows * c, &one, r, &one);
      result_.residuals[c] = F77_CALL(dnrm2)(&n_, r, &one);
    }
  }

  bool residuals_pass(double threshold) const {
    for (double r : result_.residuals)
      if (!(r <= threshold)) return false;
    return true;
  }

  // Takes the output pairs from ascending values theta and coordinates z
  // (columns of length ld); vectors come from form(z_c, out).
  template <class Form>
  void take(const double* theta, int size, Form form) {
    const Ends ends = wanted_ends(theta, size);
    result_.n_top = ends.top;
    result_.n_bottom = ends.bottom;
    const int count = ends.top + ends.bottom;
    result_.values.resize(count);
    result_.vectors.resize(static_cast<std::size_t>(n_) * count);
    for (int c = 0; c < count; ++c) {
      const int index = wanted_index(ends, size, c);
      result_.values[c] = theta[index];
      form(index, result_.vectors.data() + static_cast<std::size_t>(n_) * c);
    }
  }

  // The whole matrix from one application to the identity, then dsyevr.
  void dense() {
    const std::size_t rows = static_cast<std::size_t>(n_);
    if (!checked_product(n_, n_, static_cast<std::int64_t>(SIZE_MAX / sizeof(double) / 3)))
      throw Error(block_messages::no_memory(n_));
    HeapBlock<double> identity = allocate_zeroed<double>(rows * rows, block_messages::no_memory(n_));
    for (std::size_t i = 0; i < rows; ++i) identity[i * rows + i] = 1.0;
    HeapBlock<double> matrix = obtain(rows * rows);
    apply(identity.get(), matrix.get(), n_);
    identity.reset();
    // The product of the operator with I is symmetric only to its
    // rounding: the upper triangle is taken, as dsymm reads it.
    HeapBlock<double> vectors = obtain(rows * rows);
    std::vector<double> theta(rows);
    SymmetricEigen(n_, n_).solve(matrix.get(), n_, n_, theta.data(), vectors.get());
    console_.check_interrupt();
    take(theta.data(), n_, [&](int index, double* out) {
      std::memcpy(out, vectors.get() + rows * index, sizeof(double) * rows);
    });
    true_residuals();
    const double radius = std::max(std::fabs(theta.front()), std::fabs(theta.back()));
    result_.converged = residuals_pass(request_.tolerance * radius);
  }

  void krylov(const Plan& plan) {
    BlockFactorisation f(op_, plan.block, plan.capacity, request_.seed, console_);
    // At least the applications that make the basis as wide as the wanted
    // count, and the one of the true residuals.
    const int spanning = (wanted_ + plan.block - 1) / plan.block + 1;
    const int limit = std::max(
        spanning, request_.max_applications > 0
                      ? request_.max_applications
                      : std::max(1000, static_cast<int>(4 * static_cast<std::int64_t>(n_) / plan.block)));
    const std::size_t cap = static_cast<std::size_t>(plan.capacity);
    std::vector<double> theta(cap), estimates(cap), kept_theta(cap);
    HeapBlock<double> z = obtain(cap * cap);
    HeapBlock<double> kept = obtain(cap * cap);
    double trust = 1.0;
    f.start();
    int checked = 0;  // the basis size at the last check
    for (;;) {
      f.extend();
      ++result_.applications;
      const int size = f.size();
      // A block narrower than the wanted count needs several extensions
      // before the basis holds a Ritz pair for each wanted one.
      if (size < wanted_ || (size - checked < std::max(plan.block, size / kCheckShare) &&
                             size + plan.block <= plan.capacity && result_.applications + 2 < limit))
        continue;
      checked = size;
      f.ritz(theta.data(), z.get());
      const double radius = std::max(std::fabs(theta[0]), std::fabs(theta[size - 1]));
      const double threshold = request_.tolerance * radius;
      for (int i = 0; i < size; ++i)
        estimates[i] = f.residual_estimate(z.get() + static_cast<std::size_t>(i) * size);
      const Ends ends = wanted_ends(theta.data(), size);
      bool pass = true;
      for (int c = 0; c < wanted_; ++c)
        pass = pass && estimates[wanted_index(ends, size, c)] <= trust * threshold;
      // The true residuals take one more application.
      const bool last = result_.applications + 1 >= limit;
      if (pass || last) {
        take(theta.data(), size, [&](int index, double* out) {
          f.form(z.get() + static_cast<std::size_t>(index) * size, size, 1, out);
        });
        true_residuals();
        result_.converged = residuals_pass(threshold);
        if (result_.converged || result_.applications >= limit) break;
        trust *= kDistrust;
      }
      if (size + plan.block > plan.capacity) {
        checked = plan.keep;
        restart(f, plan.keep, theta.data(), estimates.data(), z.get(), kept.get(),
                kept_theta.data(), trust * threshold);
        ++result_.restarts;
      }
    }
  }

  // Keeps the `keep` Ritz pairs nearest the wanted ends; the wanted ones
  // whose estimate passes are locked, ahead of the others.
  void restart(BlockFactorisation& f, int keep, const double* theta, const double* estimates,
               const double* z, double* kept, double* kept_theta, double threshold) {
    const int size = f.size();
    const Ends wanted = wanted_ends(theta, size);
    const Ends ends = kept_ends(theta, size, keep);
    std::vector<int> order;
    std::vector<int> rest;
    for (int c = 0; c < ends.top + ends.bottom; ++c) {
      const int index = c < ends.top ? size - 1 - c : c - ends.top;
      const bool is_wanted = c < ends.top ? c < wanted.top : c - ends.top < wanted.bottom;
      (is_wanted && estimates[index] <= threshold ? order : rest).push_back(index);
    }
    const int locked = static_cast<int>(order.size());
    order.insert(order.end(), rest.begin(), rest.end());
    const std::size_t column = static_cast<std::size_t>(size);
    for (int c = 0; c < keep; ++c) {
      std::memcpy(kept + column * c, z + column * order[c], sizeof(double) * column);
      kept_theta[c] = theta[order[c]];
    }
    f.restart(kept, size, kept_theta, keep, locked);
  }

  BlockOperator& op_;
  const BlockEigenRequest& request_;
  Console& console_;
  int n_;
  int wanted_;
  BlockEigenResult result_;
};

}  // namespace

BlockEigenResult block_eigenpairs(BlockOperator& op, const BlockEigenRequest& request,
                                  Console& console) {
  check_request(request, op.order());
  return Solver(op, request, console).run();
}

// Blocks of at most this many columns go to dsymv one column at a time.
constexpr int kVectorColumns = 4;

double DenseSymmetricOperator::relative_cost(int columns) const {
  // dsymm of b columns took about 8 + b / 2 dsymv times (OpenBLAS, orders
  // 2000 to 8000, 1 and 8 threads: 5 to 20 for 16 columns).
  return columns <= kVectorColumns ? columns : 8.0 + columns / 2.0;
}

void DenseSymmetricOperator::apply(const double* in, double* out, int columns, Console& console) {
  const char uplo = 'U';
  const double one = 1.0;
  const double zero = 0.0;
  if (n_ == 0 || columns == 0) {
    console.check_interrupt();
    return;
  }
  // dsymm passes over the matrix about as often as a few dsymv calls take:
  // for a block this thin the dsymv calls are cheaper.
  if (columns <= kVectorColumns) {
    const int inc = 1;
    const std::size_t rows = static_cast<std::size_t>(n_);
    for (int j = 0; j < columns; ++j)
      F77_CALL(dsymv)(&uplo, &n_, &one, matrix_, &n_, in + rows * j, &inc, &zero, out + rows * j,
                      &inc FCONE);
  } else {
    const char side = 'L';
    F77_CALL(dsymm)(&side, &uplo, &n_, &columns, &one, matrix_, &n_, in, &n_, &zero, out,
                    &n_ FCONE FCONE);
  }
  console.check_interrupt();
}

}  // namespace tavo::eigen
