// The well index: Peaceman's and the scaled radius, the null-block error and the WI derivatives.
#include "wells/uPeaceman.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "WellTestModel.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

using test::AddWell;
using test::SetWellTestModel;
using test::WellTestCase;

TEST(WellIndex, WorkedRadiiAndIndex) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  // AddWell starts every well at a WI of 1.5, so it is zeroed here to make the value checked below
  // one that ComputeWellIndex must have produced.
  AddWell(m, "P1", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0).WI = 0.0;
  TCase c = WellTestCase(m);
  // For a square isotropic block the radius is 0.28073 * sqrt(100^2 + 100^2) / 2 = 19.8506 ft.
  EXPECT_NEAR(EquivalentRadius(c, c.Wells[1], 100.0, 100.0), 19.8506, 5e-5);
  // With kx/ky = 4 the root term is sqrt(0.5 * 100^2 + 2 * 100^2) = 158.11 and the divisor 0.7071
  // + 1.4142 = 2.1213, which reduces to 100 * sqrt(5) / 3.
  EXPECT_NEAR(EquivalentRadius(c, c.Wells[1], 400.0, 100.0), 0.28073 * 100.0 * std::sqrt(5.0) / 3.0, 1e-12);
  EXPECT_NO_THROW(ComputeWellIndex(c));
  // Here k * h = 100 * 10 = 1000 and ln(19.8506 / 0.25) = 4.3745, so 2 * pi * 0.001127 * 1000 /
  // 4.3745 gives about 1.619.
  EXPECT_NEAR(c.Wells[1].WI, 1.61889, 5e-6);

  // A nonzero RoFactor replaces Peaceman's radius by a multiple of sqrt(Dx * Dy / pi), the radius
  // of a circle with the block's area: 100 / 1.77245 = 56.419.
  c.Wells[1].RoFactor = 1.0;
  EXPECT_NEAR(EquivalentRadius(c, c.Wells[1], 100.0, 100.0), 56.419, 5e-4);
}

TEST(WellIndex, SkinLowersOrRaisesTheIndexAndZeroPermeabilityGivesZero) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  AddWell(m, "P1", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  TCase c = WellTestCase(m);
  TWell& well = c.Wells[1];
  const double plain = WellIndexOf(c, well, 100.0, 100.0);
  // Skin adds to the logarithm of about 4.37 in the denominator: 2 makes it 6.37 and lowers the
  // index, -1 makes it 3.37 and raises it.
  well.Skin = 2.0;
  EXPECT_LT(WellIndexOf(c, well, 100.0, 100.0), plain);
  well.Skin = -1.0;
  EXPECT_GT(WellIndexOf(c, well, 100.0, 100.0), plain);
  // A single zero permeability leaves the ratio in Peaceman's radius without a usable value, so
  // the result must be exactly 0 rather than NaN.
  for (const auto& [kx, ky] : {std::pair{0.0, 100.0}, {100.0, 0.0}, {0.0, 0.0}})
    EXPECT_EQ(WellIndexOf(c, well, kx, ky), 0.0) << kx << " " << ky;
}

// The first well in a null block raises its input error, naming the input file, the well's
// location line and block, and carrying the line the console and the report show; nothing is
// written by the computation itself, and the wells after it are not processed.
TEST(WellIndex, AWellInANullBlockRaisesItsInputError) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  m.c.InputFileName = "case.dat";
  AddWell(m, "P1", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 100.0).WI = 0.0;
  // This reference points into the wells vector, so its fields must be set before the next
  // AddWell, whose push_back may move the wells.
  TWell& misplaced = AddWell(m, "W-NULL", TWellKind::kProducer, 1, 3, TControlKind::kOpr, 100.0);
  misplaced.WI = 0.0;
  misplaced.LocationLine = 51;
  AddWell(m, "P2", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 100.0).WI = 0.0;
  m.c.BlockActive[1][3] = 0;
  TCase c = WellTestCase(m);
  testing::internal::CaptureStdout();
  try {
    ComputeWellIndex(c);
    // ADD_FAILURE does not return, so the capture is still ended below.
    ADD_FAILURE() << "no error raised";
  } catch (const TWellInNullBlock& error) {
    EXPECT_EQ(std::string(error.what()), "case.dat:51: well W-NULL is located in a null block (1,3)");
    EXPECT_EQ(error.File(), "case.dat");
    EXPECT_EQ(error.Line(), 51);
    EXPECT_EQ(error.ReportLine(), "Error: Well W-NULL is located in a null block");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The index of the well before the failing one stays in the case after the throw.
  EXPECT_GT(c.Wells[1].WI, 0.0);
  EXPECT_EQ(c.Wells[3].WI, 0.0);  // not processed
}

