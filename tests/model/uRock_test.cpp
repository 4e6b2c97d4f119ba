// Relative permeabilities, their derivatives, porosity and the fractional-flow slope.
#include "model/uRock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/Case.h"

namespace palvane {
namespace {

// Swc = Sor = 0.2, end points 0.6 and 0.9, quadratic curves.
void SetPowerLaw(TCase& c, double nw = 2.0, double no = 2.0) {
  c = TCase{};
  c.RelPermModel = "POWERLAW";
  c.Swc = 0.2;
  c.Sor = 0.2;
  c.KrwMax = 0.6;
  c.KroMax = 0.9;
  c.Nw = nw;
  c.No = no;
}

// Rows (0.2, 0, 0.8), (0.5, 0.2, 0.3), (0.8, 0.6, 0) and the end points the reader takes from them.
void SetTable(TCase& c, const std::vector<TRelPermRow>& rows = {
                            {0.2, 0.0, 0.8}, {0.5, 0.2, 0.3}, {0.8, 0.6, 0.0}}) {
  c = TCase{};
  c.RelPermModel = "TABLE";
  c.NRelPermRows = static_cast<int>(rows.size());
  c.RelPermTable.assign(1, TRelPermRow{});
  c.RelPermTable.insert(c.RelPermTable.end(), rows.begin(), rows.end());
  c.Swc = rows.front().Sw;
  c.Sor = 1.0 - rows.back().Sw;
  c.KroMax = rows.front().Kro;
  c.KrwMax = rows.back().Krw;
}

double CentralDifference(const std::function<double(double)>& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

TEST(Power, FollowsTheRulesForZeroIntegralAndFractionalExponents) {
  struct TCase {
    double base, exponent, expected;
  };
  const TCase cases[] = {
      {0.0, 0.0, 1.0},  {5.0, 0.0, 1.0},   {0.0, 2.5, 0.0},  {0.0, 3.0, 0.0}, {-2.0, 3.0, -8.0},
      {-3.0, 2.0, 9.0}, {2.0, -2.0, 0.25}, {0.3, 2.0, 0.09}, {4.0, 0.5, 2.0}, {0.25, 1.5, 0.125},
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(Power(c.base, c.exponent), c.expected, 1e-14) << c.base << "^" << c.exponent;
  EXPECT_EQ(Power(0.3, 3.0), 0.3 * 0.3 * 0.3);  // multiplied out, not exp(3 ln 0.3)
  EXPECT_EQ(Power(0.5, 1e300), 0.0);            // a huge integral exponent does not loop for ever
}

TEST(PowerLaw, WorkedValuesAndSlopes) {
  TCase c;
  SetPowerLaw(c);
  EXPECT_NEAR(WaterRelPerm(c, 0.5), 0.15, 1e-15);
  EXPECT_NEAR(OilRelPerm(c, 0.5), 0.225, 1e-15);
  EXPECT_NEAR(WaterRelPermDeriv(c, 0.5), 1.0, 1e-14);
  EXPECT_NEAR(OilRelPermDeriv(c, 0.5), -1.5, 1e-14);
}

TEST(PowerLaw, EndPointsKeepTheFormulaAndEachSlopeIsZeroWhereItsRelPermIsHeld) {
  TCase c;
  SetPowerLaw(c);
  // At Swc: krw 0, kro at its end point, both slopes by their formulas.
  EXPECT_EQ(WaterRelPerm(c, 0.2), 0.0);
  EXPECT_EQ(OilRelPerm(c, 0.2), 0.9);
  EXPECT_EQ(WaterRelPermDeriv(c, 0.2), 0.0);
  EXPECT_NEAR(OilRelPermDeriv(c, 0.2), -2.0 * 0.9 * 0.6 / 0.36, 1e-14);
  // At 1 - Sor: krw at its end point, kro 0; dkrw keeps its formula there, and is 0 beyond,
  // where krw is held at KrwMax.
  EXPECT_EQ(WaterRelPerm(c, 0.8), 0.6);
  EXPECT_EQ(OilRelPerm(c, 0.8), 0.0);
  EXPECT_NEAR(OilRelPermDeriv(c, 0.8), 0.0, 1e-15);
  EXPECT_NEAR(WaterRelPermDeriv(c, 0.8), 2.0 * 0.6 * 0.6 / 0.36, 1e-14);
  EXPECT_EQ(WaterRelPermDeriv(c, 0.9), 0.0);
  EXPECT_EQ(OilRelPermDeriv(c, 0.9), 0.0);
  // Below Swc: krw and its slope 0, kro held at KroMax and its slope 0 too.
  EXPECT_EQ(WaterRelPerm(c, 0.1), 0.0);
  EXPECT_EQ(WaterRelPermDeriv(c, 0.1), 0.0);
  EXPECT_EQ(OilRelPerm(c, 0.1), 0.9);
  EXPECT_EQ(OilRelPermDeriv(c, 0.1), 0.0);

  SetPowerLaw(c, 1.0, 1.0);  // linear: the slope at Swc is KrwMax/D
  EXPECT_NEAR(WaterRelPermDeriv(c, 0.2), 0.6 / 0.6, 1e-15);
}

TEST(PowerLaw, FractionalExponentsGiveFiniteSlopesAtTheResidualOilEndPoint) {
  TCase c;
  // 1 - Sw - Sor rounds to a tiny negative number at Sw = 1 - Sor (0.2 and 0.1 here); a
  // fractional power of it must not turn the slope into NaN.
  for (const double sor : {0.2, 0.1}) {
    SetPowerLaw(c, 2.5, 2.5);
    c.Sor = sor;
    const double Sw = 1.0 - c.Sor;
    EXPECT_EQ(OilRelPermDeriv(c, Sw), 0.0) << "Sor = " << sor;
    EXPECT_EQ(OilRelPerm(c, Sw), 0.0) << "Sor = " << sor;
    EXPECT_TRUE(std::isfinite(WaterRelPermDeriv(c, Sw))) << "Sor = " << sor;
  }
}

TEST(Table, WorkedValuesAndSlopes) {
  TCase c;
  SetTable(c);
  EXPECT_NEAR(WaterRelPerm(c, 0.35), 0.1, 1e-15);
  EXPECT_NEAR(OilRelPerm(c, 0.35), 0.55, 1e-15);
  EXPECT_NEAR(WaterRelPermDeriv(c, 0.35), 0.2 / 0.3, 1e-15);
  // At row 1 the slope segment starts at row 0 (0, 0, 0).
  EXPECT_EQ(WaterRelPermDeriv(c, 0.2), 0.0);
  EXPECT_NEAR(OilRelPermDeriv(c, 0.2), 4.0, 1e-15);
  // Beyond the rows both values are held at their end points and both slopes are 0.
  EXPECT_EQ(OilRelPermDeriv(c, 0.1), 0.0);
  EXPECT_EQ(WaterRelPermDeriv(c, 0.9), 0.0);
  EXPECT_EQ(OilRelPermDeriv(c, 0.9), 0.0);
  // Outside the rows the values are the end points.
  EXPECT_EQ(WaterRelPerm(c, 0.9), 0.6);
  EXPECT_EQ(OilRelPerm(c, 0.1), 0.8);
}

TEST(Table, SegmentsOfZeroWidthGiveFiniteValues) {
  TCase c;
  // Row 1 at Sw = 0 makes the segment from row 0 zero wide; the last two rows share their Sw.
  SetTable(c, {{0.0, 0.0, 1.0}, {0.5, 0.3, 0.4}, {1.0, 0.9, 0.0}, {1.0, 1.0, 0.0}});
  c.Sor = 0.0;
  for (double sw : {-0.1, 0.0, 1.0, 1.2}) {
    EXPECT_TRUE(std::isfinite(TableWaterRelPermSlope(c, sw))) << sw;
    EXPECT_TRUE(std::isfinite(TableOilRelPermSlope(c, sw))) << sw;
    EXPECT_TRUE(std::isfinite(TableWaterRelPerm(c, sw))) << sw;
  }
  EXPECT_EQ(TableOilRelPermSlope(c, -0.1), 0.0);
  EXPECT_EQ(TableWaterRelPermSlope(c, 1.2), 0.0);
  EXPECT_NEAR(TableWaterRelPerm(c, 1.0), 0.9, 1e-15);  // the first row at Sw = 1
}

TEST(RelPermDerivatives, MatchCentralDifferencesInsideTheMobileRange) {
  TCase c;
  for (const bool table : {false, true}) {
    if (table)
      SetTable(c);
    else
      SetPowerLaw(c, 2.5, 3.0);
    // Points away from the table rows, where the curves are smooth.
    for (double sw : {0.27, 0.41, 0.63, 0.74}) {
      EXPECT_NEAR(WaterRelPermDeriv(c, sw),
                  CentralDifference([&c](double x) { return WaterRelPerm(c, x); }, sw), 1e-7)
          << (table ? "table " : "power ") << sw;
      EXPECT_NEAR(OilRelPermDeriv(c, sw),
                  CentralDifference([&c](double x) { return OilRelPerm(c, x); }, sw), 1e-7)
          << (table ? "table " : "power ") << sw;
    }
  }
}

TEST(Porosity, IsLinearInPressureAndConstantWithoutCompressibility) {
  TCase c;
  DimMatrix(c.PoroRef, 2, 2);
  c.PoroRef[2][1] = 0.25;
  c.PRefRock = 3000.0;
  c.RockComp = 0.0;
  EXPECT_EQ(PorosityAt(c, 2, 1, 1000.0), 0.25);
  c.RockComp = 1e-5;
  EXPECT_NEAR(PorosityAt(c, 2, 1, 2000.0), 0.25 * (1.0 - 1000.0 * 1e-5), 1e-16);
  EXPECT_NEAR(PorosityAt(c, 2, 1, 4000.0), 0.25 * 1.01, 1e-16);
}

TEST(FwSlopeMax, IsTheSteepestChordAndZeroWithoutARange) {
  TCase c;
  // Linear curves with equal viscosities: fw = Sw, so every chord from (0, 0) has slope 1.
  c.RelPermModel = "POWERLAW";
  c.KrwMax = c.KroMax = c.Nw = c.No = 1.0;
  c.OilVisc = c.WaterVisc = 1.0;
  EXPECT_NEAR(ComputeFwSlopeMax(c), 1.0, 1e-12);

  // A viscous oil steepens the curve: the slope exceeds the one of the linear case.
  SetPowerLaw(c);
  c.OilVisc = 2.0;
  c.WaterVisc = 0.5;
  EXPECT_GT(ComputeFwSlopeMax(c), 1.0 / 0.6);

  c.Swc = 0.5;
  c.Sor = 0.45;  // Swc + 0.1 is not below 1 - Sor: no sample
  EXPECT_EQ(ComputeFwSlopeMax(c), 0.0);

  c.Swc = -1e17;  // the step no longer changes Sw; the sweep must still end
  c.Sor = 0.2;
  EXPECT_TRUE(std::isfinite(ComputeFwSlopeMax(c)));
}

}  // namespace
}  // namespace palvane
