// The Newton-Raphson report-step loop, run in-process on small models: convergence, the cut path,
// the debug lines, the warning and the state files of history matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "ImplicitModel.h"
#include "TestSupport.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "history/uAdjointFiles.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/SparseLu.h"

namespace palvane {
namespace {

using test::TWellSetUp;

const char* const kWarning = "WARNING: N-R iterative process did not fully converge.";

// Runs one report step with the debug file and the report file in a scratch directory, and keeps
// what went to the console.
class ImplicitLoop : public ::testing::Test {
 protected:
  void SetUpFiveSpot(int n) {
    test::SetUpImplicitModel(n, n);
    test::AddWell(TWellSetUp::kRateInjector, 1, 1);
    test::AddWell(TWellSetUp::kBhpProducer, n, n);
    InitTStep = NextTStep = 1.0;
    WorkDir = dir_.Path().string() + "/";
    ModelName = "case";
  }

  void RunReportStep(double length) {
    ReportStepSize = length;
    CumTime += length;
    OutputSwitches[kDebugFile] = true;
    DebugFile.open(dir_.File("case.debug"));
    OutFile.open(dir_.File("case.out"));
    std::ostringstream console;
    std::streambuf* saved = std::cout.rdbuf(console.rdbuf());
    try {
      RunImplicitReportStep();
    } catch (...) {
      std::cout.rdbuf(saved);
      throw;
    }
    std::cout.rdbuf(saved);
    DebugFile.close();
    OutFile.close();
    console_ = console.str();
    debug_ = test::ReadLines(dir_.File("case.debug"));
    out_ = test::ReadLines(dir_.File("case.out"));
  }

  // The debug lines of the time steps (between the header and the empty line).
  std::vector<std::string> StepLines() const {
    std::vector<std::string> lines;
    for (std::size_t k = 1; k < debug_.size() && !debug_[k].empty(); ++k) lines.push_back(debug_[k]);
    return lines;
  }

