// Well results after a time step, their warnings and the control switches.
#include "wells/uUpdateVariables.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "WellTestModel.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

using test::AddWell;
using enum TWellKind;
using enum TControlKind;
using test::SetWellTestModel;

// Sends the report file and the console into one buffer while it lives, so that a test sees what
// was written and in which order.
class TCapturedOutput {
 public:
  explicit TCapturedOutput(std::ostream& report)
      : report_(report),
        oldConsole_(std::cout.rdbuf(&buffer_)),
        oldReport_(report.rdbuf(&buffer_)) {}
  ~TCapturedOutput() {
    std::cout.rdbuf(oldConsole_);
    report_.rdbuf(oldReport_);
  }
  std::string Text() const { return buffer_.str(); }

 private:
  std::stringbuf buffer_;
  std::ostream& report_;
  std::streambuf* oldConsole_;
  std::streambuf* oldReport_;
};

// Every block at pressure p and saturation sw; a time step of 10 days.
void SetBlocks(test::TWellTestModel& m, double p, double sw) {
  for (int j = 1; j <= m.c.Ny; ++j)
    for (int i = 1; i <= m.c.Nx; ++i) {
      m.st.Pressure[i][j] = p;
      m.st.WaterSat[i][j] = sw;
    }
  m.st.Dt = 10.0;
}

TEST(WellResults, AgreeWithTheSourceTermsOfTheSameState) {
  test::TWellTestModel m;
  const struct {
    TWellKind kind;
    TControlKind control;
    double target;
  } cases[] = {{kProducer, kOpr, 500.0},
               {kProducer, kLpr, 700.0},
               {kProducer, kBhp, 1000.0},
               {kInjector, kWir, 600.0},
               {kInjector, kBhp, 5000.0}};
  for (const auto& c : cases) {
    SetWellTestModel(m);
    SetBlocks(m, 2500.0, 0.45);
    TWell& well = AddWell(m, "W", c.kind, 2, 2, c.control, c.target);
    well.CumOil = 100.0;
    const double oil = OilRate(m.c, m.st, 2, 2, 0.45, 2500.0),
                 water = WaterRate(m.c, m.st, 2, 2, 0.45, 2500.0);
    TCapturedOutput output(m.files.OutFile);
    ComputeWellResults(m.c, m.st, m.files);
    EXPECT_EQ(output.Text(), "") << c.kind << " " << c.control;
    const TWell& w = m.st.Wells[1];
    if (c.kind == kProducer) {
      EXPECT_NEAR(w.OprHist[1], oil, 1e-9) << c.control;
      EXPECT_NEAR(w.WprHist[1], water, 1e-9) << c.control;
      EXPECT_NEAR(w.LprHist[1], oil + water, 1e-9) << c.control;
      EXPECT_NEAR(w.CumOil, 100.0 + 10.0 * oil, 1e-8) << c.control;
      EXPECT_NEAR(w.CumWater, 10.0 * water, 1e-8) << c.control;
      // The bottom-hole pressure that gives these rates under the BHP law.
      const double lo = OilRelPerm(m.c, 0.45) * OilB(m.c, 2500.0) / m.c.OilVisc;
      EXPECT_NEAR(w.WI * lo * (2500.0 - w.BhpHist[1]), w.OprHist[1], 1e-8) << c.control;
    } else {
      EXPECT_NEAR(w.WirHist[1], -water, 1e-9) << c.control;
      EXPECT_NEAR(w.CumInj, -10.0 * water, 1e-8) << c.control;
      const double lt =
          OilRelPerm(m.c, 0.45) / m.c.OilVisc + WaterRelPerm(m.c, 0.45) / m.c.WaterVisc;
      EXPECT_NEAR(WaterB(m.c, 2500.0) * w.WI * lt * (w.BhpHist[1] - 2500.0), w.WirHist[1], 1e-8)
          << c.control;
    }
  }
}

TEST(WellResults, AnOilRateWithoutMobileOilSwitchesToLiquidRate) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  SetBlocks(m, 2500.0, 0.8);  // Sw = 1 - Sor
  AddWell(m, "P1", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 500.0);
  TCapturedOutput output(m.files.OutFile);
  ComputeWellResults(m.c, m.st, m.files);
  const std::string warning =
      "WARNING: Oil rate specified for well P1 but,\n"
      "         oil mobility is zero.\n"
      "         Well control was changed to Liquid rate.\n\n";
  EXPECT_EQ(output.Text(), warning + warning);
  const TWell& w = m.st.Wells[1];
  EXPECT_EQ(w.OprHist[1], 0.0);
  EXPECT_EQ(w.WprHist[1], 500.0);
  EXPECT_EQ(w.LprHist[1], 500.0);
  EXPECT_EQ(w.Control[1], TControlKind::kLpr);
  EXPECT_EQ(w.Target, 500.0);
  const double lw = WaterRelPerm(m.c, 0.8) * WaterB(m.c, 2500.0) / m.c.WaterVisc;
  EXPECT_DOUBLE_EQ(w.BhpHist[1], 2500.0 - 500.0 / (w.WI * lw));
  EXPECT_EQ(w.CumWater, 5000.0);
}

