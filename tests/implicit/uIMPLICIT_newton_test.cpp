// The Newton-Raphson report-step loop, run in-process on small models: convergence, the cut path,
// the debug lines, the warning and the state files of history matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "ImplicitModel.h"
#include "TestSupport.h"
#include "core/Errors.h"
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
    files_ = TRunFiles{};
    test::SetUpImplicitModel(c_, st_, n, n);
    test::AddWell(c_, st_, TWellSetUp::kRateInjector, 1, 1);
    test::AddWell(c_, st_, TWellSetUp::kBhpProducer, n, n);
    c_.InitTStep = st_.NextTStep = 1.0;
    c_.WorkDir = c_.OutputFolder = dir_.Path().string() + "/";
    c_.ModelName = "case";
  }

  void RunReportStep(double length) {
    st_.ReportStepSize = length;
    st_.CumTime += length;
    c_.OutputSwitches[kDebugFile] = true;
    files_.DebugFile.open(dir_.File("case.debug"));
    files_.OutFile.open(dir_.File("case.out"));
    std::ostringstream console;
    std::streambuf* saved = std::cout.rdbuf(console.rdbuf());
    try {
      RunImplicitReportStep(c_, st_, files_, workspace_);
    } catch (...) {
      std::cout.rdbuf(saved);
      throw;
    }
    std::cout.rdbuf(saved);
    files_.DebugFile.close();
    files_.OutFile.close();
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

  TCase c_;
  TState st_;
  TRunFiles files_;
  test::TScratchDir dir_{"palvane-implicit"};
  TNewtonWorkspace workspace_;  // the test's run: its arrays and linear system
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
  EXPECT_NEAR(st_.StepTimes[st_.NSteps], 5.0, 1e-12);
  EXPECT_EQ(st_.NSteps, static_cast<int>(steps.size()));

  const std::vector<std::string> tail(debug_.end() - 5, debug_.end());
  EXPECT_EQ(tail[0], "");
  EXPECT_TRUE(std::regex_match(tail[1], std::regex(R"(Oil mass balance   : [ \d]\d*\.\d{4})"))) << tail[1];
  EXPECT_TRUE(std::regex_match(tail[2], std::regex(R"(Water mass balance : [ \d]\d*\.\d{4})"))) << tail[2];
  EXPECT_TRUE(std::regex_match(tail[3], std::regex(R"(Average pressure   : \d+\.\d{2} psia)"))) << tail[3];
  EXPECT_EQ(tail[4], "");
  EXPECT_EQ(console_.find(kWarning), std::string::npos);
  EXPECT_EQ(Count(out_, kWarning), 0u);

  // Water goes in at the injector and the pressure falls towards the producer.
  EXPECT_GT(st_.WaterSat[1][1], 0.3 + 1e-3);
  EXPECT_GT(st_.Pressure[1][1], st_.Pressure[3][3]);
  EXPECT_GT(st_.Pressure[3][3], st_.Pressure[5][5]);
  EXPECT_TRUE(st_.StateVec.empty() && st_.NewtonRhs.empty() && st_.Jacobian.IsEmpty());
}

TEST_F(ImplicitLoop, TheSparseAndTheBandSolverGiveTheSameSteps) {
  SetUpFiveSpot(4);
  c_.LinSolver = TSolverKind::kSparlin;
  RunReportStep(3.0);
  const std::vector<std::string> sparseSteps = StepLines();
  const TMatrix sparsePressure = st_.Pressure;
  const TMatrix sparseSaturation = st_.WaterSat;

  SetUpFiveSpot(4);
  c_.LinSolver = TSolverKind::kBand;
  RunReportStep(3.0);
  EXPECT_EQ(StepLines(), sparseSteps);
  for (int j = 1; j <= 4; ++j) {
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(st_.Pressure[i][j], sparsePressure[i][j], 1e-9 * st_.Pressure[i][j]);
      EXPECT_NEAR(st_.WaterSat[i][j], sparseSaturation[i][j], 1e-11);
    }
  }
}

// A workspace that served a run on another grid with another solver word gives the next run the
// steps and the state that a fresh workspace gives it: its system is made again for the new case,
// and nothing of the earlier run is kept.
TEST_F(ImplicitLoop, AWorkspaceOfAnEarlierRunGivesTheNextRunTheStepsOfAFreshOne) {
  SetUpFiveSpot(3);
  c_.LinSolver = TSolverKind::kCpr;
  RunReportStep(3.0);
  const std::vector<std::string> freshSteps = StepLines();
  const TMatrix freshPressure = st_.Pressure;
  const TMatrix freshSaturation = st_.WaterSat;

  SetUpFiveSpot(2);
  c_.LinSolver = TSolverKind::kSparseLu;
  RunReportStep(1.0);
  SetUpFiveSpot(3);
  c_.LinSolver = TSolverKind::kCpr;
  RunReportStep(3.0);
  EXPECT_EQ(StepLines(), freshSteps);
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(st_.Pressure[i][j], freshPressure[i][j]);
      EXPECT_EQ(st_.WaterSat[i][j], freshSaturation[i][j]);
    }
  }
}

