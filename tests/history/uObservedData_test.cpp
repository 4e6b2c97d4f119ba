// Observed data of history matching: the RANMAR generator and its normal deviates, the reader of
// the observed-data file with its perturbation, the lookups by time, the simulated values and the
// objective function.
#include "history/uObservedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "history/RandomNumber.h"
#include "history/Ranmar.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

TEST(Ranmar, MatchesThePublishedTestValues) {
  TRanmar g;
  RanmarInit(g, 1802, 9373);
  for (int k = 0; k < 20000; ++k) RanmarNext(g);
  const std::vector<double> expected = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
  for (const double value : expected) EXPECT_EQ(RanmarNext(g) * 4096.0 * 4096.0, value);
}

TEST(Ranmar, RefusesSeedsOutsideTheRangesAndDrawsBeforeSeeding) {
  TRanmar g;
  EXPECT_THROW(RanmarNext(g), TRunError);
  for (const auto& [ij, kl] : std::vector<std::pair<int, int>>{{-1, 0}, {31329, 0}, {0, -1}, {0, 30082}})
    EXPECT_THROW(RanmarInit(g, ij, kl), TRunError) << ij << " " << kl;
  EXPECT_NO_THROW(RanmarInit(g, 31328, 30081));
  EXPECT_NO_THROW(RanmarInit(g, 0, 0));
}

// Two generators are two sequences: drawing from one leaves the other where it was.
TEST(Ranmar, GeneratorsDrawIndependently) {
  TRanmar a, b;
  RanmarInit(a, 1802, 9373);
  RanmarInit(b, 1802, 9373);
  const double first = RanmarNext(a);
  for (int k = 0; k < 10; ++k) RanmarNext(a);
  EXPECT_EQ(RanmarNext(b), first);
}

// The polar method returns the deviate of the first uniform of the first accepted pair and uses
// up exactly that pair (and any rejected pairs before it).
TEST(GaussianDeviate, IsThePolarDeviateOfTheFirstUniformOfTheAcceptedPair) {
  TRanmar g;
  for (int call = 0; call < 50; ++call) {
    RanmarInit(g, 1234, 5678);
    for (int skip = 0; skip < call; ++skip) RanmarNext(g);
    double x = 0.0, s = 0.0;
    int used = 0;
    do {
      x = 2.0 * RanmarNext(g) - 1.0;
      const double y = 2.0 * RanmarNext(g) - 1.0;
      s = x * x + y * y;
      used += 2;
    } while (!(s > 0.0 && s < 1.0));
    const double expected = 3.0 + 0.5 * x * std::sqrt(-2.0 * std::log(s) / s);
    const double next = RanmarNext(g);

    RanmarInit(g, 1234, 5678);
    for (int skip = 0; skip < call; ++skip) RanmarNext(g);
    EXPECT_DOUBLE_EQ(GaussianDeviate(g, 3.0, 0.5), expected);
    EXPECT_EQ(RanmarNext(g), next) << "the call must consume " << used << " uniforms";
  }
}

TEST(GaussianDeviate, HasTheRequestedMeanAndStandardDeviation) {
  TRanmar generator;
  RanmarInit(generator, 1802, 9373);
  const int count = 20000;
  double sum = 0.0, sumOfSquares = 0.0;
  for (int k = 0; k < count; ++k) {
    const double g = GaussianDeviate(generator, 10.0, 2.0);
    sum += g;
    sumOfSquares += g * g;
  }
  const double mean = sum / count;
  const double sd = std::sqrt(sumOfSquares / count - mean * mean);
  EXPECT_NEAR(mean, 10.0, 0.05);  // 3.5 standard errors
  EXPECT_NEAR(sd, 2.0, 0.05);
}

