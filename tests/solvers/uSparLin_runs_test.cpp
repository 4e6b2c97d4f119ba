// The sparse Newton solve on the Jacobians the fully implicit formulation assembles for the
// bundled examples and for quarter five-spot and single-row floods, against the band solver; and
// whole runs of the executable with "SPARLIN" and with the band solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/RunFiles.h"
#include "core/RunOptions.h"
#include "drivers/RunCommand.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/uSparLin.h"
#include "wells/uPeaceman.h"

namespace palvane {
namespace {

using test::ReadTextFile;
using test::TScratchDir;
using test::WriteTextFile;

// `text` with the first occurrence of `from` replaced by `to`; `from` must occur.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("no \"" + from + "\" in the deck");
  return text.replace(at, from.size(), to);
}

// A bundled example turned fully implicit with the given solver word, the debug file on.
std::string ImplicitDeck(const std::string& example, const std::string& solver) {
  std::string deck = ReadTextFile(test::ExamplePath(example));
  deck =
      Replace(deck, "\nIMPES\nBAND\n", "\nIMPLICIT\n" + solver + "\nDEFAULT\nDEFAULT\nDEFAULT\n");
  return Replace(deck, "1 1 1 0 0", "1 1 1 0 1");
}

// The worked example on an nx x ny grid of uniform permeability, with the injector in block (1, 1)
// and the producer in the far corner (nx, ny): a quarter five-spot, or a line drive when ny = 1.
std::string CornerToCornerDeck(int nx, int ny, const std::string& solver) {
  std::string deck = ImplicitDeck("waterflood-3x2.dat", solver);
  deck = Replace(deck, "\n3             -- Nx", "\n" + std::to_string(nx) + " -- Nx");
  deck = Replace(deck, "\n2             -- Ny", "\n" + std::to_string(ny) + " -- Ny");
  deck = Replace(deck, "PERMX   ALL\n  100 120 150\n  100 120 150\n", "PERMX   CONST 120.0\n");
  return Replace(deck, "\n3 2 0.25",
                 "\n" + std::to_string(nx) + " " + std::to_string(ny) + " 0.25");
}

struct TDeckCase {
  std::string Name;
  std::string Deck;
};

std::vector<TDeckCase> DeckCases(const std::string& solver) {
  return {{"worked", ImplicitDeck("waterflood-3x2.dat", solver)},
          {"schedule", ImplicitDeck("waterflood-3x2-schedule.dat", solver)},
          {"fivespot", CornerToCornerDeck(8, 8, solver)},
          {"row", CornerToCornerDeck(6, 1, solver)}};
}

// The largest relative difference between two updates, relative to the larger one's largest entry.
double RelativeDifference(const TVector& a, const TVector& b) {
  double scale = 0.0, difference = 0.0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    scale = std::max({scale, std::fabs(a[k]), std::fabs(b[k])});
    difference = std::max(difference, std::fabs(a[k] - b[k]));
  }
  return scale > 0.0 ? difference / scale : difference;
}

class AssembledJacobians : public ::testing::Test {
 protected:
  void TearDown() override { deck_.Close(); }

  // Reads and builds the model of `deck` as the driver does, up to the initial state.
  void BuildModelOf(const std::string& deck) {
    c_ = TCase{};
    st_ = TState{};
    deck_.Close();
    c_.InputFileName = dir_.File("case.dat");
    WriteTextFile(c_.InputFileName, deck);
    ASSERT_TRUE(deck_.Open(c_.InputFileName));
    ReadCaseInput(c_, deck_, TRunOptions{});
    BeginState(c_, st_);
    ASSERT_TRUE(CheckInputData(c_));
    ComputeBulkVolume(c_);
    SetNullBlocks(c_);
    ComputeWellIndex(c_);
    ComputeTransmissibility(c_);
    ComputeFluidDerivatives(c_);
    InitializeState(c_, st_);
    ReleaseInitialMaps(c_);
  }

