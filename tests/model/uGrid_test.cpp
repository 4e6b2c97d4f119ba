// Bulk volume, null blocks and face transmissibilities.
#include "model/uGrid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"

namespace palvane {
namespace {

// A FIELD grid of nx x ny blocks of 100 x 100 x 10 ft, 100 md everywhere, multipliers 1.
TCase UniformGrid(int nx, int ny) {
  TCase c;
  test::SetUpFieldGrid(c, nx, ny, 10.0);
  // Blocks are numbered from 1 in both directions, so loops run to Nx and Ny inclusive.
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      c.PoroRef[i][j] = 0.2;
      c.PermX[i][j] = c.PermY[i][j] = 100.0;
      c.MultX[i][j] = c.MultY[i][j] = 1.0;
    }
  return c;
}

// Worked numbers: a block is 100 x 100 x 10 = 100000 ft3, divided by 5.614584 ft3 per barrel. A
// face has area 100 x 10 ft and centre distance 100 ft, so 100 md gives 0.001127115 x 100 x 1000 /
// 100 = 1.127115. FacePermeability is the harmonic mean: 2 x 100 x 300 / 400 = 150.
TEST(Grid, WorkedBulkVolumeTransmissibilityAndFacePermeability) {
  TCase c = UniformGrid(2, 2);
  ComputeBulkVolume(c);
  EXPECT_DOUBLE_EQ(c.BulkVolume, 100000.0 / 5.614584);
  ComputeTransmissibility(c);
  EXPECT_NEAR(c.TransX[1][1], 1.127115, 1e-12);
  EXPECT_NEAR(c.TransY[2][1], 1.127115, 1e-12);
  EXPECT_EQ(c.TransX[2][1], 0.0);  // no face beyond the last column or row
  EXPECT_EQ(c.TransY[1][2], 0.0);
  EXPECT_DOUBLE_EQ(FacePermeability(100.0, 300.0), 150.0);
}

// The pair (0, 0) would make a plain harmonic mean 0/0, and (-100, 100) would divide by a zero
// sum, so both must be caught before the division.
TEST(Grid, FacesNextToAZeroOrNegativePermeabilityAreExactlyZero) {
  const struct {
    double k1, k2;
  } cases[] = {{0.0, 100.0}, {100.0, 0.0}, {0.0, 0.0}, {-100.0, 100.0}, {100.0, -50.0}};
  for (const auto& c : cases) EXPECT_EQ(FacePermeability(c.k1, c.k2), 0.0) << c.k1 << " " << c.k2;
}

TEST(Grid, ANullBlockIsCutOffOnAllFourFaces) {
  TCase c = UniformGrid(3, 3);
  c.AdjointOn = true;  // keep the permeabilities to look at them
  c.BlockActive[2][2] = 0;
  ComputeBulkVolume(c);
  // Must run before ComputeTransmissibility: it zeroes the null block's permeabilities, and those
  // zeros are what close the faces.
  SetNullBlocks(c);
  ComputeTransmissibility(c);
  EXPECT_EQ(c.PoroRef[2][2], 0.00001);
  EXPECT_EQ(c.PermX[2][2], 0.0);
  EXPECT_EQ(c.PermY[2][2], 0.0);
  EXPECT_EQ(c.PoroRef[1][2], 0.2);
  // TransX[i][j] is the face between (i,j) and (i+1,j), TransY[i][j] the one between (i,j) and
  // (i,j+1). The four faces of (2,2) are therefore stored partly under its lower neighbours (1,2)
  // and (2,1).
  for (double t : {c.TransX[1][2], c.TransX[2][2], c.TransY[2][1], c.TransY[2][2]}) {
    EXPECT_EQ(t, 0.0);
    // EXPECT_EQ accepts -0.0 as equal to 0.0, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(t));
  }
  EXPECT_NEAR(c.TransX[1][1], 1.127115, 1e-12);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      EXPECT_TRUE(std::isfinite(c.TransX[i][j]));
      EXPECT_TRUE(std::isfinite(c.TransY[i][j]));
    }
}

TEST(Grid, MultipliersScaleTheFaceOnTheirHigherIndexSide) {
  TCase c = UniformGrid(3, 2);
  c.MultX[1][1] = 0.0;  // seals (1,1)-(2,1)
  c.MultX[2][1] = 2.0;  // doubles (2,1)-(3,1)
  c.MultX[3][1] = 5.0;  // last column: no face
  c.MultY[1][1] = 2.0;
  c.MultY[1][2] = 7.0;  // last row: no face
  ComputeTransmissibility(c);
  EXPECT_EQ(c.TransX[1][1], 0.0);
  EXPECT_NEAR(c.TransX[2][1], 2.0 * 1.127115, 1e-12);
  EXPECT_EQ(c.TransX[3][1], 0.0);
  EXPECT_NEAR(c.TransY[1][1], 2.0 * 1.127115, 1e-12);
  EXPECT_EQ(c.TransY[1][2], 0.0);
}

TEST(Grid, OneColumnOrRowHasNoFacesAcrossIt) {
  TCase c = UniformGrid(1, 3);
  ComputeTransmissibility(c);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(c.TransX[1][j], 0.0);
  EXPECT_GT(c.TransY[1][1], 0.0);
  // A fresh case is needed, because the call above has emptied the permeability and multiplier
  // maps.
  c = UniformGrid(3, 1);
  ComputeTransmissibility(c);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.TransY[i][1], 0.0);
  EXPECT_GT(c.TransX[1][1], 0.0);
}

TEST(Grid, MultipliersGoAndPermeabilitiesStayOnlyForHistoryMatching) {
  TCase c = UniformGrid(2, 2);
  ComputeTransmissibility(c);
  EXPECT_TRUE(c.MultX.IsEmpty());
  EXPECT_TRUE(c.MultY.IsEmpty());
  EXPECT_TRUE(c.PermX.IsEmpty());
  EXPECT_TRUE(c.PermY.IsEmpty());

  c = UniformGrid(2, 2);
  c.AdjointOn = true;
  ComputeTransmissibility(c);
  EXPECT_TRUE(c.MultX.IsEmpty());
  EXPECT_EQ(c.PermX[2][2], 100.0);
  EXPECT_EQ(c.PermY[1][2], 100.0);
}

}  // namespace
}  // namespace palvane
