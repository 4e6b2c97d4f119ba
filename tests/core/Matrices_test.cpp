/*
 * Pins down the rules of the vectors and matrices that the rest of the code indexes from 0 to N
 * inclusive: allocation gives zeros, discards what was there, and yields an empty container for an
 * upper index of -1. The range helpers take inclusive bounds and leave everything outside them
 * alone.
 */
#include "core/Matrices.h"

#include <gtest/gtest.h>

namespace palvane {
namespace {

TEST(Containers, VectorsAreAllocatedZeroFilledFromZeroToN) {
  TVector v;
  DimVector(v, 0);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 0.0);
  DimVector(v, -1);
  EXPECT_TRUE(v.empty());

  TIntVector iv;
  DimIntVector(iv, 3);
  EXPECT_EQ(iv, TIntVector({0, 0, 0, 0}));
}

TEST(Containers, ReallocationDiscardsTheOldContents) {
  TVector v;
  DimVector(v, 9);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k + 1);
  DimVector(v, 4);
  EXPECT_EQ(v, TVector(5, 0.0));

  TMatrix m;
  DimMatrix(m, 2, 2);
  m[1][1] = 7.0;
  // The same size again still clears the elements; no contents survive a call that changes nothing
  // else.
  DimMatrix(m, 2, 2);
  EXPECT_EQ(m[1][1], 0.0);
}

TEST(Containers, MatricesHaveNPlusOneRowsOfMPlusOneElements) {
  TMatrix m;
  DimMatrix(m, 3, 2);
  EXPECT_EQ(m.Rows(), 4);
  EXPECT_EQ(m.Cols(), 3);
  for (int r = 0; r <= 3; ++r)
    for (int c = 0; c <= 2; ++c) EXPECT_EQ(m[r][c], 0.0);
  // One negative bound empties the whole matrix, so Rows() is 0 although 3 was asked for.
  DimMatrix(m, 3, -1);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.Rows(), 0);

  TIntMatrix im;
  DimIntMatrix(im, 1, 1);
  im[1][0] = 5;
  EXPECT_EQ(im[1][0], 5);
  EXPECT_EQ(im[0][1], 0);
}

TEST(Containers, CopyRangeAndSetColumnTouchOnlyTheirRange) {
  TVector src = {0, 1, 2, 3, 4, 5, 6};
  TVector dst(7, 0.0);
  // First index 5 lies beyond last index 4: an empty range, which copies nothing.
  CopyVectorRange(dst, src, 5, 4);
  EXPECT_EQ(dst, TVector(7, 0.0));
  CopyVectorRange(dst, src, 2, 4);
  EXPECT_EQ(dst, TVector({0, 0, 2, 3, 4, 0, 0}));

  TMatrix m;
  DimMatrix(m, 6, 3);
  // Rows 1 to 3 of column 2 receive src[1] to src[3].
  SetMatrixColumn(m, src, 1, 2, 3);
  EXPECT_EQ(m[1][2], 1.0);
  EXPECT_EQ(m[3][2], 3.0);
  EXPECT_EQ(m[4][2], 0.0);
  EXPECT_EQ(m[1][1], 0.0);
}

}  // namespace
}  // namespace palvane
