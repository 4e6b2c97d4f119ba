#include "solvers/BandLU.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace palvane {

namespace {

// The pivot put in place of an exact zero, so that the elimination goes on; a singular matrix then
// yields very large, but finite, solution values.
constexpr double kZeroPivot = 1.0e-16;

// True when the declared dimensions fit the declared room and the containers really hold that
// room, so that neither routine can reach outside its arrays. Rows and columns are used from 1.
bool BandDimensionsFit(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1,
                       const TMatrix& al, const TIntVector& indx) {
  if (m1 + m2 + 1 > mp || m1 > mp1 || n > np) return false;
  if (n < 1 || m1 < 0 || m2 < 0 || m1 > n) return false;
  if (a.Rows() < n + 1 || a.Cols() < m1 + m2 + 2) return false;
  if (al.Rows() < n + 1 || (m1 > 0 && al.Cols() < m1 + 1)) return false;
  return static_cast<int>(indx.size()) >= n + 1;
}

// True when BandFactorRows may read the band of a and write U and the outputs asked for.
bool RowsFit(const TMatrix& a, int n, int kl, int ku, int diagonal, const TBandFactorOutputs& out) {
  if (n < 1 || kl < 0 || ku < 0) return false;
  if (a.Rows() < n + 1 || diagonal - kl < 1 || diagonal + ku > a.Cols() - 1) return false;
  if (kl + ku + 1 > a.Cols() - 1) return false;
  if (out.multipliers != nullptr &&
      (out.multipliers->Rows() < n + 1 || (kl > 0 && out.multipliers->Cols() < kl + 1)))
    return false;
  if (out.pivots != nullptr && static_cast<int>(out.pivots->size()) < n + 1) return false;
  return out.rhs == nullptr || static_cast<int>(out.rhs->size()) >= n + 1;
}

// Columns of a panel when the caller leaves the choice: wide enough for the update of the rows
// below it to run from registers and cache, narrow enough that the panel's own elimination stays a
// small part of the work.
int DefaultBlockWidth(int kl) { return std::clamp(kl / 4, 1, 32); }
// Columns of the sub-panels a panel is eliminated in.
constexpr int kSubPanelWidth = 8;

int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Two and four doubles to a vector register.
typedef double TVector2 __attribute__((vector_size(16)));
typedef double TVector4 __attribute__((vector_size(32)));

// A register block of the matrix product: rowVectors vectors of type V per column, blockColumns
// columns.
template <class V, int rowVectors, int blockColumns>
struct TRegisterBlock {
  static constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  static constexpr int kRows = rowVectors * kLanes;
  static constexpr int kColumns = blockColumns;