TEST(WellResults, BackflowGivesZeroRatesAndAWarning) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  SetBlocks(m, 950.0, 0.45);
  AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kBhp, 1000.0);
  AddWell(m, "I1", TWellKind::kInjector, 3, 3, TControlKind::kBhp, 5000.0);
  m.st.Pressure[3][3] = 5200.0;
  TCapturedOutput output(m.files.OutFile);
  ComputeWellResults(m.c, m.st, m.files);
  // Report file first, then the console, whose injector line has a doubled T.
  EXPECT_EQ(output.Text(),
            "WARNING: Backflow detected for P1\n         The well rate was set to zero\n\n"
            "WARNING: Backflow detected for P1\n         The well rate was set to zero\n\n"
            "WARNING: Backflow detected for I1\n         The well rate was set to zero\n\n"
            "WARNING: Backflow detected for I1\n         TThe well rate was set to zero\n\n");
  EXPECT_EQ(m.st.Wells[1].BhpHist[1], 1000.0);
  EXPECT_EQ(m.st.Wells[1].OprHist[1] + m.st.Wells[1].WprHist[1] + m.st.Wells[1].LprHist[1], 0.0);
  EXPECT_EQ(m.st.Wells[2].WirHist[1], 0.0);
  EXPECT_EQ(m.st.Wells[2].BhpHist[1], 5000.0);
  EXPECT_EQ(m.st.Wells[1].CumOil + m.st.Wells[2].CumInj, 0.0);
}

TEST(WellResults, AClosedWellKeepsItsHistoriesAndCumulatives) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  SetBlocks(m, 2500.0, 0.45);
  TWell& well = AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  well.Status[1] = "CLOSED";
  well.Control2 = TControlKind::kBhp;
  well.Target2 = 1e9;  // would be violated if it were tested
  well.CumOil = 42.0;
  ComputeWellResults(m.c, m.st, m.files);
  CheckWellConstraints(m.c, m.st, m.files);
  EXPECT_EQ(m.st.Wells[1].OprHist[1], 0.0);
  EXPECT_EQ(m.st.Wells[1].BhpHist[1], 0.0);
  EXPECT_EQ(m.st.Wells[1].CumOil, 42.0);
  EXPECT_EQ(m.st.Wells[1].Control[1], TControlKind::kOpr);
}

TEST(ControlChecks, AViolatedLimitBecomesThePrimaryControl) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  m.c.InitTStep = 0.5;
  m.st.NextTStep = 12.0;
  TWell& producer = AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 1000.0);
  producer.Control2 = TControlKind::kBhp;
  producer.Target2 = 500.0;
  producer.BhpHist[1] = 480.0;
  TWell& injector = AddWell(m, "I1", TWellKind::kInjector, 3, 3, TControlKind::kWir, 800.0);
  injector.Control2 = TControlKind::kBhp;
  injector.Target2 = 4000.0;
  injector.BhpHist[1] = 4100.0;
  TWell& quiet = AddWell(m, "P2", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  quiet.Control2 = TControlKind::kLpr;
  quiet.Target2 = 900.0;
  quiet.LprHist[1] = 900.0;  // at the limit, not above it
  TCapturedOutput output(m.files.OutFile);
  CheckWellConstraints(m.c, m.st, m.files);
  const std::string producerWarning =
      "WARNING: Primary control of well P1\n         has changed for BHP = 500.00\n\n";
  const std::string injectorWarning =
      "WARNING: Primary control of well I1\n         has changed for BHP = 4000.00\n\n";
  EXPECT_EQ(output.Text(), producerWarning + producerWarning + injectorWarning + injectorWarning);
  EXPECT_EQ(m.st.Wells[1].Control[1], TControlKind::kBhp);
  EXPECT_EQ(m.st.Wells[1].Target, 500.0);
  EXPECT_EQ(m.st.Wells[1].Control2, TControlKind::kOpr);
  EXPECT_EQ(m.st.Wells[1].Target2, 1000.0);
  EXPECT_EQ(m.st.Wells[2].Control[1], TControlKind::kBhp);
  EXPECT_EQ(m.st.Wells[2].Target, 4000.0);
  EXPECT_EQ(m.st.Wells[2].Control2, TControlKind::kWir);
  EXPECT_EQ(m.st.Wells[3].Control[1], TControlKind::kBhp);
  EXPECT_EQ(m.st.NextTStep, 0.5);
}