// The first step is cut three times; its last attempt does not converge either, and the run stops
// there instead of accepting an iterate that is no solution: the block state stays that of the
// start of the step, no warning is written and the message names the step and its size.
TEST_F(ImplicitLoop, AStepThatNeverConvergesIsCutThreeTimesAndThenStopsTheRun) {
  SetUpFiveSpot(2);
  const TMatrix startPressure = st_.Pressure;
  c_.NRTolP = c_.NRTolSw = -1.0;  // no update is ever small enough
  try {
    RunReportStep(0.2);
    ADD_FAILURE() << "an unconverged step was accepted";
  } catch (const TRunError& error) {
    EXPECT_EQ(std::string(error.what()),
              "at 0.025 days (time step 1) the Newton iteration failed after 4 attempts (item 35), "
              "with a time step of 0.025000 days: it did not converge in 10 iterations; the run stops");
  }
  files_.DebugFile.close();
  files_.OutFile.close();
  debug_ = test::ReadLines(dir_.File("case.debug"));
  out_ = test::ReadLines(dir_.File("case.out"));
  // 0.2, 0.1, 0.05 and 0.025 days, ten iterations each; the failed step is the only line.
  EXPECT_EQ(StepLines(), std::vector<std::string>({"0.025\t0.025\t\t3\t11\tFALSE"}));
  EXPECT_EQ(st_.NSteps, 1);
  EXPECT_EQ(Count(out_, kWarning), 0u);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(st_.Pressure[i][j], startPressure[i][j]);
}

// Attempts at 1 day, then 0.5 raised to MinTStep = 0.9: that attempt fails too and cannot be cut,
// so the run stops, naming the smallest step, and writes no state file for the failed step. Its
// last iterate is the one a single attempt of 0.9 days gives: a cut restarts from the old state.
TEST_F(ImplicitLoop, AFailedAttemptAtTheSmallestStepStopsTheRunAndRestartedFromTheOldState) {
  SetUpFiveSpot(3);
  c_.NRTolP = c_.NRTolSw = -1.0;
  c_.NRMaxIter = 1;
  c_.MinTStep = 0.9;
  c_.AdjointOn = true;
  std::filesystem::create_directory(AdjointDirectory(c_));
  {
    const int stateFiles = StartStateFiles(c_, st_, files_.Control);
    try {
      RunReportStep(1.0);
      ADD_FAILURE() << "an unconverged step was accepted";
    } catch (const TRunError& error) {
      EXPECT_NE(std::string(error.what()).find("failed at the smallest time step (0.900000 days), with a "
                                               "time step of 0.900000 days: it did not converge in 1 "
                                               "iteration;"),
                std::string::npos)
          << error.what();
    }
    StopStateFiles(files_.Control, stateFiles);
  }
  files_.DebugFile.close();
  EXPECT_EQ(test::ReadLines(dir_.File("case.debug"))[1], "0.900\t0.900\t\t1\t2\tFALSE");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(AdjointDirectory(c_)),
                          std::filesystem::directory_iterator()),
            0);
  const TVector cutStep = st_.StateVec;

  // The same single Newton iteration from the start-of-step state, taken directly at 0.9 days.
  SetUpFiveSpot(3);
  c_.NRTolP = c_.NRTolSw = -1.0;
  c_.NRMaxIter = 1;
  c_.MinTStep = 0.9;
  c_.MaxCuts = 1;
  EXPECT_THROW(RunReportStep(0.9), TRunError);
  ASSERT_EQ(st_.StateVec.size(), cutStep.size());
  for (int k = 1; k <= 2 * c_.NBlocks; ++k) EXPECT_NEAR(st_.StateVec[k], cutStep[k], 1e-12 * std::fabs(cutStep[k]));
}

// A Newton solver that solves exactly by the sparse LU but reports three iterations a solve, a
// fallback on every odd-numbered solve, and a failure (no usable x) on one chosen solve (on every
// solve when the number is 0).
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
    if (solves_ == failingSolve_ || failingSolve_ == 0) {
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
  c_.LinSolver = TSolverKind::kCpr;
  workspace_.Use(std::make_unique<TNewtonLinearSystem>(c_, TSolverKind::kCpr, std::make_unique<TStandInSolver>(2)));
  RunReportStep(1.0);
  workspace_.Release();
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
  EXPECT_EQ(iterations, 3 * st_.LinearSolves);
  EXPECT_EQ(fallbacks, st_.LinearFallbacks);
  EXPECT_EQ(st_.LinearFallbacks, (st_.LinearSolves + 1) / 2);
  EXPECT_EQ(console_.find(kWarning), std::string::npos);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_LT(st_.Pressure[i][j], 1e6);  // the failed x was not taken
}

// A linear solver that never gives a usable update: every attempt fails on its first solve, and
// the run stops saying so rather than taking the start-of-step state as the step's result.
TEST_F(ImplicitLoop, ALinearSolverThatAlwaysFailsStopsTheRunNamingIt) {
  SetUpFiveSpot(3);
  c_.LinSolver = TSolverKind::kCpr;
  workspace_.Use(std::make_unique<TNewtonLinearSystem>(c_, TSolverKind::kCpr, std::make_unique<TStandInSolver>(0)));
  try {
    RunReportStep(1.0);
    ADD_FAILURE() << "a step without a solution was accepted";
  } catch (const TRunError& error) {
    EXPECT_NE(std::string(error.what()).find("the Newton iteration failed after 4 attempts (item 35), with a "
                                             "time step of 0.125000 days: its linear solve failed;"),
              std::string::npos)
        << error.what();
  }
  workspace_.Release();
  EXPECT_EQ(st_.LinearSolves, 4);
}

TEST_F(ImplicitLoop, AReportStepShorterThanTheSmallestStepIsOneStepOfItsLength) {
  SetUpFiveSpot(2);
  RunReportStep(0.004);
  EXPECT_EQ(StepLines(), std::vector<std::string>({"0.004\t0.004\t\t0\t2\tTRUE"}));
  EXPECT_EQ(st_.NSteps, 1);
  EXPECT_DOUBLE_EQ(st_.StepTimes[1], 0.004);
}

}  // namespace
}  // namespace palvane
