/*
 * Sizes and zero-fills the containers and copies index ranges between them; the ranges are not
 * checked, so hi must be an allocated index.
 */
#include "core/Matrices.h"

namespace palvane {

namespace {
template <class V>
void DimAny(V& v, int n) {
  V().swap(v);  // release, so that a smaller size also gives back memory
  // A size of 3 gives 4 elements; a negative one must not reach the cast, which would wrap.
  if (n >= 0) v.assign(static_cast<std::size_t>(n) + 1, typename V::value_type{});
}
}  // namespace

void DimVector(TVector& v, int n) { DimAny(v, n); }
void DimIntVector(TIntVector& v, int n) { DimAny(v, n); }
void DimMatrix(TMatrix& M, int n, int m) { M.Allocate(n, m); }
void DimIntMatrix(TIntMatrix& M, int n, int m) { M.Allocate(n, m); }

void CopyVectorRange(TVector& dst, const TVector& src, int lo, int hi) {
  for (int k = lo; k <= hi; ++k) dst[k] = src[k];
}

void SetMatrixColumn(TMatrix& M, const TVector& v, int lo, int c, int hi) {
  for (int k = lo; k <= hi; ++k) M[k][c] = v[k];
}

}  // namespace palvane
