#include "core/uGlobalVariables.h"

#include <gtest/gtest.h>

#include "core/Banner.h"
#include "core/uUnitSystem.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

TEST(ModelState, ArraysAreSizedFromTheGridAndResetClearsEverything) {
  ResetModelState();
  Nx = 3;
  Ny = 2;
  AllocateModelArrays();
  for (const TMatrix* map : {&PInit, &SwInit, &PoroRef, &Poro, &PermX, &PermY, &MultX, &MultY, &BOil,
                             &BWater, &Pressure, &WaterSat, &TransX, &TransY, &TransOilX,
                             &TransWaterX, &TransOilY, &TransWaterY}) {
    EXPECT_EQ(map->Rows(), 4);
    EXPECT_EQ(map->Cols(), 3);
  }
  EXPECT_EQ(BlockActive.Rows(), 4);
  Pressure[3][2] = 3000.0;
  MaxCuts = 9;
  Method = TFormulation::kImpes;
  ReleaseModelArrays();
  EXPECT_TRUE(Pressure.IsEmpty());
  ResetModelState();
  EXPECT_EQ(Nx, 0);
  EXPECT_EQ(MaxCuts, 4);
  EXPECT_EQ(NRMaxIter, 10);
  EXPECT_EQ(Seed1, 1234);
  EXPECT_EQ(Seed2, 5678);
  EXPECT_EQ(Method, TFormulation::kImplicit);
  EXPECT_TRUE(Pressure.IsEmpty());
}

TEST(ModelState, StepHistoriesGrowAndKeepTheirEntries) {
  ResetModelState();
  NWells = 3;
  Wells.resize(4);
  SizeStepHistories(1);
  for (int w = 1; w <= 3; ++w) {
    ASSERT_EQ(Wells[w].Status.size(), 2u);
    EXPECT_EQ(Wells[w].Status[0], "");
  }
  Wells[1].OprHist[1] = 500.0;
  Wells[1].Status[1] = "OPEN";
  SizeStepHistories(5);
  EXPECT_EQ(Wells[1].OprHist.size(), 6u);
  EXPECT_EQ(Wells[1].OprHist[1], 500.0);
  EXPECT_EQ(Wells[1].OprHist[5], 0.0);
  EXPECT_EQ(Wells[1].Status[1], "OPEN");
  EXPECT_EQ(Wells[1].Status[5], "");
  EXPECT_EQ(StepTimes.size(), 6u);
}

TEST(UnitSystems, OnlyExactlyFieldSelectsFieldUnits) {
  TCase c;
  c.UnitSystem = "FIELD";
  SetUnitSystem(c);
  EXPECT_EQ(c.DarcyConst, 0.001127115);
  EXPECT_EQ(c.VolumeFactor, 5.614584);
  EXPECT_EQ(c.WellConst, 141.2056);
  EXPECT_EQ(c.PStd, 14.69595);
  EXPECT_EQ(c.PressUnit, "psi");
  EXPECT_EQ(c.VolUnit, "STB");
  for (const char* other : {"Field", "field", "METRIC"}) {
    c.UnitSystem = other;
    SetUnitSystem(c);
    EXPECT_EQ(c.DarcyConst, 0.0083612040134);
    EXPECT_EQ(c.VolumeFactor, 1.0);
    EXPECT_EQ(c.WellConst, 19.0349311937);
    EXPECT_EQ(c.PStd, 1.033227);
    EXPECT_EQ(c.PressUnit, "kgf/cm2");
    EXPECT_EQ(c.VolUnit, "m3-std");
  }
}

TEST(Banner, EveryBoxedLineHas49Characters) {
  for (const std::string& line : {kBorderLine, kTitleLine, kAdjointLine, kBlankBoxLine, kVersionLine})
    EXPECT_EQ(line.size(), 49u) << line;
  for (const std::string& line : kAffiliationLines) EXPECT_EQ(line.size(), 49u) << line;
}

}  // namespace
}  // namespace palvane
