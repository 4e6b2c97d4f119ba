// The adjoint run seen from outside: the console and report lines, the .grad file in its layouts,
// the removal of the scratch directory, and the bundled five-spot example run end to end; and the
// cases of the observation derivatives that the gradient check does not reach (closed wells,
// weights, parameter kinds without well terms), with the small helpers of the derivative matrices.
#include "history/uAdjoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "HistoryModel.h"
#include "TestSupport.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/TextFormats.h"
#include "history/MatrixOperations.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMatrix.h"
#include "history/uObservedData.h"
#include "implicit/NewtonLinearSystem.h"
#include "model/uGrid.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;

std::string Edit(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("no \"" + from + "\" in the text");
  return text.replace(at, from.size(), to);
}

// The text the adjoint run writes for a run of n time steps, on the console and in the report file.
std::string AdjointLines(int n) {
  const std::string rule(43, '-');
  std::string lines = rule + "\nADJOINT METHOD\n\n";
  for (int step = n; step >= 1; --step) lines += "  TIMESTEP # " + std::to_string(step) + "\n";
  return lines + "\nEND OF ADJOINT METHOD\n\n" + rule + "\n\n";
}

const char* const kObservations =
    "0\n2.0\n3\nP1 BHP\nP3 OPR\nMONITOR SW 2 2\n3\n"
    "TIME 10\n1 2750 10\n1 260 5\n1 0.26 0.01\n"
    "TIME 20\n1 2780 10\n1 265 5\n0 0.27 0.01\n"
    "TIME 40\n1 2790 10\n1 220 5\n1 0.28 0.01\n";  // 40 days: after the end of the run

// Runs the gradient deck (12 blocks, 48 parameters) through the executable with edits.
class AdjointRun : public ::testing::Test {
 protected:
  test::TRunResult Run(const std::string& deck, const std::string& observations = kObservations) {
    test::WriteTextFile(dir_.File("grad.dat"), deck);
    test::WriteTextFile(dir_.File("grad.obs"), observations);
    return test::RunPalvaneExe(dir_.Path(), {"grad.dat"});
  }
  std::string Grad() const { return test::ReadTextFile(dir_.File("grad.grad")); }
  std::string Out() const { return test::ReadTextFile(dir_.File("grad.out")); }
  int Steps() const {  // time steps of the run, from its debug file
    const std::vector<std::string> lines = test::ReadLines(dir_.File("grad.debug"));
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.size() > 4 &&
             (line.substr(line.size() - 4) == "TRUE" || line.substr(line.size() - 5) == "FALSE");
    }));
  }

  test::TScratchDir dir_{"palvane-adjoint-run"};
};

TEST_F(AdjointRun, WritesTheSweepLinesAndTheGradFileThenRemovesTheStateFiles) {
  const test::TRunResult run = Run(Edit(test::GradientDeck(), "0 0 0 1 0\n", "0 0 0 1 1\n"));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const int n = Steps();
  ASSERT_GT(n, 3);
  // After the summaries and before the list of output files, on the console and in the report.
  EXPECT_NE(run.Stdout.find("\n\n" + AdjointLines(n) + "\nOutput files:\n"), std::string::npos) << run.Stdout;
  EXPECT_NE(Out().find("\n" + AdjointLines(n) + "Output files:\n"), std::string::npos) << Out();
  EXPECT_NE(run.Stdout.find("   grad.grad\n"), std::string::npos);

  const std::vector<std::string> grad = test::SplitLines(Grad());
  ASSERT_EQ(grad.size(), 10u + 48u);
  EXPECT_EQ(grad[0], "-- OBJECTIVE FUNCTION WITH DAMP FACTOR: 2.0000");
  EXPECT_EQ(grad[2], "");
  EXPECT_EQ(grad[3], "-- OBJECTIVE FUNCTION (NO DAMP)");
  EXPECT_EQ(grad[5], "");
  EXPECT_EQ(grad[6], "-- TOTAL NUMBER OF OBSERVED DATA");
  EXPECT_EQ(grad[7], "5");  // the active data up to the end of the run
  EXPECT_EQ(grad[8], "");
  EXPECT_EQ(grad[9], "-- GRADIENT VECTOR");
  for (std::size_t k = 10; k < grad.size(); ++k) EXPECT_EQ(grad[k].size(), 23u) << grad[k];
  EXPECT_EQ(Grad().back(), '\n');
  EXPECT_NE(Grad().substr(Grad().size() - 2), "\n\n");  // no empty line after the gradient
  // With the damp factor 2 the damped objective is a quarter of the other.
  EXPECT_NEAR(std::stod(grad[1]), std::stod(grad[4]) / 4.0, 1e-13 * std::stod(grad[4]));
  EXPECT_FALSE(fs::exists(dir_.Path() / "prime"));
}