  // C(i, q) -= sum over k of L(i, k) U(k, q), one k after the other, each product subtracted on
  // its own: every entry sees the operations of the unblocked elimination in the same order, so
  // that the values depend neither on the blocking nor on the vector width. L and U are packed
  // (kRows, resp. kColumns, values per k); C is column-major with leading dimension ldc.
  [[gnu::always_inline]] static void Update(int depth, const double* l, const double* u, double* c,
                                            std::ptrdiff_t ldc) {
    V block[kColumns][rowVectors];
    for (int q = 0; q < kColumns; ++q)
      for (int v = 0; v < rowVectors; ++v) {
        V value;
        std::memcpy(&value, c + q * ldc + v * kLanes, sizeof(V));
        block[q][v] = value;
      }
    for (int k = 0; k < depth; ++k) {
      V lk[rowVectors];
      for (int v = 0; v < rowVectors; ++v) {
        V value;
        std::memcpy(&value, l + k * kRows + v * kLanes, sizeof(V));
        lk[v] = value;
      }
      for (int q = 0; q < kColumns; ++q) {
        const double uq = u[k * kColumns + q];
        for (int v = 0; v < rowVectors; ++v) block[q][v] -= lk[v] * uq;
      }
    }
    for (int q = 0; q < kColumns; ++q)
      for (int v = 0; v < rowVectors; ++v) {
        const V value = block[q][v];
        std::memcpy(c + q * ldc + v * kLanes, &value, sizeof(V));
      }
  }
};

// 16 registers of 128 bits: 8 hold products.
using TNarrowBlock = TRegisterBlock<TVector2, 2, 4>;
// 16 registers of 256 bits: 12 hold products.
using TWideBlock = TRegisterBlock<TVector4, 2, 6>;

// Work arrays of the factorisation, kept from one call to the next so that a run of solves of one
// size allocates only once; no values pass through them from one call into the next.
template <class T>
T* Room(std::vector<T>& v, std::size_t size) {
  if (v.size() < size) v.resize(size);
  return v.data();
}

// The elimination of one band matrix, right-looking, in panels of nb columns.
//
// Columns enter a window as the panels reach them. Window column c holds rows c - kv .. c + kl,
// kv = kl + ku being the room U needs once rows are interchanged, so that inside the band A(i, c)
// and A(i, c + 1) lie ldab - 1 apart: every rectangle within the band is an ordinary column-major
// matrix, and the update of the rows below a panel runs as a matrix product by register blocks.
// A panel is itself eliminated in sub-panels the same way. The window slides back when it is
// full; U leaves it row by row into the rows of a, whose band the window has read by then.
//
// Each entry receives the operations of the step-by-step elimination in the same order, so that
// the pivots and the values are that elimination's.
template <class Block>
class TBandElimination {
 public:
  TBandElimination(TMatrix& a, int n, int kl, int ku, int diagonal, int nb, TBandWorkspace& scratch)
      : a_(a),
        n_(n),
        kl_(std::min(kl, n - 1)),
        ku_(std::min(ku, n - 1)),
        kv_(kl_ + ku_),
        width_(kl + ku + 1),
        diagonal_(diagonal),
        nb_(std::clamp(nb, 1, std::max(kv_, 1))),
        ldab_(kl_ + kv_ + 1),
        slots_(2 * (kv_ + nb_)) {
    const auto size = [](std::ptrdiff_t value) { return static_cast<std::size_t>(value); };
    window_ = Room(scratch.window, size(slots_ * ldab_));
    panel_ = Room(scratch.panel, size(nb_ + kl_) * size(nb_));
    packedL_ = Room(scratch.packedL, size(RoundUp(std::max(kl_, nb_), Block::kRows)) * size(nb_));
    packedU_ = Room(scratch.packedU, size(RoundUp(std::max(kv_, nb_), Block::kColumns)) * size(nb_));
    pivots_ = Room(scratch.pivots, size(n_) + 1);
  }

  [[gnu::always_inline]] void Run(const TBandFactorOutputs& out) {
    for (int j = 1; j <= n_; j += nb_) {
      const int last = std::min(n_, j + nb_ - 1);
      LoadColumns(j, std::min(n_, last + kv_));
      FactorPanel(j, last);
      if (fill_ > last) ApplySteps(j, last, last + 1, fill_, kSubPanelWidth);
      StoreRowsOfU(j, last);
      if (out.multipliers != nullptr) StoreMultipliers(j, last, *out.multipliers);
      if (out.rhs != nullptr) EliminateRhs(j, last, *out.rhs);
    }
    if (out.pivots != nullptr) std::copy(pivots_ + 1, pivots_ + n_ + 1, out.pivots->begin() + 1);
  }

 private:
  std::ptrdiff_t Offset(int i, int c) const {
    return static_cast<std::ptrdiff_t>(c - base_) * ldab_ + (kv_ + i - c);
  }
  double& A(int i, int c) { return window_[Offset(i, c)]; }

  // Makes columns up to last present, the panel's first column `first` at slot 0 if the window
  // must slide; positions outside the band of a are zero.
  void LoadColumns(int first, int last) {
    if (last <= loaded_) return;
    if (last - base_ + 1 > slots_) {
      std::copy(window_ + Offset(first - kv_, first), window_ + Offset(loaded_ + 1 - kv_, loaded_ + 1),
                window_);
      base_ = first;
    }
    const int from = loaded_ + 1;
    for (int c = from; c <= last; ++c) {
      const int top = std::max(1, c - ku_), bottom = std::min(n_, c + kl_);
      std::fill(&A(c - kv_, c), &A(top, c), 0.0);
      std::fill(window_ + Offset(bottom + 1, c), window_ + Offset(c + kl_ + 1, c), 0.0);
    }
    for (int i = std::max(1, from - ku_); i <= std::min(n_, last + kl_); ++i) {
      const double* row = a_[i].data();
      const int shift = diagonal_ - i;
      for (int c = std::max(from, i - kl_); c <= std::min(last, i + ku_); ++c) A(i, c) = row[c + shift];
    }
    loaded_ = last;
  }

  void SwapRows(int r1, int r2, int firstColumn, int lastColumn) {
    const std::ptrdiff_t step = ldab_ - 1;
    for (std::ptrdiff_t x = Offset(r1, firstColumn), y = Offset(r2, firstColumn), c = firstColumn;
         c <= lastColumn; ++c, x += step, y += step)
      std::swap(window_[x], window_[y]);
  }

