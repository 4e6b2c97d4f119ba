// Bulk volume, null blocks and face transmissibilities.
#include "model/uGrid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "core/uGlobalVariables.h"

namespace palvane {
namespace {

// A FIELD grid of nx x ny blocks of 100 x 100 x 10 ft, 100 md everywhere, multipliers 1.
void SetUniformGrid(int nx, int ny) {
  test::SetUpFieldGrid(nx, ny, 10.0);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      PoroRef[i][j] = 0.2;
      PermX[i][j] = PermY[i][j] = 100.0;
      MultX[i][j] = MultY[i][j] = 1.0;
    }
}

TEST(Grid, WorkedBulkVolumeTransmissibilityAndFacePermeability) {
  SetUniformGrid(2, 2);
  ComputeBulkVolume();
  EXPECT_DOUBLE_EQ(BulkVolume, 100000.0 / 5.614584);
  ComputeTransmissibility();
  EXPECT_NEAR(TransX[1][1], 1.127115, 1e-12);
  EXPECT_NEAR(TransY[2][1], 1.127115, 1e-12);
  EXPECT_EQ(TransX[2][1], 0.0);  // no face beyond the last column or row
  EXPECT_EQ(TransY[1][2], 0.0);
  EXPECT_DOUBLE_EQ(FacePermeability(100.0, 300.0), 150.0);
}

TEST(Grid, FacesNextToAZeroOrNegativePermeabilityAreExactlyZero) {
  const struct {
    double k1, k2;
  } cases[] = {{0.0, 100.0}, {100.0, 0.0}, {0.0, 0.0}, {-100.0, 100.0}, {100.0, -50.0}};
  for (const auto& c : cases) EXPECT_EQ(FacePermeability(c.k1, c.k2), 0.0) << c.k1 << " " << c.k2;
}

TEST(Grid, ANullBlockIsCutOffOnAllFourFaces) {
  SetUniformGrid(3, 3);
  AdjointOn = true;  // keep the permeabilities to look at them
  BlockActive[2][2] = 0;
  ComputeBulkVolume();
  SetNullBlocks();
  ComputeTransmissibility();
  EXPECT_EQ(PoroRef[2][2], 0.00001);
  EXPECT_EQ(PermX[2][2], 0.0);
  EXPECT_EQ(PermY[2][2], 0.0);
  EXPECT_EQ(PoroRef[1][2], 0.2);
  for (double t : {TransX[1][2], TransX[2][2], TransY[2][1], TransY[2][2]}) {
    EXPECT_EQ(t, 0.0);
    EXPECT_FALSE(std::signbit(t));
  }
  EXPECT_NEAR(TransX[1][1], 1.127115, 1e-12);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      EXPECT_TRUE(std::isfinite(TransX[i][j]));
      EXPECT_TRUE(std::isfinite(TransY[i][j]));
    }
}

TEST(Grid, MultipliersScaleTheFaceOnTheirHigherIndexSide) {
  SetUniformGrid(3, 2);
  MultX[1][1] = 0.0;  // seals (1,1)-(2,1)
  MultX[2][1] = 2.0;  // doubles (2,1)-(3,1)
  MultX[3][1] = 5.0;  // last column: no face
  MultY[1][1] = 2.0;
  MultY[1][2] = 7.0;  // last row: no face
  ComputeTransmissibility();
  EXPECT_EQ(TransX[1][1], 0.0);
  EXPECT_NEAR(TransX[2][1], 2.0 * 1.127115, 1e-12);
  EXPECT_EQ(TransX[3][1], 0.0);
  EXPECT_NEAR(TransY[1][1], 2.0 * 1.127115, 1e-12);
  EXPECT_EQ(TransY[1][2], 0.0);
}

TEST(Grid, OneColumnOrRowHasNoFacesAcrossIt) {
  SetUniformGrid(1, 3);
  ComputeTransmissibility();
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(TransX[1][j], 0.0);
  EXPECT_GT(TransY[1][1], 0.0);
  SetUniformGrid(3, 1);
  ComputeTransmissibility();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(TransY[i][1], 0.0);
  EXPECT_GT(TransX[1][1], 0.0);
}

TEST(Grid, MultipliersGoAndPermeabilitiesStayOnlyForHistoryMatching) {
  SetUniformGrid(2, 2);
  ComputeTransmissibility();
  EXPECT_TRUE(MultX.IsEmpty());
  EXPECT_TRUE(MultY.IsEmpty());
  EXPECT_TRUE(PermX.IsEmpty());
  EXPECT_TRUE(PermY.IsEmpty());

  SetUniformGrid(2, 2);
  AdjointOn = true;
  ComputeTransmissibility();
  EXPECT_TRUE(MultX.IsEmpty());
  EXPECT_EQ(PermX[2][2], 100.0);
  EXPECT_EQ(PermY[1][2], 100.0);
}

}  // namespace
}  // namespace palvane