// A 5 x 4 grid with a producer P1 in block (3, 2), an injector I1 in (1, 1) and two monitors. The
// warnings of the objective go to the fixture's files.
class ObservedData : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = TCase{};
    c_.Nx = 5;
    c_.Ny = 4;
    c_.NBlocks = 20;
    c_.NWells = 2;
    c_.Wells.assign(3, TWell{});
    c_.Wells[1].Name = "P1";
    c_.Wells[1].Kind = TWellKind::kProducer;
    c_.Wells[1].I = 3;
    c_.Wells[1].J = 2;
    c_.Wells[2].Name = "I1";
    c_.Wells[2].Kind = TWellKind::kInjector;
    c_.Wells[2].I = 1;
    c_.Wells[2].J = 1;
    c_.NMonitors = 2;
    c_.Monitors.assign(3, TMonitor{});
    c_.Monitors[1] = {"SW", 4, 2, {}};
    c_.Monitors[2] = {"PRESS", 3, 4, {}};
    st_ = TState{};
    st_.Wells = c_.Wells;
    st_.Monitors = c_.Monitors;
  }

  std::string Write(const std::string& text) {
    const std::string path = dir_.File("observed.dat");
    test::WriteTextFile(path, text);
    return path;
  }
  void Read(const std::string& path) { ReadObservedData(c_, c_.Wells, path); }

  test::TScratchDir dir_{"palvane-observed"};
  TCase c_;
  TState st_;
  TRunFiles files_;
};

TEST_F(ObservedData, ReadsTheSeriesAndRecordsOfAValidFile) {
  Read(
      Write("-- observed data\n"
            "0\n"
            "1.0\n"
            "4\n"
            "P1 OPR\n"
            "MONITOR PRESS 3 4\n"
            "monitor sw 4 2\n"
            "NOWELL BHP\n"
            "2\n"
            "TIME 30.0\n"
            "1 500.0 25.0\n"
            "1 3200.0 10.0 -- remark after the numbers\n"
            "0 0.3 0.0\n"
            "\n"
            "1 1.5e3 2.5E1\n"
            "NOTE not a time line\n"
            "-- a comment\n"
            "OTHER 45.0\n"
            "TIME 60.5\n"
            "1 480.0 25.0   1 3100.0 10.0\n"  // the rest of the line is dropped
            "-1 0.35 0.01\n"
            "1 0.4 0.05\n"
            "1 1600.0 30.0\n"
            "anything after the last record\n"));
  EXPECT_FALSE(c_.PerturbObs);
  EXPECT_EQ(c_.Seed1, 1234);
  EXPECT_EQ(c_.Seed2, 5678);
  EXPECT_EQ(c_.DampFactor, 1.0);
  ASSERT_EQ(c_.NObsWells, 4);
  ASSERT_EQ(c_.ObsWells.size(), 5u);
  const std::vector<std::vector<std::string>> series = {
      {"P1", "OPR"}, {"PRESS[3,4]", "PRESS"}, {"SW[4,2]", "SW"}, {"NOWELL", "BHP"}};
  const std::vector<int> blocks = {8, 18, 9, 0};
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(c_.ObsWells[j].Name, series[j - 1][0]);
    EXPECT_EQ(c_.ObsWells[j].Kind, series[j - 1][1]);
    EXPECT_EQ(c_.ObsWells[j].Block, blocks[j - 1]);
  }

  ASSERT_EQ(c_.NObsTimes, 2);
  ASSERT_EQ(c_.ObsData.size(), 3u);
  EXPECT_EQ(c_.ObsData[1].Time, 30.0);
  EXPECT_EQ(c_.ObsData[2].Time, 60.5);
  EXPECT_EQ(c_.ObsData[1].Active, (TIntVector{0, 1, 1, 0, 1}));
  EXPECT_EQ(c_.ObsData[1].Observed, (TVector{0, 500.0, 3200.0, 0.3, 1500.0}));
  EXPECT_EQ(c_.ObsData[1].Sigma, (TVector{0, 25.0, 10.0, 0.0, 25.0}));
  EXPECT_EQ(c_.ObsData[2].Active, (TIntVector{0, 1, -1, 1, 1}));
  EXPECT_EQ(c_.ObsData[2].Observed, (TVector{0, 480.0, 0.35, 0.4, 1600.0}));
  EXPECT_TRUE(c_.ObsData[1].Perturbed.empty());
  EXPECT_EQ(ObsWellWellIndex(c_, st_, 1), 1);
  EXPECT_EQ(ObsWellWellIndex(c_, st_, 4), 0);
  EXPECT_EQ(ObsWellMonitorIndex(c_, st_, 2), 2);
  EXPECT_EQ(ObsWellMonitorIndex(c_, st_, 3), 1);
  EXPECT_EQ(ObsWellMonitorIndex(c_, st_, 1), 0);
}