  // Eliminates columns first..last of a panel, sub-panel by sub-panel, each sub-panel's steps
  // applied to the panel's columns right of it.
  void FactorPanel(int first, int last) {
    for (int s = first; s <= last; s += kSubPanelWidth) {
      const int end = std::min(last, s + kSubPanelWidth - 1);
      FactorColumns(s, end);
      const int right = std::min(fill_, last);
      if (right > end) ApplySteps(s, end, end + 1, right, end - s + 1);
    }
  }

  // The unblocked elimination confined to columns first..last.
  void FactorColumns(int first, int last) {
    for (int k = first; k <= last; ++k) {
      const int below = std::min(kl_, n_ - k);
      double* column = &A(k, k);
      int best = 0;
      double pivot = column[0];
      // Strictly greater: on equal magnitudes the row nearer the diagonal stays the pivot.
      for (int t = 1; t <= below; ++t)
        if (std::fabs(column[t]) > std::fabs(pivot)) {
          pivot = column[t];
          best = t;
        }
      pivots_[k] = k + best;
      fill_ = std::max(fill_, std::min(n_, k + best + ku_));
      if (pivot == 0.0) column[0] = kZeroPivot;
      const int right = std::min(fill_, last);
      if (best != 0) SwapRows(k, k + best, k, right);
      const double diagonal = column[0];
      for (int t = 1; t <= below; ++t) column[t] = column[t] / diagonal;
      for (int c = k + 1; c <= right; ++c) {
        double* target = &A(k, c);
        const double u = target[0];
        for (int t = 1; t <= below; ++t) target[t] -= column[t] * u;
      }
    }
  }

  // Steps first..last, already taken on their own columns, applied to columns from..to: their
  // interchanges, then their rows of U (a forward substitution, in blocks of `block` rows), then
  // the rows below them.
  void ApplySteps(int first, int last, int from, int to, int block) {
    InterchangeColumns(first, last, from, to);
    GatherMultipliers(first, last);
    for (int s = first; s <= last; s += block) {
      const int end = std::min(last, s + block - 1);
      SolveRowsOfU(s, end, from, to);
      // Columns beyond end + kv hold no U in rows s..end.
      if (end < last) MultiplySubtract(s, end, end + 1, last, from, std::min(to, end + kv_));
    }
    MultiplySubtract(first, last, last + 1, std::min(n_, last + kl_), from, to);
  }

  // The interchanges of steps first..last in columns from..to; a row beyond a column's reach holds
  // zero there, as does its partner.
  void InterchangeColumns(int first, int last, int from, int to) {
    for (int k = first; k <= last; ++k)
      if (pivots_[k] != k) SwapRows(k, pivots_[k], from, std::min(to, k + kv_));
  }

  // The multipliers of steps first..last as the rows stand after all their interchanges: rows
  // first..last + kl of each step's column (column-major, leading dimension panelRows_), zero
  // outside the band.
  void GatherMultipliers(int first, int last) {
    panelFirst_ = first;
    panelRows_ = std::min(n_, last + kl_) - first + 1;
    std::fill(panel_, panel_ + static_cast<std::ptrdiff_t>(panelRows_) * (last - first + 1), 0.0);
    for (int k = first; k <= last; ++k) {
      double* column = PanelColumn(k);
      for (int t = k + 1; t <= std::min(n_, k + kl_); ++t) column[t - first] = A(t, k);
    }
    for (int s = first + 1; s <= last; ++s) {
      const int p = pivots_[s];
      if (p == s) continue;
      for (int k = first; k < s; ++k) std::swap(PanelColumn(k)[s - first], PanelColumn(k)[p - first]);
    }
  }
  double* PanelColumn(int k) {
    return panel_ + static_cast<std::ptrdiff_t>(k - panelFirst_) * panelRows_;
  }

  // Rows first..last of U in columns from..to: forward substitution with the unit lower triangle
  // of steps first..last, column by column.
  void SolveRowsOfU(int first, int last, int from, int to) {
    for (int c = from; c <= to; ++c)
      for (int k = std::max(first, c - kv_); k < last; ++k) {
        const double x = A(k, c);
        if (x == 0.0) continue;
        const double* multipliers = PanelColumn(k) + (k + 1 - panelFirst_);
        double* target = &A(k + 1, c);
        for (int t = 0; t < last - k; ++t) target[t] -= multipliers[t] * x;
      }
  }