  static std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  test::TScratchDir dir_{"palvane-implicit"};
  std::string console_;
  std::vector<std::string> debug_, out_;
};

TEST_F(ImplicitLoop, AFiveSpotStepConvergesInAFewIterationsAndWritesTheDebugLines) {
  SetUpFiveSpot(5);
  RunReportStep(5.0);
  ASSERT_GE(debug_.size(), 7u);
  EXPECT_EQ(debug_[0], "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status");
  const std::vector<std::string> steps = StepLines();
  ASSERT_FALSE(steps.empty());
  const std::regex stepLine(R"((\d+\.\d{3})\t(\d+\.\d{3})\t\t0\t([1-4])\tTRUE)");
  for (const std::string& line : steps) EXPECT_TRUE(std::regex_match(line, stepLine)) << line;
  std::smatch last;
  ASSERT_TRUE(std::regex_match(steps.back(), last, stepLine));
  EXPECT_EQ(last[2].str(), "5.000");  // the last step ends on the report time
  EXPECT_NEAR(StepTimes[NSteps], 5.0, 1e-12);
  EXPECT_EQ(NSteps, static_cast<int>(steps.size()));

  const std::vector<std::string> tail(debug_.end() - 5, debug_.end());
  EXPECT_EQ(tail[0], "");
  EXPECT_TRUE(std::regex_match(tail[1], std::regex(R"(Oil mass balance   : [ \d]\d*\.\d{4})"))) << tail[1];
  EXPECT_TRUE(std::regex_match(tail[2], std::regex(R"(Water mass balance : [ \d]\d*\.\d{4})"))) << tail[2];
  EXPECT_TRUE(std::regex_match(tail[3], std::regex(R"(Average pressure   : \d+\.\d{2} psia)"))) << tail[3];
  EXPECT_EQ(tail[4], "");
  EXPECT_EQ(console_.find(kWarning), std::string::npos);
  EXPECT_EQ(Count(out_, kWarning), 0u);

  // Water goes in at the injector and the pressure falls towards the producer.
  EXPECT_GT(WaterSat[1][1], 0.3 + 1e-3);
  EXPECT_GT(Pressure[1][1], Pressure[3][3]);
  EXPECT_GT(Pressure[3][3], Pressure[5][5]);
  EXPECT_TRUE(StateVec.empty() && NewtonRhs.empty() && Jacobian.IsEmpty());
}

TEST_F(ImplicitLoop, TheSparseAndTheBandSolverGiveTheSameSteps) {
  SetUpFiveSpot(4);
  LinSolver = "SPARLIN";
  RunReportStep(3.0);
  const std::vector<std::string> sparseSteps = StepLines();
  const TMatrix sparsePressure = Pressure;
  const TMatrix sparseSaturation = WaterSat;

  SetUpFiveSpot(4);
  LinSolver = "BAND";
  RunReportStep(3.0);
  EXPECT_EQ(StepLines(), sparseSteps);
  for (int j = 1; j <= 4; ++j) {
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(Pressure[i][j], sparsePressure[i][j], 1e-9 * Pressure[i][j]);
      EXPECT_NEAR(WaterSat[i][j], sparseSaturation[i][j], 1e-11);
    }
  }
}

// The first step is cut three times and its last iterate accepted with the warning; every later
// step fails as well, down to the smallest step, and after ten failures in a row there the run
// stops instead of crawling on. The warning is written once and counted at every step.
TEST_F(ImplicitLoop, AStepThatNeverConvergesIsCutThreeTimesAndAcceptedWithTheWarning) {
  SetUpFiveSpot(2);
  NRTolP = NRTolSw = -1.0;  // no update is ever small enough
  EXPECT_THROW(RunReportStep(0.2), TRunError);
  DebugFile.close();
  OutFile.close();
  debug_ = test::ReadLines(dir_.File("case.debug"));
  out_ = test::ReadLines(dir_.File("case.out"));
  const std::vector<std::string> steps = StepLines();
  ASSERT_GE(steps.size(), 2u);
  // 0.2, 0.1, 0.05 and 0.025 days, ten iterations each.
  EXPECT_EQ(steps[0], "0.025\t0.025\t\t3\t11\tFALSE");
  EXPECT_DOUBLE_EQ(StepTimes[1], 0.025);
  for (const std::string& line : steps) EXPECT_TRUE(line.ends_with("\t11\tFALSE")) << line;
  EXPECT_EQ(Count(out_, kWarning), 1u);
  ASSERT_EQ(StepWarnings.size(), 1u);
  EXPECT_EQ(static_cast<std::size_t>(StepWarnings[0].Count), steps.size());
  EXPECT_EQ(FailedMinSteps, 10);
}

TEST_F(ImplicitLoop, AFailedAttemptAtTheSmallestStepEndsTheCutsAndTheNextStartsFromTheOldState) {
  // Attempts at 1 day, then 0.5 raised to MinTStep = 0.9, which is the last one allowed. The cut
  // step leaves 0.1 day of the report step, which one more step takes exactly, so the report step
  // still ends on its time.
  SetUpFiveSpot(3);
  NRTolP = NRTolSw = -1.0;
  NRMaxIter = 1;
  MinTStep = 0.9;
  AdjointOn = true;
  std::filesystem::create_directory(AdjointDirectory());
  {
    const test::TStateFilesOn stateFiles;
    RunReportStep(1.0);
  }
  EXPECT_EQ(StepLines(), std::vector<std::string>(
                             {"0.900\t0.900\t\t1\t2\tFALSE", "0.100\t1.000\t\t0\t2\tFALSE"}));
  EXPECT_EQ(NSteps, 2);
  EXPECT_DOUBLE_EQ(StepTimes[1], 0.9);
  EXPECT_DOUBLE_EQ(StepTimes[2], 1.0);
  // One state file per accepted step, none for the failed attempt.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(AdjointDirectory()),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_EQ(test::ReadLines(AdjointDirectory() + "case_1")[1], "-- TIME : 0.9000");
  TVector cutStep;
  DimVector(cutStep, 2 * NBlocks);
  ReadStateFile(1, cutStep);

  // The same single Newton iteration from the start-of-step state, taken directly at 0.9 days.
  SetUpFiveSpot(3);
  NRTolP = NRTolSw = -1.0;
  NRMaxIter = 1;
  MinTStep = 0.9;
  MaxCuts = 1;
  RunReportStep(0.9);
  EXPECT_EQ(StepLines(), std::vector<std::string>({"0.900\t0.900\t\t0\t2\tFALSE"}));
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      const int n = BlockNumber(i, j);
      EXPECT_NEAR(Pressure[i][j], cutStep[2 * n - 1], 1e-12 * Pressure[i][j]);
      EXPECT_NEAR(WaterSat[i][j], cutStep[2 * n], 1e-14);
    }
  }
}