// Central difference of WellIndexOf in kx or ky at the block's permeabilities.
double WellIndexDifference(const TCase& c, const TWell& well, double kx, double ky, bool inX) {
  // The step is relative, so both permeabilities must be nonzero; its truncation error is of
  // relative order 1e-8, below the 1e-7 the test allows.
  const double h = 1e-4 * (inX ? kx : ky);
  if (inX) return (WellIndexOf(c, well, kx + h, ky) - WellIndexOf(c, well, kx - h, ky)) / (2.0 * h);
  return (WellIndexOf(c, well, kx, ky + h) - WellIndexOf(c, well, kx, ky - h)) / (2.0 * h);
}

TEST(WellIndexDerivatives, MatchCentralDifferencesForBothRadii) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  m.c.Dy = 160.0;  // a rectangular block shows the radius' dependence on kx/ky
  AddWell(m, "P1", TWellKind::kProducer, 2, 1, TControlKind::kBhp, 1000.0).Skin = 1.5;
  TCase c = WellTestCase(m);
  TState st;
  for (const double roFactor : {0.0, 0.8}) {
    c.Wells[1].RoFactor = roFactor;
    // The derivatives take a state as well as the case, so its wells are copied again after each
    // change of RoFactor.
    st.Wells = c.Wells;
    const TWell& well = c.Wells[1];
    for (const auto& [kx, ky] : {std::pair{100.0, 100.0}, {300.0, 40.0}, {25.0, 180.0}}) {
      // WellIndexDPermX and WellIndexDPermY take no permeabilities as arguments, so the pair under
      // test is stored in the well's block.
      c.PermX[2][1] = kx;
      c.PermY[2][1] = ky;
      const double dx = WellIndexDifference(c, well, kx, ky, true);
      const double dy = WellIndexDifference(c, well, kx, ky, false);
      EXPECT_NEAR(WellIndexDPermX(c, st, 2, 1, 1), dx, 1e-7 * std::fabs(dx) + 1e-12)
          << roFactor << " " << kx << " " << ky;
      EXPECT_NEAR(WellIndexDPermY(c, st, 2, 1, 1), dy, 1e-7 * std::fabs(dy) + 1e-12)
          << roFactor << " " << kx << " " << ky;
    }
  }
}

TEST(WellIndexDerivatives, IsotropicDerivativeIsTheIndexPerUnitPermeability) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  m.c.Dy = 160.0;
  AddWell(m, "P1", TWellKind::kProducer, 2, 1, TControlKind::kBhp, 1000.0);
  TCase c = WellTestCase(m);
  TState st;
  for (const double roFactor : {0.0, 0.8}) {
    c.Wells[1].RoFactor = roFactor;
    st.Wells = c.Wells;
    const TWell& well = c.Wells[1];
    // The block itself stays at 100 md: with kx = ky the radius does not depend on k, so WI is
    // proportional to k and its slope is the same at 150.
    const double k = 150.0, h = 1e-3;
    const double difference =
        (WellIndexOf(c, well, k + h, k + h) - WellIndexOf(c, well, k - h, k - h)) / (2.0 * h);
    EXPECT_NEAR(WellIndexDPerm(c, st, 1), difference, 1e-9) << roFactor;
    EXPECT_NEAR(WellIndexDPerm(c, st, 1), WellIndexOf(c, well, k, k) / k, 1e-12) << roFactor;
  }
}

}  // namespace
}  // namespace palvane