  // A(rowFirst..rowLast, from..to) -= L(rows, first..last) U(first..last, from..to), by register
  // blocks; the rectangle lies inside the band.
  [[gnu::always_inline]] void MultiplySubtract(int first, int last, int rowFirst, int rowLast, int from, int to) {
    const int depth = last - first + 1, rows = rowLast - rowFirst + 1, columns = to - from + 1;
    if (rows <= 0 || columns <= 0) return;
    PackLower(first, depth, rowFirst, rows);
    PackUpper(first, depth, from, columns);
    const std::ptrdiff_t ldc = ldab_ - 1;
    for (int q = 0; q < columns; q += Block::kColumns) {
      const double* u = packedU_ + static_cast<std::ptrdiff_t>(q) * depth;
      const int blockColumns = std::min(Block::kColumns, columns - q);
      for (int i = 0; i < rows; i += Block::kRows) {
        const double* l = packedL_ + static_cast<std::ptrdiff_t>(i) * depth;
        double* c = &A(rowFirst + i, from + q);
        const int blockRows = std::min(Block::kRows, rows - i);
        if (blockRows == Block::kRows && blockColumns == Block::kColumns)
          Block::Update(depth, l, u, c, ldc);
        else
          UpdateCorner(depth, l, u, c, ldc, blockRows, blockColumns);
      }
    }
  }

  // A block cut by the edge of the rectangle, updated through a full block of its own.
  [[gnu::always_inline]] static void UpdateCorner(int depth, const double* l, const double* u, double* c, std::ptrdiff_t ldc,
                           int rows, int columns) {
    double corner[Block::kColumns * Block::kRows] = {};
    for (int q = 0; q < columns; ++q)
      for (int i = 0; i < rows; ++i) corner[q * Block::kRows + i] = c[q * ldc + i];
    Block::Update(depth, l, u, corner, Block::kRows);
    for (int q = 0; q < columns; ++q)
      for (int i = 0; i < rows; ++i) c[q * ldc + i] = corner[q * Block::kRows + i];
  }

  // Rows rowFirst.. of L for steps first.., in blocks of the register block's rows, k after k.
  void PackLower(int first, int depth, int rowFirst, int rows) {
    constexpr int mr = Block::kRows;
    for (int i0 = 0; i0 < rows; i0 += mr) {
      double* block = packedL_ + static_cast<std::ptrdiff_t>(i0) * depth;
      for (int k = 0; k < depth; ++k) {
        const double* column = PanelColumn(first + k) + (rowFirst - panelFirst_);
        for (int i = 0; i < mr; ++i) block[k * mr + i] = i0 + i < rows ? column[i0 + i] : 0.0;
      }
    }
  }

  // Rows first.. of U in columns from.., in blocks of the register block's columns, k after k;
  // zero beyond the reach of U.
  void PackUpper(int first, int depth, int from, int columns) {
    constexpr int nr = Block::kColumns;
    for (int q0 = 0; q0 < columns; q0 += nr) {
      double* block = packedU_ + static_cast<std::ptrdiff_t>(q0) * depth;
      for (int q = 0; q < nr; ++q) {
        const int c = from + q0 + q;
        for (int k = 0; k < depth; ++k) {
          const int row = first + k;
          block[k * nr + q] = q0 + q < columns && row >= c - kv_ ? A(row, c) : 0.0;
        }
      }
    }
  }

  // Rows first..last of U into the rows of a, left-aligned over the declared band width.
  void StoreRowsOfU(int first, int last) {
    for (int k = first; k <= last; ++k) {
      double* row = a_[k].data();
      const int reach = std::min(n_, k + kv_);
      const std::ptrdiff_t step = ldab_ - 1;
      std::ptrdiff_t u = Offset(k, k);
      for (int c = k; c <= reach; ++c, u += step) row[1 + c - k] = window_[u];
      std::fill(row + (reach - k + 2), row + width_ + 1, 0.0);
    }
  }

  void StoreMultipliers(int first, int last, TMatrix& al) {
    for (int k = first; k <= last; ++k) {
      double* row = al[k].data();
      const double* column = &A(k, k);
      for (int t = 1; t <= std::min(kl_, n_ - k); ++t) row[t] = column[t];
    }
  }

  // The interchanges and multipliers of steps first..last applied to b, step by step as
  // BandSolve applies them.
  void EliminateRhs(int first, int last, TVector& b) {
    for (int k = first; k <= last; ++k) {
      if (pivots_[k] != k) std::swap(b[k], b[pivots_[k]]);
      const double* column = &A(k, k);
      const double bk = b[k];
      for (int t = 1; t <= std::min(kl_, n_ - k); ++t) b[k + t] -= column[t] * bk;
    }
  }