TEST_F(AdjointRun, WithoutTheGradientOnlyTheObjectiveIsWritten) {
  const test::TRunResult run = Run(Edit(test::GradientDeck(), "GRADIENT ON", "GRADIENT OFF"),
                                   Edit(kObservations, "0\n2.0\n", "1 11 22\n1.0\n"));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout.find("\nADJOINT METHOD\n"), std::string::npos);
  EXPECT_EQ(Out().find("\nADJOINT METHOD\n"), std::string::npos);
  const std::vector<std::string> grad = test::SplitLines(Grad());
  ASSERT_EQ(grad.size(), 9u);
  EXPECT_EQ(grad[0], "-- OBJECTIVE FUNCTION");
  EXPECT_EQ(grad[2], "");
  EXPECT_EQ(grad[3], "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS");
  EXPECT_NE(grad[1], grad[4]);  // the data were perturbed
  EXPECT_EQ(grad[6], "-- TOTAL NUMBER OF OBSERVED DATA");
  EXPECT_EQ(grad[7], "5");
  EXPECT_EQ(grad[8], "");
  EXPECT_FALSE(fs::exists(dir_.Path() / "prime"));
  // The record after the end of the run is left out, with one warning.
  const std::string warning =
      "WARNING: Observation time 40.000 days is after the end of the run (30.000 days);\n"
      "         its data are left out of the objective function.\n\n";
  EXPECT_NE(Out().find(warning), std::string::npos) << Out();
  EXPECT_EQ(Out().find(warning), Out().rfind(warning));
}

