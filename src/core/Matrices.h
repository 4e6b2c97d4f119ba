// Numeric containers of the simulator.
//
// Every container is allocated 0..n and zero-filled; the model indexes from 1 and leaves element 0
// unused. A negative size empties a container, and re-allocation always discards the old contents.
// Containers that are only read are passed as references to const, never copied.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace palvane {

using TVector = std::vector<double>;         // 0..n of 64-bit reals
using TIntVector = std::vector<std::int32_t>; // 0..n of 32-bit integers
using TStrVector = std::vector<std::string>;  // tokens of one data line, used from 0

// A dense (n+1) x (m+1) matrix stored row after row in one block of memory, indexed M[row][col].
// Rows are handed out as light views; their bounds are checked in builds with assertions on.
template <class T>
class TMatrixOf {
 public:
  template <class E>
  class RowView {
   public:
    RowView(E* first, std::size_t count) : first_(first), count_(count) {}
    E& operator[](std::size_t col) const {
      assert(col < count_);
      return first_[col];
    }
    E* data() const { return first_; }

   private:
    E* first_;
    std::size_t count_;
  };

  RowView<T> operator[](std::size_t row) {
    assert(row < rows_);
    return RowView<T>(values_.data() + row * cols_, cols_);
  }
  RowView<const T> operator[](std::size_t row) const {
    assert(row < rows_);
    return RowView<const T>(values_.data() + row * cols_, cols_);
  }

  // Rows and columns allocated (n + 1 and m + 1 after DimMatrix(M, n, m)); 0 when empty.
  int Rows() const { return static_cast<int>(rows_); }
  int Cols() const { return static_cast<int>(cols_); }
  bool IsEmpty() const { return values_.empty(); }

  // Zero-filled (n+1) x (m+1), or empty when n < 0 or m < 0.
  void Allocate(int n, int m) {
    values_.clear();
    values_.shrink_to_fit();
    rows_ = cols_ = 0;
    if (n < 0 || m < 0) return;
    const std::size_t rows = static_cast<std::size_t>(n) + 1;
    const std::size_t cols = static_cast<std::size_t>(m) + 1;
    values_.assign(rows * cols, T{});
    rows_ = rows;
    cols_ = cols;
  }

 private:
  std::vector<T> values_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
};

using TMatrix = TMatrixOf<double>;
using TIntMatrix = TMatrixOf<std::int32_t>;

// v := n + 1 zeros (0..n); empty when n < 0.
void DimVector(TVector& v, int n);
// v := n + 1 integer zeros; empty when n < 0.
void DimIntVector(TIntVector& v, int n);
// M := (n+1) x (m+1) zeros; empty when n < 0 or m < 0.
void DimMatrix(TMatrix& M, int n, int m);
// M := (n+1) x (m+1) integer zeros; empty when n < 0 or m < 0.
void DimIntMatrix(TIntMatrix& M, int n, int m);
// dst[k] := src[k] for k = lo..hi in increasing order; nothing when hi < lo.
void CopyVectorRange(TVector& dst, const TVector& src, int lo, int hi);
// M[k][c] := v[k] for k = lo..hi; nothing when hi < lo.
void SetMatrixColumn(TMatrix& M, const TVector& v, int lo, int c, int hi);

}  // namespace palvane
