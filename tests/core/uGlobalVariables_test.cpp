/*
 * Checks the model state kept in namespace-level variables, the constants chosen by the unit
 * system and the width of the boxed banner lines. The two model state tests share those variables,
 * so each begins with ResetModelState and then sets its own sizes before it asks for arrays or
 * histories. The unit and banner tests use local cases and constants and need no reset.
 */
#include "ModelForms.h"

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
    // Each dimension is one larger than the grid's, 3 + 1 rows and 2 + 1 columns, so block numbers
    // from 1 index directly and [3][2] is the last block.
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
  // One more than NWells, because wells are numbered from 1.
  Wells.resize(4);
  SizeStepHistories(1);
  for (int w = 1; w <= 3; ++w) {
    ASSERT_EQ(Wells[w].Status.size(), 2u);
    EXPECT_EQ(Wells[w].Status[0], "");
  }
  Wells[1].OprHist[1] = 500.0;
  Wells[1].Status[1] = "OPEN";
  // Growing from step 1 to step 5 must keep entry 1 and fill the new ones with 0.0 or an empty
  // string.
  SizeStepHistories(5);
  EXPECT_EQ(Wells[1].OprHist.size(), 6u);
  EXPECT_EQ(Wells[1].OprHist[1], 500.0);
  EXPECT_EQ(Wells[1].OprHist[5], 0.0);
  EXPECT_EQ(Wells[1].Status[1], "OPEN");
  EXPECT_EQ(Wells[1].Status[5], "");
  EXPECT_EQ(StepTimes.size(), 6u);
}

TEST(UnitSystems, OnlyExactlyFieldSelectsFieldUnits) {
  const struct {
    const char* word;
    double darcy, volumeFactor, well, pStd;
    const char *pressUnit, *volUnit;
  } cases[] = {
      {"FIELD", 0.001127115, 5.614584, 141.2056, 14.69595, "psi", "STB"},
      {"Field", 0.0083612040134, 1.0, 19.0349311937, 1.033227, "kgf/cm2", "m3-std"},
      {"field", 0.0083612040134, 1.0, 19.0349311937, 1.033227, "kgf/cm2", "m3-std"},
      {"METRIC", 0.0083612040134, 1.0, 19.0349311937, 1.033227, "kgf/cm2", "m3-std"},
  };
  // One case serves all rows, so the values of FIELD must be overwritten by the rows after it.
  TCase c;
  for (const auto& expected : cases) {
    c.UnitSystem = expected.word;
    SetUnitSystem(c);
    EXPECT_EQ(c.DarcyConst, expected.darcy) << expected.word;
    EXPECT_EQ(c.VolumeFactor, expected.volumeFactor) << expected.word;
    EXPECT_EQ(c.WellConst, expected.well) << expected.word;
    EXPECT_EQ(c.PStd, expected.pStd) << expected.word;
    EXPECT_EQ(c.PressUnit, expected.pressUnit) << expected.word;
    EXPECT_EQ(c.VolUnit, expected.volUnit) << expected.word;
  }
}

TEST(Banner, EveryBoxedLineHas49Characters) {
  for (const std::string& line : {kBorderLine, kTitleLine, kAdjointLine, kBlankBoxLine, kVersionLine})
    EXPECT_EQ(line.size(), 49u) << line;
  for (const std::string& line : kAffiliationLines) EXPECT_EQ(line.size(), 49u) << line;
}

}  // namespace
}  // namespace palvane