// Time steps end on every observation time, as on the report times, so that each datum is
// compared with the state of its own time: 7.3 days into the first report step and 3.45 days into
// the third. The objective counts both records.
TEST_F(AdjointRun, TimeStepsEndOnEveryObservationTime) {
  const test::TRunResult run =
      Run(Edit(test::GradientDeck(), "0 0 0 1 0\n", "0 0 0 1 1\n"),
          "0\n1.0\n1\nP1 BHP\n2\nTIME 7.3\n1 2750 10\nTIME 23.45\n1 2780 10\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::vector<std::string> debug = test::ReadLines(dir_.File("grad.debug"));
  std::vector<std::string> ends;  // "report step: time within it" of every time step
  int reportStep = 0;
  for (const std::string& line : debug) {
    if (line.starts_with("REPORT STEP # ")) ++reportStep;
    const std::size_t tab = line.find('\t');
    if (line.ends_with("TRUE") && tab != std::string::npos)
      ends.push_back(std::to_string(reportStep) + ": " + line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
  }
  EXPECT_NE(std::find(ends.begin(), ends.end(), "1: 7.300"), ends.end());
  EXPECT_NE(std::find(ends.begin(), ends.end(), "3: 3.450"), ends.end());
  const std::vector<std::string> grad = test::SplitLines(Grad());
  const auto count = std::find(grad.begin(), grad.end(), "-- TOTAL NUMBER OF OBSERVED DATA");
  ASSERT_NE(count, grad.end());
  ASSERT_NE(count + 1, grad.end());
  EXPECT_EQ(*(count + 1), "2");
  EXPECT_EQ(Out().find("after the end of the run"), std::string::npos);
}

TEST_F(AdjointRun, WithoutTheGradFileTheSweepStillRuns) {
  const test::TRunResult run = Run(Edit(test::GradientDeck(), "0 0 0 1 0\n", "0 0 0 0 1\n"));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_NE(run.Stdout.find(AdjointLines(Steps())), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.File("grad.grad")));
  EXPECT_EQ(run.Stdout.find("grad.grad"), std::string::npos);
}

// A schedule that fails at its first record runs no time step: the sweep has nothing to visit and
// the gradient is all zeros; every datum then compares with entry 0 of the histories.
TEST_F(AdjointRun, ARunWithoutTimeStepsHasAZeroGradient) {
  const test::TRunResult run =
      Run(Edit(test::GradientDeck(), "SCHEDULE\nRPTSTEP 10", "SCHEDULE\nRPTSTEP ten"));
  ASSERT_EQ(run.ExitCode, kExitInputError) << run.Stderr;
  EXPECT_NE(run.Stdout.find("FATAL ERROR: Error while reading recurrent data!"), std::string::npos);
  EXPECT_EQ(run.Stdout.find("TIMESTEP #"), std::string::npos);
  EXPECT_NE(run.Stdout.find(AdjointLines(0)), std::string::npos);
  const std::vector<std::string> grad = test::SplitLines(Grad());
  ASSERT_EQ(grad.size(), 10u + 48u);
  for (std::size_t k = 10; k < grad.size(); ++k) EXPECT_EQ(grad[k], " 0.00000000000000E+0000");
}

TEST_F(AdjointRun, AnObservedDataErrorStopsTheRunNamingTheObservedDataFile) {
  const test::TRunResult run = Run(test::GradientDeck(), "0\n1.0\n1\nP1 OPR\n1\nTIME 10\n1 500 0\n");
  EXPECT_EQ(run.ExitCode, kExitInputError);
  EXPECT_NE(run.Stdout.find("FATAL ERROR: Error in input data file!"), std::string::npos);
  const std::vector<std::string> errors = test::SplitLines(run.Stderr);
  ASSERT_EQ(errors.size(), 1u) << run.Stderr;
  EXPECT_EQ(errors[0].rfind("grad.obs:7: ", 0), 0u) << errors[0];  // WorkDir + the name given
  EXPECT_FALSE(fs::exists(dir_.File("grad.grad")));
}

TEST(HistoryMatchExample, RunsEndToEndAndWritesItsGradient) {
  test::TScratchDir dir("palvane-example");
  for (const char* name : {"history-match-5spot.dat", "history-match-5spot.obs"})
    fs::copy_file(test::ExamplePath(name), dir.Path() / name);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"history-match-5spot.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr, "");
  EXPECT_EQ(run.Stdout.find("WARNING"), std::string::npos);
  EXPECT_NE(run.Stdout.find("END OF ADJOINT METHOD"), std::string::npos);
  const std::vector<std::string> grad = test::ReadLines(dir.File("history-match-5spot.grad"));
  ASSERT_EQ(grad.size(), 13u + 4u * 25u);  // perturbed data with a damp factor: three objectives
  EXPECT_EQ(grad[0], "-- OBJECTIVE FUNCTION WITH DAMP FACTOR: 2.0000");
  EXPECT_EQ(grad[6], "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS (NO DAMP)");
  EXPECT_EQ(grad[10], "96");  // 12 series at 8 report times
  int nonzero = 0;
  for (std::size_t k = 13; k < grad.size(); ++k) {
    const double g = std::stod(grad[k]);
    EXPECT_TRUE(std::isfinite(g));
    nonzero += g != 0.0;
  }
  EXPECT_EQ(nonzero, 100);
  EXPECT_FALSE(fs::exists(dir.Path() / "prime"));

  // The same gradient in the CSV file: the objective on the first comment line, the simulated
  // value of each of the 12 series at each of the 8 observation times, then one row per parameter
  // by kind and block, the values as in the .grad file.
  const std::vector<std::string> csv = test::ReadLines(dir.File("history-match-5spot.grad.csv"));
  ASSERT_EQ(csv.size(), 3u + 96u + 1u + 100u);
  ASSERT_EQ(csv[0].rfind("# objective function: ", 0), 0u);
  EXPECT_NEAR(std::stod(csv[0].substr(22)), std::stod(grad[1]), 1e-14 * std::stod(grad[1]));
  EXPECT_EQ(csv[4], "# simulated,1,2," + csv[4].substr(16));
  EXPECT_EQ(csv[99], "kind,i,j,value");
  const char* const kinds[] = {"PORO", "PERMX", "PERMY", "PERMH"};
  for (int p = 0; p < 100; ++p) {
    const std::string prefix = std::string(kinds[p / 25]) + "," + std::to_string(p % 5 + 1) + "," +
                               std::to_string(p % 25 / 5 + 1) + ",";
    const std::string& row = csv[100 + static_cast<std::size_t>(p)];
    ASSERT_EQ(row.rfind(prefix, 0), 0u) << row;
    const double value = std::stod(row.substr(prefix.size())), inGrad = std::stod(grad[13 + p]);
    EXPECT_NEAR(value, inGrad, 1e-14 * std::fabs(inGrad)) << row;
  }
}

// ---------------------------------------------------------------------------------------------
// Observation derivatives in-process, on the gradient deck after its forward run.

class DataDerivs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TSilentConsole silence;
    test::WriteTextFile(dir_.File("grad.dat"), test::GradientDeck());
    test::WriteTextFile(dir_.File("grad.obs"),
                        "0\n1.0\n5\nP3 OPR\nP1 BHP\nMONITOR PRESS 3 1\nMONITOR SW 2 2\nI2 WIR\n1\n"
                        "TIME 10\n1 200 5\n1 2700 10\n1 2950 10\n0 0.3 0.01\n1 300 5\n");
    test::RunForwardModel(c_, st_, files_, dir_.File("grad.dat"));
    n_ = StepOfTime(st_, 10.0);
    ASSERT_GT(n_, 0);
    ASSERT_EQ(ObsTimeOfStep(c_, st_, n_), 1);
    DimVector(st_.StateVec, 2 * c_.NBlocks);
    ReadStateFile(c_, n_, st_.StateVec);  // the state of step n, as the sweep holds it
  }
  TVector StateDerivs(TVector& mismatch) {
    TVector dOdX;
    DimVector(dOdX, 2 * c_.NBlocks);
    BuildDataStateDerivs(c_, st_, 1, n_, mismatch, dOdX);
    return dOdX;
  }
  TVector ParamDerivs(const TVector& mismatch) {
    TVector dOdm;
    DimVector(dOdm, c_.NParams);
    BuildDataParamDerivs(c_, st_, n_, mismatch, dOdm);
    return dOdm;
  }

  TCase c_;
  TState st_;
  TRunFiles files_;
  test::TScratchDir dir_{"palvane-data-derivs"};
  int n_ = 0;
};

