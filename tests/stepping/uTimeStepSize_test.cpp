// Time-step size control: growth, caps, the IMPES throughput limit, the stretch to the report time
// and the change limits of an IMPES attempt.
#include "stepping/uTimeStepSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/Case.h"
#include "core/State.h"

namespace palvane {
namespace {

using enum TFormulation;
using enum TWellKind;

// A case and its state.
struct TModel {
  TCase c;
  TState st;
};

// A one-block model holding one well whose last completed step is step 1.
TModel OneWellModel(TWellKind kind, const std::string& status, double rate) {
  TModel m;
  m.c.Nx = m.c.Ny = m.c.NBlocks = 1;
  AllocateCaseMaps(m.c);
  AllocateStateMaps(m.c, m.st);
  m.c.BulkVolume = 1000.0;
  m.st.Poro[1][1] = 0.2;
  m.c.FwSlopeMax = 2.0;
  m.c.NWells = 1;
  m.st.Wells.resize(2);
  TWell& well = m.st.Wells[1];
  well.Kind = kind;
  well.I = well.J = 1;
  well.Status = {"", status};
  well.Control = {TControlKind::kNone, TControlKind::kWir};
  well.WirHist = {0.0, rate};
  for (TVector* h : {&well.LprHist, &well.OprHist, &well.WprHist, &well.BhpHist}) *h = {0.0, 0.0};
  m.st.NSteps = 1;
  return m;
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
    TModel m = OneWellModel(c.kind, c.status, c.injectionRate);
    m.c.Method = c.method;
    m.st.Dt = c.dt;
    m.st.NextTStep = c.nextTStep;
    m.st.MaxTStep = c.maxTStep;
    m.c.MinTStep = c.minTStep;
    m.st.ReportStepSize = c.reportStepSize;
    NextTimeStep(m.c, m.st);
    EXPECT_NEAR(m.st.Dt, c.expectedDt, 1e-12);
    EXPECT_NEAR(m.st.NextTStep, c.expectedNextTStep, 1e-12);
  }
}

TEST(NextTimeStep, StepsGrowByTenPercentUntilMaxTStepCapsThem) {
  TModel m = OneWellModel(kInjector, "OPEN", 0.0);
  m.c.Method = TFormulation::kImplicit;
  m.st.MaxTStep = 0.2;
  m.st.ReportStepSize = 30.0;
  m.st.Dt = m.st.ReportStepSize;
  const double expected[] = {0.1, 0.11, 0.121, 0.1331, 0.14641, 0.161051, 0.1771561, 0.19487171,
                             0.2, 0.2};
  for (double dt : expected) {
    NextTimeStep(m.c, m.st);
    EXPECT_NEAR(m.st.Dt, dt, 1e-12);
  }
}

TEST(NextTimeStep, TheFirstStepOfTheRunHasNoInjectionRateToBoundIt) {
  TModel m = OneWellModel(kInjector, "OPEN", 1000.0);
  m.st.NSteps = 0;  // entry 0 of the status history is empty
  m.st.ReportStepSize = 30.0;
  EXPECT_EQ(ImpesStepLimit(m.c, m.st), 30.0);
  m.st.NSteps = 1;
  EXPECT_NEAR(ImpesStepLimit(m.c, m.st), 0.1, 1e-15);
}

TEST(NextTimeStep, AStepThatCannotAdvanceTheTimeStopsTheRun) {
  TModel m = OneWellModel(kInjector, "OPEN", 0.0);
  m.c.Method = TFormulation::kImpes;
  m.c.MinTStep = 0.0;
  m.st.NextTStep = 0.0;
  m.st.Dt = m.st.ReportStepSize = 30.0;
  EXPECT_THROW(NextTimeStep(m.c, m.st), TRunError);
}

// Without the check every step would be MinTStep long, and a report step of 30 days with a
// MinTStep of 1e-9 would take 3e10 steps.
TEST(NextTimeStep, ALargestOrFirstStepThatIsNotPositiveStopsTheRun) {
  struct TExample {
    double maxTStep, nextTStep;
  };
  for (const TExample c : {TExample{0.0, 0.1}, TExample{-1.0, 0.1}, TExample{30.0, 0.0}, TExample{30.0, -0.1}}) {
    SCOPED_TRACE(testing::Message() << "MaxTStep " << c.maxTStep << ", NextTStep " << c.nextTStep);
    TModel m = OneWellModel(kInjector, "OPEN", 0.0);
    m.c.MinTStep = 1.0e-9;
    m.st.MaxTStep = c.maxTStep;
    m.st.NextTStep = c.nextTStep;
    m.st.Dt = m.st.ReportStepSize = 30.0;
    EXPECT_THROW(NextTimeStep(m.c, m.st), TRunError);
  }
}

TEST(EndStepOnReportTime, StretchesOrCutsTheLastStepOfAReportStep) {
  struct TExample {
    double elapsed, proposed, expected;
  };
  const TExample cases[] = {
      {9.0, 3.3, 1.0},    // cut to the report time
      {8.0, 1.995, 2.0},  // would leave 0.005 < MinTStep: stretched
      {8.0, 1.5, 1.5},    // leaves 0.5: used unchanged, a further step follows
      {0.0, 0.01, 0.005}, // a report step shorter than MinTStep is one step of its length
  };
  TModel m;
  m.c.MinTStep = 0.01;
  for (const TExample& c : cases) {
    m.st.ReportStepSize = c.elapsed == 0.0 ? 0.005 : 10.0;
    m.st.Dt = c.proposed;
    EndStepOnReportTime(m.c, m.st, c.elapsed);
    EXPECT_DOUBLE_EQ(m.st.Dt, c.expected) << "at " << c.elapsed << " proposing " << c.proposed;
  }
}

// Observation times at 25.5 and 27.003 days of the run; the report step runs from 20 to 30 days and
// the coming step starts at 24 days (4 days into it).
TEST(EndStepOnObservationTime, EndsAStepOnTheNextObservationTime) {
  struct TExample {
    double proposed, expected;
    const char* what;
  };
  const TExample cases[] = {
      {3.0, 1.5, "cut to the first observation time"},
      {1.495, 1.5, "would end 0.005 before it: stretched"},
      {1.0, 1.0, "ends well before it: unchanged"},
  };
  TModel m;
  m.c.MinTStep = 0.01;
  m.c.NObsTimes = 2;
  m.c.ObsData.resize(3);
  m.c.ObsData[1].Time = 27.003;
  m.c.ObsData[2].Time = 25.5;
  m.st.StepTimes = {0.0, 24.0};
  m.st.NSteps = 1;
  m.st.ReportStepSize = 10.0;
  for (const TExample& c : cases) {
    m.st.Dt = c.proposed;
    EndStepOnObservationTime(m.c, m.st, 4.0);
    EXPECT_DOUBLE_EQ(m.st.Dt, c.expected) << c.what;
  }
  // At 25.5 days the next time is 27.003, but one within the tolerance of a step's end is passed.
  m.st.StepTimes = {0.0, 25.5};
  m.st.Dt = 3.0;
  EndStepOnObservationTime(m.c, m.st, 5.5);
  EXPECT_DOUBLE_EQ(m.st.Dt, 27.003 - 25.5);
  m.st.StepTimes = {0.0, 26.998};
  m.st.Dt = 1.0;
  EndStepOnObservationTime(m.c, m.st, 6.998);
  EXPECT_DOUBLE_EQ(m.st.Dt, 1.0);
  // An observation within MinTStep of the report time is left to the report time.
  m.c.ObsData[1].Time = 29.995;
  m.st.StepTimes = {0.0, 28.0};
  m.st.Dt = 2.0;
  EndStepOnObservationTime(m.c, m.st, 8.0);
  EXPECT_DOUBLE_EQ(m.st.Dt, 2.0);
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
  struct TExample {
    const char* what;
    double pressureChange, saturationChange;
    bool tooLarge;
  };
  const TExample cases[] = {
      {"small changes", 50.0, 0.05, false},
      {"saturation falls by 0.3", 0.0, -0.3, true},
      {"saturation rises by 0.3", 0.0, 0.3, true},
      {"pressure falls by 150", -150.0, 0.0, true},
      {"changes equal to the limits", 100.0, 0.1, false},
  };
  for (const TExample& c : cases) {
    SCOPED_TRACE(c.what);
    TModel m;
    m.c.Nx = 2;
    m.c.Ny = 1;
    m.c.NBlocks = 2;
    AllocateCaseMaps(m.c);
    AllocateStateMaps(m.c, m.st);
    m.st.Pressure[1][1] = 3000.0;
    m.st.Pressure[2][1] = 2000.0;
    const TVector newPressure = {0.0, 3000.0 + 0.5 * c.pressureChange, 2000.0 + c.pressureChange};
    const TVector dS = {0.0, 0.0, c.saturationChange};
    EXPECT_EQ(ImpesChangeTooLarge(m.c, m.st, newPressure, dS), c.tooLarge);
    EXPECT_DOUBLE_EQ(m.st.MaxDP, std::abs(c.pressureChange));
    EXPECT_DOUBLE_EQ(m.st.MaxDSw, std::abs(c.saturationChange));
  }
}

}  // namespace
}  // namespace palvane