TEST_F(ObservedData, SeriesKindsAndNamesFollowTheWordsAsWritten) {
  Read(
      Write("0\n1.0\n4\n"
            "Monitor Pres 4 2\n"
            "MONITOR SW 04 2\n"
            "MONITOR Sw 1 1\n"
            "I1 wir\n"
            "1\nTIME 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n"));
  EXPECT_EQ(c_.ObsWells[1].Kind, "PRESS");
  EXPECT_EQ(c_.ObsWells[1].Name, "PRESS[4,2]");
  EXPECT_EQ(c_.ObsWells[1].Block, c_.Nx + 4);
  EXPECT_EQ(c_.ObsWells[2].Name, "SW[04,2]");  // never equal to a monitor label
  EXPECT_EQ(c_.ObsWells[2].Block, c_.Nx + 4);
  EXPECT_EQ(ObsWellMonitorIndex(c_, st_, 2), 0);
  EXPECT_EQ(c_.ObsWells[3].Kind, "SW");
  EXPECT_EQ(c_.ObsWells[4].Kind, "wir");  // a well quantity is kept as written
  EXPECT_EQ(c_.ObsWells[4].Block, 1);
}

TEST_F(ObservedData, TheDampFactorIsAtLeastOne) {
  for (const auto& [text, expected] :
       std::vector<std::pair<std::string, double>>{{"0.5", 1.0}, {"2", 2.0}, {"-3", 1.0}}) {
    SetUp();
    Read(Write("0\n" + text + "\n1\nP1 OPR\n1\nTIME 1\n1 1 1\n"));
    EXPECT_EQ(c_.DampFactor, expected) << text;
  }
}

// Every datum, active or not, takes one deviate, records outer and series inner.
TEST_F(ObservedData, PerturbationDrawsOneDeviatePerDatumInRecordThenSeriesOrder) {
  const std::string file = Write(
      "1 1802 9373\n2.0\n2\nP1 OPR\nI1 BHP\n3\n"
      "TIME 10\n1 500 25\n0 3500 40\n"
      "TIME 20\n1 510 20\n0 3600 0\n"
      "TIME 30\n0 520 15\n1 3700 45\n");
  Read(file);
  ASSERT_TRUE(c_.PerturbObs);
  EXPECT_EQ(c_.Seed1, 1802);
  EXPECT_EQ(c_.Seed2, 9373);
  TRanmar g;
  RanmarInit(g, 1802, 9373);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(c_.ObsData[i].Perturbed.size(), 3u);
    for (int j = 1; j <= 2; ++j) {
      const double expected = c_.ObsData[i].Observed[j] + c_.ObsData[i].Sigma[j] * GaussianDeviate(g, 0.0, 1.0);
      EXPECT_EQ(c_.ObsData[i].Perturbed[j], expected) << i << " " << j;
    }
  }
  EXPECT_EQ(c_.ObsData[2].Perturbed[2], 3600.0);  // sigma 0 of an inactive datum: no noise

  // The same file and seeds give the same data again.
  const TVector first = c_.ObsData[3].Perturbed;
  SetUp();
  Read(file);
  EXPECT_EQ(c_.ObsData[3].Perturbed, first);
}

TEST_F(ObservedData, SeedsOutsideTheirRangesKeepTheDefaults) {
  Read(Write("1 40000 -3\n1.0\n1\nP1 OPR\n1\nTIME 1\n1 500 25\n"));
  EXPECT_TRUE(c_.PerturbObs);
  EXPECT_EQ(c_.Seed1, 1234);
  EXPECT_EQ(c_.Seed2, 5678);
  TRanmar g;
  RanmarInit(g, 1234, 5678);
  EXPECT_EQ(c_.ObsData[1].Perturbed[1], 500.0 + 25.0 * GaussianDeviate(g, 0.0, 1.0));
}