TEST_F(DataDerivs, MonitorSeriesWeighTheirBlockValueAndWellSeriesTheirBlock) {
  TVector mismatch;
  const TVector dOdX = StateDerivs(mismatch);
  ASSERT_EQ(mismatch.size(), 6u);
  EXPECT_DOUBLE_EQ(mismatch[1], (SimulatedValue(c_, st_, 1, n_) - 200.0) / 25.0);
  EXPECT_DOUBLE_EQ(mismatch[3], (SimulatedValue(c_, st_, 3, n_) - 2950.0) / 100.0);
  EXPECT_EQ(mismatch[4], 0.0);  // inactive
  const int press = BlockNumber(c_, 3, 1), sw = BlockNumber(c_, 2, 2), p3 = BlockNumber(c_, 3, 2), p1 = BlockNumber(c_, 4, 1),
            i2 = BlockNumber(c_, 4, 3);
  EXPECT_EQ(dOdX[2 * press - 1], mismatch[3]);
  EXPECT_EQ(dOdX[2 * press], 0.0);
  EXPECT_EQ(dOdX[2 * sw - 1], 0.0);
  EXPECT_EQ(dOdX[2 * sw], 0.0);
  for (int k = 1; k <= c_.NBlocks; ++k) {
    const bool wellBlock = k == p3 || k == p1 || k == i2;
    if (wellBlock) {
      EXPECT_NE(dOdX[2 * k - 1], 0.0) << k;
    } else if (k != press) {
      EXPECT_EQ(dOdX[2 * k - 1], 0.0) << k;
    }
  }

  // The damp factor 2 makes every weight a quarter.
  c_.DampFactor = 2.0;
  TVector damped;
  const TVector dOdXDamped = StateDerivs(damped);
  for (int j = 1; j <= c_.NObsWells; ++j) EXPECT_DOUBLE_EQ(damped[j], mismatch[j] / 4.0);
  for (int u = 1; u <= 2 * c_.NBlocks; ++u) EXPECT_DOUBLE_EQ(dOdXDamped[u], dOdX[u] / 4.0);
}