// A Newton solver that solves exactly by the sparse LU but reports three iterations a solve, a
// fallback on every odd-numbered solve, and a failure (no usable x) on one chosen solve.
class TStandInSolver : public TBlockSolver {
 public:
  explicit TStandInSolver(int failingSolve) : failingSolve_(failingSolve) {}
  void Analyse(const TBlockCsrMatrix& a) override { lu_.Analyse(a); }
  TLinearSolveStatus Solve(const TBlockCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed) override {
    ++solves_;
    TLinearSolveStatus status = lu_.Solve(a, b, x, transposed);
    status.Iterations = 3;
    status.FellBack = solves_ % 2 == 1;
    if (solves_ == failingSolve_) {
      status.Converged = false;
      status.Reason = "stand-in breakdown";
      std::fill(x.begin(), x.end(), 1e300);
    }
    return status;
  }

 private:
  int failingSolve_;
  int solves_ = 0;
  TSparseLuBlockSolver lu_;
};

TEST_F(ImplicitLoop, FallbacksAreCountedInTheDebugLinesAndAFailedLinearSolveCutsTheStep) {
  SetUpFiveSpot(3);
  LinSolver = "CPR";
  UseNewtonSystemForRun(std::make_unique<TNewtonLinearSystem>("CPR", std::make_unique<TStandInSolver>(2)));
  RunReportStep(1.0);
  ReleaseNewtonSystem();
  ASSERT_FALSE(debug_.empty());
  EXPECT_EQ(debug_[0], "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status\tLin_It\tFallbacks");
  const std::vector<std::string> steps = StepLines();
  ASSERT_GE(steps.size(), 2u);
  // The second solve fails: the first attempt ends there, unconverged, and the step is cut to
  // 0.5 day, which converges from the start-of-step state.
  const std::regex stepLine(R"((\d+\.\d{3})\t(\d+\.\d{3})\t\t(\d)\t(\d+)\tTRUE\t(\d+)\t(\d+))");
  std::smatch first;
  ASSERT_TRUE(std::regex_match(steps[0], first, stepLine)) << steps[0];
  EXPECT_EQ(first[1].str(), "0.500");
  EXPECT_EQ(first[3].str(), "1");
  int iterations = 0, fallbacks = 0;
  for (const std::string& line : steps) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, stepLine)) << line;
    iterations += std::stoi(match[5].str());
    fallbacks += std::stoi(match[6].str());
  }
  EXPECT_EQ(iterations, 3 * LinearSolves);
  EXPECT_EQ(fallbacks, LinearFallbacks);
  EXPECT_EQ(LinearFallbacks, (LinearSolves + 1) / 2);
  EXPECT_EQ(console_.find(kWarning), std::string::npos);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_LT(Pressure[i][j], 1e6);  // the failed x was not taken
}

TEST_F(ImplicitLoop, AReportStepShorterThanTheSmallestStepIsOneStepOfItsLength) {
  SetUpFiveSpot(2);
  RunReportStep(0.004);
  EXPECT_EQ(StepLines(), std::vector<std::string>({"0.004\t0.004\t\t0\t2\tTRUE"}));
  EXPECT_EQ(NSteps, 1);
  EXPECT_DOUBLE_EQ(StepTimes[1], 0.004);
}

}  // namespace
}  // namespace palvane