TEST(ControlChecks, EachLimitIsTestedOnlyAgainstItsOwnQuantity) {
  test::TWellTestModel m;
  const struct {
    TWellKind kind;
    TControlKind limit;
    double value;   // the step's value of the limited quantity
    bool violated;  // with a limit of 100
  } cases[] = {{kProducer, kOpr, 101.0, true},  {kProducer, kOpr, 99.0, false},
               {kProducer, kLpr, 101.0, true},  {kProducer, kBhp, 99.0, true},
               {kProducer, kBhp, 101.0, false}, {kProducer, kWir, 1e9, false},
               {kInjector, kWir, 101.0, true},  {kInjector, kBhp, 101.0, true},
               {kInjector, kBhp, 99.0, false},  {kInjector, kOpr, 1e9, false},
               // within the tolerance of a thousandth of the limit: not violated
               {kProducer, kLpr, 100.05, false}, {kProducer, kBhp, 99.95, false},
               {kInjector, kBhp, 100.05, false}};
  for (const auto& c : cases) {
    SetWellTestModel(m);
    TWell& well = AddWell(m, "W", c.kind, 1, 1, kNone, 7.0);
    well.Control2 = c.limit;
    well.Target2 = 100.0;
    for (TVector* h : {&well.OprHist, &well.LprHist, &well.WirHist, &well.BhpHist}) (*h)[1] = 100.0;
    const TControlKind limit = c.limit;
    TVector& quantity = limit == kOpr   ? well.OprHist
                        : limit == kLpr ? well.LprHist
                        : limit == kWir ? well.WirHist
                                         : well.BhpHist;
    quantity[1] = c.value;
    TCapturedOutput output(m.files.OutFile);
    CheckWellConstraints(m.c, m.st, m.files);
    EXPECT_EQ(m.st.Wells[1].Control[1] == c.limit, c.violated)
        << c.kind << " " << c.limit << " " << c.value;
  }
}

// Within a step: a producer on BHP whose rate at the step's state would exceed its liquid-rate
// limit runs on that limit for the step (the constraint that binds gives the smaller rate), and
// one whose rate stays within the limit keeps its control. The results of the step are then those
// of the binding control, and a check after the step finds nothing more to switch.
TEST(ControlChecks, AWellSwitchesWithinTheStepToTheConstraintThatBinds) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  SetBlocks(m, 2500.0, 0.45);
  TWell& bound = AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kBhp, 1000.0);
  bound.Control2 = TControlKind::kLpr;
  bound.Target2 = 100.0;
  TWell& free = AddWell(m, "P2", TWellKind::kProducer, 3, 3, TControlKind::kBhp, 1000.0);
  free.Control2 = TControlKind::kLpr;
  free.Target2 = 1e6;
  TCapturedOutput output(m.files.OutFile);
  const TWellBlockStates states = CurrentWellBlockStates(m.c, m.st);
  EXPECT_TRUE(SwitchBindingControls(m.c, m.st, m.files, states));
  EXPECT_EQ(m.st.Wells[1].Control[1], TControlKind::kLpr);
  EXPECT_EQ(m.st.Wells[1].Target, 100.0);
  EXPECT_EQ(m.st.Wells[1].Control2, TControlKind::kBhp);
  EXPECT_EQ(m.st.Wells[2].Control[1], TControlKind::kBhp);
  // On the liquid rate the bottom-hole pressure stays above 1000: the step has settled.
  EXPECT_FALSE(SwitchBindingControls(m.c, m.st, m.files, states));
  ComputeWellResults(m.c, m.st, m.files, states);
  EXPECT_DOUBLE_EQ(m.st.Wells[1].LprHist[1], 100.0);
  EXPECT_GT(m.st.Wells[1].BhpHist[1], 1000.0);
  CheckWellConstraints(m.c, m.st, m.files);
  EXPECT_EQ(m.st.Wells[1].Control[1], TControlKind::kLpr);
  const std::string warning = "WARNING: Primary control of well P1\n         has changed for LPR = 100.00\n\n";
  EXPECT_EQ(output.Text(), warning + warning);  // report file, then console
}

// IMPES results: the mobilities of the start of the step and the new block pressure, so that the
// reported rates are the ones the step applied (ImpesWellRates).
TEST(WellResults, AtExplicitMobilitiesAreTheRatesAnImpesStepApplied) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  SetBlocks(m, 2500.0, 0.45);
  AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kBhp, 1000.0);
  AddWell(m, "I1", TWellKind::kInjector, 3, 3, TControlKind::kBhp, 4000.0);
  const double pNew = 2400.0;
  const TLinearRates producer = ImpesWellRates(m.c, m.st, 1, 1, 0.45, 2500.0, pNew);
  const TLinearRates injector = ImpesWellRates(m.c, m.st, 3, 3, 0.45, 2500.0, pNew);
  TWellBlockStates states = CurrentWellBlockStates(m.c, m.st);
  for (TWellBlock& s : states) s.Pressure = pNew;
  TCapturedOutput output(m.files.OutFile);
  ComputeWellResults(m.c, m.st, m.files, states);
  EXPECT_NEAR(m.st.Wells[1].OprHist[1], producer.OilAt(pNew), 1e-9);
  EXPECT_NEAR(m.st.Wells[1].WprHist[1], producer.WaterAt(pNew), 1e-9);
  EXPECT_NEAR(m.st.Wells[2].WirHist[1], -injector.WaterAt(pNew), 1e-9);
  EXPECT_EQ(output.Text(), "");
}

}  // namespace
}  // namespace palvane