TEST_F(DataDerivs, AClosedWellHasNoDerivatives) {
  TVector mismatch;
  const TVector open = StateDerivs(mismatch);
  const int p3 = BlockNumber(c_, 3, 2);
  ASSERT_NE(open[2 * p3 - 1], 0.0);
  ASSERT_NE(ParamDerivs(mismatch)[c_.NBlocks + p3], 0.0);  // PERMX of P3's block
  st_.Wells[4].Status[n_] = "CLOSED";
  const TVector closed = StateDerivs(mismatch);
  EXPECT_EQ(closed[2 * p3 - 1], 0.0);
  EXPECT_EQ(closed[2 * p3], 0.0);
  EXPECT_EQ(ParamDerivs(mismatch)[c_.NBlocks + p3], 0.0);
}

TEST_F(DataDerivs, OnlyPermeabilityKindsHaveDirectTerms) {
  TVector mismatch;
  StateDerivs(mismatch);
  const TVector all = ParamDerivs(mismatch);
  const int p3 = BlockNumber(c_, 3, 2), p1 = BlockNumber(c_, 4, 1);
  for (int k = 1; k <= c_.NBlocks; ++k) EXPECT_EQ(all[k], 0.0) << "POR of block " << k;
  for (int kind = 1; kind <= 3; ++kind) {
    EXPECT_NE(all[kind * c_.NBlocks + p3], 0.0);
    EXPECT_NE(all[kind * c_.NBlocks + p1], 0.0);
  }
  // With only POR selected nothing is direct; with only PERMY it takes the first block of rows.
  c_.ParamPermX = c_.ParamPermY = c_.ParamPermH = false;
  EXPECT_EQ(ParamDerivs(mismatch), TVector(c_.NParams + 1, 0.0));
  c_.ParamPor = false;
  c_.ParamPermY = true;
  const TVector permY = ParamDerivs(mismatch);
  for (int k = 1; k <= c_.NBlocks; ++k) EXPECT_EQ(permY[k], all[2 * c_.NBlocks + k]) << k;
}

// The gradient follows the objective term by term: a record given twice counts twice in both.
TEST_F(DataDerivs, ARepeatedRecordCountsTwiceInTheGradientAsInTheObjective) {
  test::TSilentConsole silence;
  double once = 0, twice = 0, objNoDamp = 0, objTrue = 0;
  int nData = 0;
  ComputeObjectiveFunction(c_, st_, files_, once, objNoDamp, objTrue, nData);
  TVector single;
  TNewtonWorkspace forward;  // nothing to free: RunForwardModel kept a workspace of its own
  ComputeGradientBySweep(c_, st_, files_, forward, single);
  c_.ObsData.push_back(c_.ObsData[1]);
  c_.NObsTimes = 2;
  ComputeObjectiveFunction(c_, st_, files_, twice, objNoDamp, objTrue, nData);
  TVector doubled;
  ComputeGradientBySweep(c_, st_, files_, forward, doubled);
  EXPECT_DOUBLE_EQ(twice, 2.0 * once);
  ASSERT_EQ(doubled.size(), single.size());
  int nonzero = 0;
  for (int p = 1; p <= c_.NParams; ++p) {
    EXPECT_NEAR(doubled[p], 2.0 * single[p], 1e-12 * std::fabs(single[p])) << p;
    nonzero += single[p] != 0.0;
  }
  EXPECT_GT(nonzero, c_.NParams / 2);
}