  TMatrix& a_;
  const int n_, kl_, ku_, kv_, width_, diagonal_, nb_;
  const std::ptrdiff_t ldab_;
  const int slots_;
  int base_ = 1;    // the column in window slot 0
  int loaded_ = 0;  // the last column in the window
  int fill_ = 0;    // the last column U reaches so far
  int panelFirst_ = 0, panelRows_ = 0;
  double* window_ = nullptr;
  double* panel_ = nullptr;
  double* packedL_ = nullptr;
  double* packedU_ = nullptr;
  std::int32_t* pivots_ = nullptr;
};

// The whole elimination compiled as one piece, once for 128-bit vector registers and once for
// 256-bit ones.
[[gnu::flatten]] void EliminateNarrow(TBandElimination<TNarrowBlock>& elimination,
                                      const TBandFactorOutputs& out) {
  elimination.Run(out);
}
#if defined(__x86_64__)
[[gnu::flatten, gnu::target("avx2")]] void EliminateWide(TBandElimination<TWideBlock>& elimination,
                                                         const TBandFactorOutputs& out) {
  elimination.Run(out);
}
#endif

}  // namespace

void RequireBandDone(TBandStatus status, const std::string& what) {
  if (status != TBandStatus::Done) throw TRunError(what + " does not fit its arrays");
}

TBandStatus BandFactorRows(TMatrix& a, int n, int kl, int ku, int diagonal, const TBandFactorOutputs& out,
                           TBandWorkspace& scratch, const TBandFactorOptions& options) {
  if (!RowsFit(a, n, kl, ku, diagonal, out)) return TBandStatus::SizeMisfit;
  const int nb =
      options.blockWidth > 0 ? options.blockWidth : DefaultBlockWidth(std::min(kl, n - 1));
#if defined(__x86_64__)
  if (options.widestRegisters && __builtin_cpu_supports("avx2")) {
    TBandElimination<TWideBlock> elimination(a, n, kl, ku, diagonal, nb, scratch);
    EliminateWide(elimination, out);
    return TBandStatus::Done;
  }
#endif
  TBandElimination<TNarrowBlock> elimination(a, n, kl, ku, diagonal, nb, scratch);
  EliminateNarrow(elimination, out);
  return TBandStatus::Done;
}

void BandBackSubstitute(const TMatrix& a, int n, int mm, TVector& b) {
  // Row r of U reaches at most mm - 1 columns to the right.
  int l = 1;
  for (int r = n; r >= 1; --r) {
    const double* u = a[r].data();
    double s = b[r];
    for (int t = 2; t <= l; ++t) s -= u[t] * b[t + r - 1];
    b[r] = s / u[1];
    if (l < mm) ++l;
  }
}

// LU factorisation of a band matrix with partial pivoting inside the band.
//
// a holds rows 1..n, band columns 1..mm (mm = m1 + m2 + 1), A(r, c) at a[r][c - r + m1 + 1]. On
// return a holds U left-aligned (U(r, r + t) at a[r][1 + t]), al[k][t - k] the multiple of pivot
// row k subtracted from row t, and indx[k] the row swapped into position k at step k.
TBandStatus BandFactor(TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, TMatrix& al,
                       TIntVector& indx, TBandWorkspace& work) {
  if (!BandDimensionsFit(a, n, m1, m2, np, mp, mp1, al, indx)) return TBandStatus::SizeMisfit;
  TBandFactorOutputs out;
  out.multipliers = &al;
  out.pivots = &indx;
  return BandFactorRows(a, n, m1, m2, m1 + 1, out, work);
}

// Solves A x = b with the factors of BandFactor; b is overwritten by x.
TBandStatus BandSolve(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, const TMatrix& al,
                      const TIntVector& indx, TVector& b) {
  if (!BandDimensionsFit(a, n, m1, m2, np, mp, mp1, al, indx)) return TBandStatus::SizeMisfit;
  if (static_cast<int>(b.size()) < n + 1) return TBandStatus::SizeMisfit;

  // Forward pass: the row interchanges and multipliers of the factorisation applied to b.
  int l = m1;
  for (int k = 1; k <= n; ++k) {
    const int r = indx[k];
    if (r != k) std::swap(b[k], b[r]);
    if (l < n) ++l;
    for (int t = k + 1; t <= l; ++t) b[t] -= al[k][t - k] * b[k];
  }
  BandBackSubstitute(a, n, m1 + m2 + 1, b);
  return TBandStatus::Done;
}

}  // namespace palvane