  // The Newton system of the first iteration of a time step of size Dt from the current state.
  void AssembleNextNewtonSystem() {
    DimVector(st_.StateVec, 2 * c_.NBlocks);
    DimVector(st_.NewtonRhs, 2 * c_.NBlocks);
    for (int j = 1; j <= c_.Ny; ++j)
      for (int i = 1; i <= c_.Nx; ++i) {
        st_.StateVec[2 * BlockNumber(c_, i, j) - 1] = st_.Pressure[i][j];
        st_.StateVec[2 * BlockNumber(c_, i, j)] = st_.WaterSat[i][j];
      }
    TAssemblyArrays arrays;
    ComputeImplicitPhaseTrans(c_, st_, arrays);
    ComputeResidual(c_, st_);
    DimMatrix(st_.Jacobian, 2 * c_.NBlocks, 4 * c_.Nx + 3);
    AssembleJacobian(c_, st_, arrays, st_.Dt);
  }

  TCase c_;
  TState st_;
  TRunFiles files_;
  TInputFile deck_;
  TScratchDir dir_{"sparlin-jacobians"};
};

// Report step by report step (each run with the band solver), the next Newton system solved both
// ways gives the same update to 1e-10 relative, and the sparse solve leaves Jacobian intact.
TEST_F(AssembledJacobians, SparseUpdateEqualsBandUpdate) {
  for (const TDeckCase& c : DeckCases("BAND")) {
    testing::internal::CaptureStdout();  // the reader's and the loop's console lines
    BuildModelOf(c.Deck);
    if (HasFatalFailure()) {
      testing::internal::GetCapturedStdout();
      return;
    }
    int checked = 0;
    TBandWorkspace bandWork;
    TNewtonWorkspace newton;
    while (!st_.LastReportStep) {
      ++st_.ReportStep;
      ApplyScheduleRecord(c_, st_, files_);
      st_.CumTime += st_.ReportStepSize;
      RunImplicitReportStep(c_, st_, files_, newton);

      AssembleNextNewtonSystem();
      const TMatrix jacobian = st_.Jacobian;
      const TVector rhs = st_.NewtonRhs;
      SolveNewtonSparse(c_, st_);
      const TVector sparse = st_.NewtonRhs;
      for (int r = 1; r <= 2 * c_.NBlocks; ++r)
        for (int s = 1; s <= 4 * c_.Nx + 3; ++s)
          ASSERT_EQ(st_.Jacobian[r][s], jacobian[r][s]) << c.Name;
      st_.NewtonRhs = rhs;
      SolveNewtonBand(c_, st_, bandWork);
      EXPECT_LT(RelativeDifference(sparse, st_.NewtonRhs), 1e-10)
          << c.Name << " step " << st_.ReportStep;
      EXPECT_GT(RelativeDifference(rhs, TVector(rhs.size(), 0.0)), 0.0) << c.Name;
      ++checked;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GE(checked, 2) << c.Name;
    deck_.Close();
  }
}

// Whether a report line names what differs between two runs of one case in two folders with two
// solvers: the timing lines and the set-up's solver line.
bool DiffersBetweenSolvers(const std::string& line) {
  return line.starts_with("Elapsed time:") || line.starts_with("Solver time :") ||
         line.starts_with("    Linear solver      :");
}

// The report, map, well and debug files of a run, the lines that differ between solvers left out
// and the run's folder written as "DIR/".
std::string RunFiles(const TScratchDir& dir, const std::string& deck) {
  WriteTextFile(dir.File("case.dat"), deck);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr, "");
  const std::string folder = dir.Path().string() + "/";
  std::string files;
  for (const std::string ext : {".out", ".pres", ".sw", ".well", ".debug"}) {
    for (std::string line : test::ReadLines(dir.File("case" + ext))) {
      if (DiffersBetweenSolvers(line)) continue;
      if (const std::size_t at = line.find(folder); at != std::string::npos)
        line.replace(at, folder.size(), "DIR/");
      files += line + "\n";
    }
  }
  return files;
}

TEST(SparseWholeRuns, GiveTheSameFiguresAsTheBandSolver) {
  const std::vector<TDeckCase> band = DeckCases("BAND");
  const std::vector<TDeckCase> sparse = DeckCases("SPARLIN");
  for (std::size_t k = 0; k < band.size(); ++k) {
    TScratchDir bandDir("sparlin-band"), sparseDir("sparlin-sparse");
    const std::string withBand = RunFiles(bandDir, band[k].Deck);
    const std::string withSparse = RunFiles(sparseDir, sparse[k].Deck);
    EXPECT_NE(withBand.find("CUMULATIVE PRODUCTION"), std::string::npos) << band[k].Name;
    EXPECT_EQ(withSparse, withBand) << band[k].Name;
  }
}

}  // namespace
}  // namespace palvane