// ---------------------------------------------------------------------------------------------
// Helpers of the derivative matrices.

// Entries come row by row in any column order; repeats add up; empty rows stay empty; the
// products run over the stored entries only.
TEST(AdjointHelpers, SparseMatricesSumRepeatsAndMultiplyBothWays) {
  TSparseMatrixBuilder builder(4, 3);
  builder.Add(1, 3, 3.0);
  builder.Add(1, 1, 1.0);
  builder.Add(1, 3, 0.5);  // 3 + 0.5 at (1, 3)
  builder.Add(3, 2, -2.0);  // row 2 is empty
  builder.Add(4, 1, 4.0);
  EXPECT_THROW(builder.Add(3, 1, 1.0), TRunError);  // a row before the current one
  EXPECT_THROW(builder.Add(4, 4, 1.0), TRunError);  // a column outside the matrix
  const TSparseMatrix A = builder.Finish();
  EXPECT_EQ(A.RowStart, (std::vector<int>{0, 2, 2, 3, 4}));
  EXPECT_EQ(A.Col, (std::vector<int>{1, 3, 2, 1}));
  EXPECT_EQ(A.Values, (std::vector<double>{1.0, 3.5, -2.0, 4.0}));

  const TVector x = {99, 1, 10, 100};
  TVector y = {7, 7, 7, 7, 7};
  MatVec(A, x, y);
  EXPECT_EQ(y, (TVector{7, 351, 0, -20, 4}));
  const TVector z = {99, 1, 10, 100, 1000};
  TVector t = {7, 7, 7, 7};
  MatVecTransposed(A, z, t);
  EXPECT_EQ(t, (TVector{7, 4001, -200, 3.5}));
  TVector shortVector(3, 0.0);
  EXPECT_THROW(MatVec(A, x, shortVector), TRunError);

  TBlockDiagonal B{2, {1, 2, 3, 4, -1, 0, 0, 2}};
  TVector w(5, 0.0);
  MatVec(B, z, w);
  EXPECT_EQ(w, (TVector{0, 21, 43, -100, 2000}));
}

TEST(AdjointHelpers, BlockCoordinatesAndTheLogDerivativeOfTransmissibility) {
  TCase c;
  c.Nx = 3;
  c.Ny = 2;
  c.NBlocks = 6;
  for (int k = 1; k <= 6; ++k) {
    int i = 0, j = 0;
    BlockCoords(c, k, i, j);
    EXPECT_EQ(BlockNumber(c, i, j), k);
    EXPECT_TRUE(i >= 1 && i <= c.Nx && j >= 1 && j <= c.Ny);
  }
  AllocateCaseMaps(c);
  c.PermX[1][1] = 50, c.PermX[2][1] = 200, c.PermX[3][1] = 0;  // block (3, 1) is a null block
  c.PermY[2][1] = 80, c.PermY[2][2] = 120;
  const double h = 1e-6 * 200;
  const double numeric =
      (std::log(FacePermeability(200 + h, 50)) - std::log(FacePermeability(200 - h, 50))) / (2 * h);
  EXPECT_NEAR(DLogTransXDPermX(c, 2, 1, -1), numeric, 1e-9 * numeric);
  EXPECT_DOUBLE_EQ(DLogTransYDPermY(c, 2, 1, +1), 120.0 / (80.0 * 80.0 + 120.0 * 80.0));
  EXPECT_EQ(DLogTransXDPermX(c, 2, 1, +1), 0.0);  // toward the null block
  EXPECT_EQ(DLogTransXDPermX(c, 3, 1, -1), 0.0);  // the null block's own parameter: 0, not NaN
  c.PRefRock = 3000.0;
  c.RockComp = 4e-6;
  EXPECT_DOUBLE_EQ(PoroMultiplier(c, c.PRefRock), 1.0);
  EXPECT_DOUBLE_EQ(PoroMultiplier(c, 3500.0), 1.0 + 500.0 * 4e-6);
}

}  // namespace
}  // namespace palvane
