// Time-step size control: growth, caps, the IMPES throughput limit, the stretch to the report time
// and the change limits of an IMPES attempt.
#include "stepping/uTimeStepSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/uGlobalVariables.h"

namespace palvane {
namespace {

using enum TFormulation;
using enum TWellKind;

// A one-block model holding one well whose last completed step is step 1.
void SetUpOneWellModel(TWellKind kind, const std::string& status, double rate) {
  ResetModelState();
  Nx = Ny = NBlocks = 1;
  AllocateModelArrays();
  BulkVolume = 1000.0;
  Poro[1][1] = 0.2;
  FwSlopeMax = 2.0;
  NWells = 1;
  Wells.resize(2);
  TWell& well = Wells[1];
  well.Kind = kind;
  well.I = well.J = 1;
  well.Status = {"", status};
  well.Control = {TControlKind::kNone, TControlKind::kWir};
  well.WirHist = {0.0, rate};
  for (TVector* h : {&well.LprHist, &well.OprHist, &well.WprHist, &well.BhpHist}) *h = {0.0, 0.0};
  NSteps = 1;
}

struct TStepCase {
  const char* what;
  double dt, nextTStep, maxTStep, minTStep, reportStepSize;
  TFormulation method;
  TWellKind kind;
  const char* status;
  double injectionRate;  // of the last completed step
  double expectedDt, expectedNextTStep;
};

// The pore volume is 1000 * 0.2 = 200 and FwSlopeMax is 2, so an open injector at 1000 std vol/day
// bounds the step at 200 / (2 * 1000) = 0.1 days.
const TStepCase kStepCases[] = {
    {"first step of a report step follows the ceiling", 30, 0.1, 30, 0.01, 30, kImplicit,
     kInjector, "OPEN", 0, 0.1, 0.11},
    {"next step grows with the ceiling", 0.1, 0.11, 30, 0.01, 30, kImplicit, kInjector, "OPEN", 0,
     0.11, 0.121},
    {"growth is 10 % of the last step", 1.0, 5.0, 30, 0.01, 30, kImplicit, kInjector, "OPEN", 0,
     1.1, 5.5},
    {"ceiling capped at MaxTStep before it grows", 30, 40, 30, 0.01, 60, kImplicit, kInjector,
     "OPEN", 0, 30, 33},
    {"report step size caps the step", 20, 25, 30, 0.01, 10, kImplicit, kInjector, "OPEN", 0, 10,
     27.5},
    {"a tiny step is raised to MinTStep", 0.001, 0.1, 30, 0.01, 30, kImplicit, kInjector, "OPEN", 0,
     0.01, 0.11},
    {"open injector bounds an IMPES step", 30, 5, 30, 0.01, 30, kImpes, kInjector, "OPEN", 1000,
     0.1, 5.5},
    {"IMPES bound below MinTStep is raised", 30, 5, 30, 0.01, 30, kImpes, kInjector, "OPEN", 1.0e6,
     0.01, 5.5},
    {"injector with no rate imposes no bound", 30, 5, 30, 0.01, 30, kImpes, kInjector, "OPEN", 0, 5,
     5.5},
    {"closed injector imposes no bound", 30, 5, 30, 0.01, 30, kImpes, kInjector, "CLOSED", 1000, 5,
     5.5},
    {"a producer imposes no bound", 30, 5, 30, 0.01, 30, kImpes, kProducer, "OPEN", 1000, 5, 5.5},
    {"the fully implicit steps have no IMPES bound", 30, 5, 30, 0.01, 30, kImplicit, kInjector,
     "OPEN", 1000, 5, 5.5},
};

TEST(NextTimeStep, FollowsTheGrowthAndTheCaps) {
  for (const TStepCase& c : kStepCases) {
    SCOPED_TRACE(c.what);
    SetUpOneWellModel(c.kind, c.status, c.injectionRate);
    Method = c.method;
    Dt = c.dt;
    NextTStep = c.nextTStep;
    MaxTStep = c.maxTStep;
    MinTStep = c.minTStep;
    ReportStepSize = c.reportStepSize;
    NextTimeStep();
    EXPECT_NEAR(Dt, c.expectedDt, 1e-12);
    EXPECT_NEAR(NextTStep, c.expectedNextTStep, 1e-12);
  }
  ResetModelState();
}

TEST(NextTimeStep, StepsGrowByTenPercentUntilMaxTStepCapsThem) {
  SetUpOneWellModel(kInjector, "OPEN", 0.0);
  Method = TFormulation::kImplicit;
  MaxTStep = 0.2;
  ReportStepSize = 30.0;
  Dt = ReportStepSize;
  const double expected[] = {0.1, 0.11, 0.121, 0.1331, 0.14641, 0.161051, 0.1771561, 0.19487171,
                             0.2, 0.2};
  for (double dt : expected) {
    NextTimeStep();
    EXPECT_NEAR(Dt, dt, 1e-12);
  }
  ResetModelState();
}

TEST(NextTimeStep, TheFirstStepOfTheRunHasNoInjectionRateToBoundIt) {
  SetUpOneWellModel(kInjector, "OPEN", 1000.0);
  NSteps = 0;  // entry 0 of the status history is empty
  ReportStepSize = 30.0;
  EXPECT_EQ(ImpesStepLimit(), 30.0);
  NSteps = 1;
  EXPECT_NEAR(ImpesStepLimit(), 0.1, 1e-15);
  ResetModelState();
}

TEST(NextTimeStep, AStepThatCannotAdvanceTheTimeStopsTheRun) {
  SetUpOneWellModel(kInjector, "OPEN", 0.0);
  Method = TFormulation::kImpes;
  MinTStep = 0.0;
  NextTStep = 0.0;
  Dt = ReportStepSize = 30.0;
  EXPECT_THROW(NextTimeStep(), TRunError);
  ResetModelState();
}

// Without the check every step would be MinTStep long, and a report step of 30 days with a
// MinTStep of 1e-9 would take 3e10 steps.
TEST(NextTimeStep, ALargestOrFirstStepThatIsNotPositiveStopsTheRun) {
  struct TCase {
    double maxTStep, nextTStep;
  };
  for (const TCase c : {TCase{0.0, 0.1}, TCase{-1.0, 0.1}, TCase{30.0, 0.0}, TCase{30.0, -0.1}}) {
    SCOPED_TRACE(testing::Message() << "MaxTStep " << c.maxTStep << ", NextTStep " << c.nextTStep);
    SetUpOneWellModel(kInjector, "OPEN", 0.0);
    MinTStep = 1.0e-9;
    MaxTStep = c.maxTStep;
    NextTStep = c.nextTStep;
    Dt = ReportStepSize = 30.0;
    EXPECT_THROW(NextTimeStep(), TRunError);
    ResetModelState();
  }
}

TEST(EndStepOnReportTime, StretchesOrCutsTheLastStepOfAReportStep) {
  struct TCase {
    double elapsed, proposed, expected;
  };
  const TCase cases[] = {
      {9.0, 3.3, 1.0},    // cut to the report time
      {8.0, 1.995, 2.0},  // would leave 0.005 < MinTStep: stretched
      {8.0, 1.5, 1.5},    // leaves 0.5: used unchanged, a further step follows
      {0.0, 0.01, 0.005}, // a report step shorter than MinTStep is one step of its length
  };
  ResetModelState();
  MinTStep = 0.01;
  for (const TCase& c : cases) {
    ReportStepSize = c.elapsed == 0.0 ? 0.005 : 10.0;
    Dt = c.proposed;
    EndStepOnReportTime(c.elapsed);
    EXPECT_DOUBLE_EQ(Dt, c.expected) << "at " << c.elapsed << " proposing " << c.proposed;
  }
  ResetModelState();
}

// Observation times at 25.5 and 27.003 days of the run; the report step runs from 20 to 30 days and
// the coming step starts at 24 days (4 days into it).
TEST(EndStepOnObservationTime, EndsAStepOnTheNextObservationTime) {
  struct TCase {
    double proposed, expected;
    const char* what;
  };
  const TCase cases[] = {
      {3.0, 1.5, "cut to the first observation time"},
      {1.495, 1.5, "would end 0.005 before it: stretched"},
      {1.0, 1.0, "ends well before it: unchanged"},
  };
  ResetModelState();
  MinTStep = 0.01;
  NObsTimes = 2;
  ObsData.resize(3);
  ObsData[1].Time = 27.003;
  ObsData[2].Time = 25.5;
  StepTimes = {0.0, 24.0};
  NSteps = 1;
  ReportStepSize = 10.0;
  for (const TCase& c : cases) {
    Dt = c.proposed;
    EndStepOnObservationTime(4.0);
    EXPECT_DOUBLE_EQ(Dt, c.expected) << c.what;
  }
  // At 25.5 days the next time is 27.003, but one within the tolerance of a step's end is passed.
  StepTimes = {0.0, 25.5};
  Dt = 3.0;
  EndStepOnObservationTime(5.5);
  EXPECT_DOUBLE_EQ(Dt, 27.003 - 25.5);
  StepTimes = {0.0, 26.998};
  Dt = 1.0;
  EndStepOnObservationTime(6.998);
  EXPECT_DOUBLE_EQ(Dt, 1.0);
  // An observation within MinTStep of the report time is left to the report time.
  ObsData[1].Time = 29.995;
  StepTimes = {0.0, 28.0};
  Dt = 2.0;
  EndStepOnObservationTime(8.0);
  EXPECT_DOUBLE_EQ(Dt, 2.0);
  ResetModelState();
}

TEST(PhysicalState, APressureAtOrBelowZeroOrASaturationOutsideZeroToOneIsImpossible) {
  const struct {
    double p, sw;
    bool possible;
  } cases[] = {{3000.0, 0.5, true},   {3000.0, 0.0, true},    {3000.0, 1.0, true},
               {3000.0, -1e-9, true}, {3000.0, 1 + 1e-9, true}, {3000.0, -1e-3, false},
               {3000.0, 1.001, false}, {0.0, 0.5, false},     {-5.0, 0.5, false},
               {NAN, 0.5, false},     {INFINITY, 0.5, false}, {3000.0, NAN, false}};
  for (const auto& c : cases) EXPECT_EQ(IsPossibleState(c.p, c.sw), c.possible) << c.p << " " << c.sw;
}

TEST(ImpesChangeTooLarge, ComparesTheLargestChangesStrictlyWithTheLimits) {
  struct TCase {
    const char* what;
    double pressureChange, saturationChange;
    bool tooLarge;
  };
  const TCase cases[] = {
      {"small changes", 50.0, 0.05, false},
      {"saturation falls by 0.3", 0.0, -0.3, true},
      {"saturation rises by 0.3", 0.0, 0.3, true},
      {"pressure falls by 150", -150.0, 0.0, true},
      {"changes equal to the limits", 100.0, 0.1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetModelState();
    Nx = 2;
    Ny = 1;
    NBlocks = 2;
    AllocateModelArrays();
    Pressure[1][1] = 3000.0;
    Pressure[2][1] = 2000.0;
    const TVector newPressure = {0.0, 3000.0 + 0.5 * c.pressureChange, 2000.0 + c.pressureChange};
    const TVector dS = {0.0, 0.0, c.saturationChange};
    EXPECT_EQ(ImpesChangeTooLarge(newPressure, dS), c.tooLarge);
    EXPECT_DOUBLE_EQ(MaxDP, std::abs(c.pressureChange));
    EXPECT_DOUBLE_EQ(MaxDSw, std::abs(c.saturationChange));
  }
  ResetModelState();
}

}  // namespace
}  // namespace palvane