// Input the format cannot use is refused with the observed-data file's name and line.
TEST_F(ObservedData, RefusesMalformedFilesAtTheirLine) {
  struct TRefusal {
    std::string text;
    int line;
    std::string says;
  };
  const std::vector<TRefusal> cases = {
      {"1\n1.0\n1\nP1 OPR\n1\nTIME 1\n1 5 1\n", 1, "first seed"},
      {"0\n1.0\n0\n", 3, "at least one series"},
      {"0\n1.0\n-2\n", 3, "at least one series"},
      {"0\n1.0\n1\nP1 OPR\n0\n", 5, "at least one observation time"},
      {"0\n1.0\n1\nP1\n1\nTIME 1\n1 5 1\n", 4, "observed quantity"},
      {"0\n1.0\n1\nMONITOR SW 6 1\n1\nTIME 1\n1 5 1\n", 4, "outside"},
      {"0\n1.0\n1\nMONITOR PRESS 1 0\n1\nTIME 1\n1 5 1\n", 4, "outside"},
      {"0\n1.0\n1\nMONITOR PRESS 1\n1\nTIME 1\n1 5 1\n", 4, "monitor J"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME 1\n1 500 0\n", 7, "above 0"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME 1\n1 500 -25\n", 7, "above 0"},
      {"0\n1.0\n2\nP1 OPR\nI1 BHP\n1\nTIME 1\n1 500 25\n-- comment\n1 3000 10\n", 9, "active flag"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME 1\n1 5,0 1\n", 7, "observed value"},
      {"0\n1.0\n1\nP1 OPR\n2\nTIME 1\n1 500 25\n", 7, "end of file"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME\n1 500 25\n", 6, "observation time"},
      {"x\n", 1, "perturbation switch"},
      // The start of the run, or before it: no simulated value to compare with.
      {"0\n1.0\n1\nP1 OPR\n2\nTIME 1\n1 500 25\nTIME 0.0\n1 500 25\n", 8, "after the start of the run"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME -5\n1 500 25\n", 6, "found -5"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME 0.004\n1 500 25\n", 6, "at least 0.01 days"},
      {"0\n1.0\n1\nP1 OPR\n1\nTIME nan\n1 500 25\n", 6, "observation time of record 1"},
  };
  for (const TRefusal& r : cases) {
    SetUp();
    const std::string path = Write(r.text);
    try {
      Read(path);
      ADD_FAILURE() << "accepted:\n" << r.text;
    } catch (const TInputError& error) {
      EXPECT_EQ(error.File(), path);
      EXPECT_EQ(error.Line(), r.line) << error.what();
      EXPECT_NE(error.Message().find(r.says), std::string::npos) << error.what();
    }
  }
  // An inactive datum may have any standard deviation.
  SetUp();
  EXPECT_NO_THROW(Read(Write("0\n1.0\n1\nP1 OPR\n1\nTIME 1\n0 500 0\n")));
}

TEST_F(ObservedData, AMissingFileIsAnInputError) {
  EXPECT_THROW(Read(dir_.File("absent.dat")), TInputError);
}

// Histories of three time steps ending at 10, 20.004 and 30 days.
class Objective : public ObservedData {
 protected:
  void SetUp() override {
    ObservedData::SetUp();
    st_.NSteps = 3;
    SizeStepHistories(st_, 3);
    st_.StepTimes = {0.0, 10.0, 20.004, 30.0};
    for (int n = 0; n <= 3; ++n) {
      st_.Wells[1].OprHist[n] = 500.0 + n;
      st_.Wells[1].WprHist[n] = 100.0 + n;
      st_.Wells[1].LprHist[n] = 600.0 + 2 * n;
      st_.Wells[1].BhpHist[n] = 2000.0 + n;
      st_.Wells[2].WirHist[n] = 700.0 + n;
      st_.Wells[2].BhpHist[n] = 4000.0 + n;
      st_.Monitors[1].Values[n] = 0.2 + 0.1 * n;
      st_.Monitors[2].Values[n] = 3000.0 + n;
    }
  }
};

TEST_F(Objective, StepsAndRecordsMatchWithinAHundredthOfADay) {
  EXPECT_EQ(StepOfTime(st_, 10.0), 1);
  EXPECT_EQ(StepOfTime(st_, 10.0099), 1);
  EXPECT_EQ(StepOfTime(st_, 9.989), 0);
  EXPECT_EQ(StepOfTime(st_, 20.0), 2);
  EXPECT_EQ(StepOfTime(st_, 0.0), 0);  // step 0 is never matched
  EXPECT_EQ(StepOfTime(st_, 40.0), 0);
  st_.StepTimes[2] = 10.005;  // two steps within reach: the smaller one
  EXPECT_EQ(StepOfTime(st_, 10.004), 1);

  c_.NObsTimes = 3;
  c_.ObsData.assign(4, TObsData{});
  c_.ObsData[1].Time = 29.995;
  c_.ObsData[2].Time = 30.005;
  c_.ObsData[3].Time = 10.0;
  EXPECT_EQ(ObsTimeOfStep(c_, st_, 3), 1);
  EXPECT_EQ(ObsTimeOfStep(c_, st_, 1), 3);
  EXPECT_EQ(ObsTimeOfStep(c_, st_, 2), 3);  // 10.005 is within 0.01 of 10
  st_.StepTimes[2] = 20.0;
  EXPECT_EQ(ObsTimeOfStep(c_, st_, 2), 0);
}

TEST_F(Objective, SimulatedValuesComeFromTheWellHistoriesOrTheMonitors) {
  Read(
      Write("0\n1.0\n9\n"
            "P1 OPR\nP1 WPR\nP1 LPR\nP1 BHP\nI1 WIR\nI1 BHP\n"
            "MONITOR SW 4 2\nMONITOR PRESS 3 4\nMONITOR SW 04 2\n"
            "1\nTIME 10\n"
            "1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n"));
  const std::vector<double> atStep2 = {502.0, 102.0, 604.0, 2002.0, 702.0, 4002.0, 0.4, 3002.0, 0.0};
  for (int j = 1; j <= 9; ++j) EXPECT_DOUBLE_EQ(SimulatedValue(c_, st_, j, 2), atStep2[j - 1]) << j;
  // A series named after a well but of a monitor kind, or of an unknown quantity, reads nothing.
  c_.ObsWells[1].Kind = "GOR";
  EXPECT_EQ(SimulatedValue(c_, st_, 1, 2), 0.0);
}

TEST_F(Objective, WeighsTheMisfitsOfTheActiveData) {
  // One active datum: simulated 520 against 500 with sigma 25 and damp factor 2.
  st_.Wells[1].OprHist[1] = 520.0;
  Read(Write("0\n2.0\n1\nP1 OPR\n1\nTIME 10.0\n1 500.0 25.0\n"));
  double objDamp = -1, objNoDamp = -1, objTrue = -1;
  int nData = -1;
  ComputeObjectiveFunction(c_, st_, files_, objDamp, objNoDamp, objTrue, nData);
  EXPECT_DOUBLE_EQ(objNoDamp, 0.32);
  EXPECT_DOUBLE_EQ(objTrue, 0.32);
  EXPECT_DOUBLE_EQ(objDamp, 0.08);
  EXPECT_EQ(nData, 1);
}

// A record that no time step ends on has no simulated value: it is left out, with a warning,
// rather than compared with the initial state.
TEST_F(Objective, CountsActiveDataOnlyAndLeavesOutTimesThatNoStepEndsOn) {
  Read(
      Write("1 11 22\n1.0\n2\nP1 BHP\nMONITOR SW 4 2\n3\n"
            "TIME 10\n1 1990 10\n0 0.9 0.01\n"
            "TIME 15\n1 1995 5\n1 0.1 0.1\n"  // no step ends at 15
            "TIME 30\n-1 0 1\n1 0.45 0.05\n"));
  double objDamp = 0, objNoDamp = 0, objTrue = 0;
  int nData = 0;
  ComputeObjectiveFunction(c_, st_, files_, objDamp, objNoDamp, objTrue, nData);
  EXPECT_EQ(nData, 2);
  auto term = [](double s, double d, double sigma) { return 0.5 * std::pow((s - d) / sigma, 2); };
  const auto& d1 = c_.ObsData[1].Perturbed;
  const auto& d3 = c_.ObsData[3].Perturbed;
  EXPECT_DOUBLE_EQ(objNoDamp, term(2001, d1[1], 10) + term(0.5, d3[2], 0.05));
  EXPECT_DOUBLE_EQ(objTrue, term(2001, 1990, 10) + term(0.5, 0.45, 0.05));
  ASSERT_EQ(files_.StepWarnings.size(), 1u);
  EXPECT_NE(files_.StepWarnings[0].ReportLines.find("Observation time 15.000 days ends no time step"),
            std::string::npos)
      << files_.StepWarnings[0].ReportLines;
  EXPECT_EQ(objDamp, objNoDamp);  // damp factor 1
  EXPECT_NE(objTrue, objNoDamp);
}

}  // namespace
}  // namespace palvane
