/*
 * Checks how a case and its state are set up: arrays sized from the grid, a state seeded from its
 * case, histories that grow with the report steps, unit constants picked by a word, and the width
 * of the banner's lines. Nx and Ny are set before the allocation calls, since the sizes come from
 * them. Arrays run from index 0 to N, so each holds one entry more than its count. Assigning a
 * newly made case or state brings back the defaults.
 */
#include <gtest/gtest.h>

#include "core/Banner.h"
#include "core/Case.h"
#include "core/State.h"
#include "core/uUnitSystem.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

TEST(CaseAndState, ArraysAreSizedFromTheGridAndAFreshCaseHoldsTheDefaults) {
  TCase c;
  TState st;
  c.Nx = 3;
  c.Ny = 2;
  AllocateCaseMaps(c);
  AllocateStateMaps(c, st);
  // The first index runs 0..Nx and the second 0..Ny, so 3 by 2 blocks give 4 rows of 3. Unequal Nx
  // and Ny let swapped dimensions show.
  for (const TMatrix* map : {&c.PInit, &c.SwInit, &c.PoroRef, &st.Poro, &c.PermX, &c.PermY, &c.MultX,
                             &c.MultY, &st.BOil, &st.BWater, &st.Pressure, &st.WaterSat, &c.TransX,
                             &c.TransY, &st.TransOilX, &st.TransWaterX, &st.TransOilY,
                             &st.TransWaterY}) {
    EXPECT_EQ(map->Rows(), 4);
    EXPECT_EQ(map->Cols(), 3);
  }
  EXPECT_EQ(c.BlockActive.Rows(), 4);
  st.Pressure[3][2] = 3000.0;
  c.MaxCuts = 9;
  c.Method = TFormulation::kImpes;
  // Resetting the state drops its arrays, not just their values; the case still holds its own
  // until it is reset below.
  st = TState{};
  EXPECT_TRUE(st.Pressure.IsEmpty());
  c = TCase{};
  EXPECT_EQ(c.Nx, 0);
  EXPECT_EQ(c.MaxCuts, 4);
  EXPECT_EQ(c.NRMaxIter, 10);
  EXPECT_EQ(c.Seed1, 1234);
  EXPECT_EQ(c.Seed2, 5678);
  EXPECT_EQ(c.Method, TFormulation::kImplicit);
  EXPECT_TRUE(c.PermX.IsEmpty());
}

TEST(CaseAndState, BeginStateCopiesTheWellsAndStepsOfTheCase) {
  TCase c;
  c.Nx = 3;
  c.Ny = 2;
  c.NWells = 1;
  // Wells are counted from 1, so one well needs two entries and the name search returns 1, not 0.
  c.Wells.resize(2);
  c.Wells[1].Name = "P1";
  c.MaxTStep = 12.0;
  c.InitTStep = 0.5;
  TState st;
  BeginState(c, st);
  EXPECT_EQ(st.Pressure.Rows(), 4);
  EXPECT_EQ(st.Pressure.Cols(), 3);
  ASSERT_EQ(st.Wells.size(), 2u);
  EXPECT_EQ(st.Wells[1].Name, "P1");
  EXPECT_EQ(WellNamed(st.Wells, "P1"), 1);
  EXPECT_EQ(st.MaxTStep, 12.0);
  EXPECT_EQ(st.NextTStep, 0.5);
  // Indices 0 and 1: the same size that SizeStepHistories gives for one step.
  EXPECT_EQ(st.StepTimes.size(), 2u);
}

TEST(CaseAndState, StepHistoriesGrowAndKeepTheirEntries) {
  TState st;
  st.Wells.resize(4);
  SizeStepHistories(st, 1);
  for (int w = 1; w <= 3; ++w) {
    ASSERT_EQ(st.Wells[w].Status.size(), 2u);
    EXPECT_EQ(st.Wells[w].Status[0], "");
  }
  st.Wells[1].OprHist[1] = 500.0;
  st.Wells[1].Status[1] = "OPEN";
  // Going from step 1 to step 5 makes 6 entries: what stood at index 1 stays, and the new ones
  // read 0.0 or an empty status.
  SizeStepHistories(st, 5);
  EXPECT_EQ(st.Wells[1].OprHist.size(), 6u);
  EXPECT_EQ(st.Wells[1].OprHist[1], 500.0);
  EXPECT_EQ(st.Wells[1].OprHist[5], 0.0);
  EXPECT_EQ(st.Wells[1].Status[1], "OPEN");
  EXPECT_EQ(st.Wells[1].Status[5], "");
  EXPECT_EQ(st.StepTimes.size(), 6u);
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
  TCase c;
  // One case goes through all the words, so each call has to overwrite what the previous word
  // left; FIELD comes first, and a value kept from it would fail the next row. The constants are
  // compared exactly, not within a tolerance.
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
