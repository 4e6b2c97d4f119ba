// The strong check of history matching: the adjoint gradient of ObjDamp against central finite
// differences of ObjDamp, with the forward model re-run in-process with one parameter moved at a
// time, for every parameter kind (POR, PERMX, PERMY, PERMH) and every series kind (BHP, OPR, WPR,
// LPR, WIR, SW, PRESS), on wells under rate and under pressure control.
//
// The deck has fixed 5-day time steps and Newton tolerances of 1e-11, so the forward model is smooth
// in the parameters and converged far below the size of the differences. Each series is checked on
// its own: the adjoint sweep runs once per series with only that series active, and the objective
// of every perturbed run is evaluated per series in the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "HistoryModel.h"
#include "TestSupport.h"
#include "core/uGlobalVariables.h"
#include "history/uAdjoint.h"
#include "history/uAdjointMatrix.h"
#include "history/uObservedData.h"

namespace palvane {
namespace {

struct TSeries {
  std::string line;  // as in the observed-data file
  double sigma;
};

// Every series kind on every well set-up, the series measured under their own control (whose
// gradient is 0), a series of a well that does not exist and a monitor series without a monitor.
const std::vector<TSeries> kSeries = {
    {"I1 BHP", 10.0},
    {"I2 WIR", 5.0},
    {"P1 BHP", 10.0},
    {"P1 WPR", 0.5},
    {"P1 LPR", 5.0},
    {"P2 BHP", 10.0},
    {"P2 OPR", 5.0},
    {"P2 WPR", 0.5},
    {"P3 OPR", 5.0},
    {"P3 WPR", 0.5},
    {"P3 LPR", 5.0},
    {"MONITOR SW 2 2", 0.002},
    {"MONITOR PRESS 3 1", 10.0},
    {"P1 OPR", 5.0},
    {"I1 WIR", 5.0},
    {"P3 BHP", 10.0},
    {"I2 BHP", 10.0},
    {"NOWELL OPR", 5.0},
    {"MONITOR SW 1 2", 0.01},
};
const int kFirstConstantSeries = 14;  // from here on the simulated values do not depend on m

// Observation times: every step end but 15 days, and 12 days, which ends no step.
const std::vector<double> kTimes = {5.0, 10.0, 12.0, 20.0, 25.0, 30.0};

// ObjDamp with only series j active.
double SeriesObjective(int j) {
  for (int i = 1; i <= NObsTimes; ++i)
    for (int s = 1; s <= NObsWells; ++s) ObsData[i].Active[s] = s == j ? 1 : 0;
  double objDamp = 0, objNoDamp = 0, objTrue = 0;
  int nData = 0;
  ComputeObjectiveFunction(objDamp, objNoDamp, objTrue, nData);
  return objDamp;
}

// The value of parameter p (the order of the gradient: POR, PERMX, PERMY, PERMH by block) moved by
// delta; PERMH moves PermX and PermY of the block together.
void MoveParameter(int p, double delta) {
  int i = 0, j = 0;
  BlockCoords((p - 1) % NBlocks + 1, i, j);
  switch ((p - 1) / NBlocks) {
    case 0:
      PoroRef[i][j] += delta;
      break;
    case 1:
      PermX[i][j] += delta;
      break;
    case 2:
      PermY[i][j] += delta;
      break;
    default:
      PermX[i][j] += delta, PermY[i][j] += delta;
      break;
  }
}

double ParameterValue(int p) {
  int i = 0, j = 0;
  BlockCoords((p - 1) % NBlocks + 1, i, j);
  const int kind = (p - 1) / NBlocks;
  return kind == 0 ? PoroRef[i][j] : kind == 2 ? PermY[i][j] : PermX[i][j];
}

// Adjoint and finite-difference gradients of every series, computed once for the whole suite.
struct TGradients {
  int NParams = 0, NBlocks = 0;
  std::vector<bool> NullBlockPerm;           // per parameter: a permeability of the null block
  std::vector<TVector> Adjoint;              // [series][parameter]
  std::vector<std::vector<double>> Central;  // [series][parameter]
  TVector BaseStepTimes;
};

class AdjointGradient : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TScratchDir("palvane-gradient");
    gradients_ = new TGradients;
    test::TSilentConsole silence;
    const std::string deck = dir_->File("grad.dat");
    test::WriteTextFile(deck, test::GradientDeck());
    test::WriteTextFile(dir_->File("grad.obs"), "0\n1.0\n1\nP1 BHP\n1\nTIME 5\n1 2000 10\n");
    test::RunForwardModel(deck);
    WriteObservations();

    TGradients& g = *gradients_;
    test::RunForwardModel(deck);
    g.NParams = NParams;
    g.NBlocks = NBlocks;
    g.BaseStepTimes = StepTimes;
    const int nSeries = static_cast<int>(kSeries.size());
    g.Adjoint.resize(nSeries + 1);
    for (int j = 1; j <= nSeries; ++j) {
      SeriesObjective(j);  // only series j active
      ComputeGradientBySweep(g.Adjoint[j]);
    }

    g.NullBlockPerm.assign(NParams + 1, false);
    g.Central.assign(nSeries + 1, std::vector<double>(NParams + 1, 0.0));
    for (int p = 1; p <= g.NParams; ++p) {
      test::RunForwardModel(deck);  // the base values
      const double value = ParameterValue(p);
      g.NullBlockPerm[p] = p > g.NBlocks && value == 0.0;
      if (g.NullBlockPerm[p]) continue;  // a null block conducts nothing at any permeability <= 0
      const double h = 1e-5 * value;
      std::vector<double> up(nSeries + 1), down(nSeries + 1);
      test::RunForwardModel(deck, [&] { MoveParameter(p, h); });
      CheckSameTimeSteps();
      for (int j = 1; j <= nSeries; ++j) up[j] = SeriesObjective(j);
      test::RunForwardModel(deck, [&] { MoveParameter(p, -h); });
      CheckSameTimeSteps();
      for (int j = 1; j <= nSeries; ++j) down[j] = SeriesObjective(j);
      for (int j = 1; j <= nSeries; ++j) g.Central[j][p] = (up[j] - down[j]) / (2.0 * h);
    }
    ResetModelState();
  }

  static void TearDownTestSuite() {
    delete gradients_;
    delete dir_;
    gradients_ = nullptr;
    dir_ = nullptr;
  }

  // Observations at kTimes, offset from the simulated values by 1.5 or -1.2 standard deviations
  // (a record that matches no step takes the values of entry 0); damp factor 1.5.
  static void WriteObservations() {
    std::ostringstream file;
    file << "0\n1.5\n" << kSeries.size() << '\n';
    for (const TSeries& s : kSeries) file << s.line << '\n';
    // The series as read, so that SimulatedValue can look them up against this run.
    std::vector<TObsWell> series(1);
    for (const TSeries& s : kSeries) {
      std::istringstream words(s.line);
      TObsWell one;
      std::string first, second, i, j;
      words >> first >> second >> i >> j;
      one.Name = first == "MONITOR" ? second + "[" + i + "," + j + "]" : first;
      one.Kind = second;
      series.push_back(one);
    }
    ObsWells = series;
    NObsWells = static_cast<int>(kSeries.size());
    file << kTimes.size() << '\n';
    for (std::size_t r = 0; r < kTimes.size(); ++r) {
      file << "TIME " << kTimes[r] << '\n';
      const int n = StepOfTime(kTimes[r]);
      for (int j = 1; j <= NObsWells; ++j) {
        const double sigma = kSeries[j - 1].sigma;
        const double offset = (r + j) % 2 == 0 ? 1.5 : -1.2;
        file.precision(17);
        file << "1 " << SimulatedValue(j, n) + offset * sigma << ' ' << sigma << '\n';
      }
    }
    test::WriteTextFile(dir_->File("grad.obs"), file.str());
  }

  // A perturbed run must take the time steps of the base run, or it is not the same discrete model.
  static void CheckSameTimeSteps() {
    if (StepTimes != gradients_->BaseStepTimes)
      throw std::runtime_error("a perturbed run took other time steps");
  }

  static test::TScratchDir* dir_;
  static TGradients* gradients_;
};

test::TScratchDir* AdjointGradient::dir_ = nullptr;
TGradients* AdjointGradient::gradients_ = nullptr;

const char* const kKindNames[] = {"POR", "PERMX", "PERMY", "PERMH"};

TEST_P(AdjointGradient, AgreesWithCentralDifferencesOfTheObjective) {
  const int j = GetParam();
  const TGradients& g = *gradients_;
  const TVector& adjoint = g.Adjoint[j];
  const std::vector<double>& central = g.Central[j];
  ASSERT_EQ(static_cast<int>(adjoint.size()), g.NParams + 1);

  double scale = 0.0;
  for (int p = 1; p <= g.NParams; ++p) scale = std::max(scale, std::fabs(central[p]));
  if (j >= kFirstConstantSeries) {
    // The simulated values of these series do not move with the parameters.
    EXPECT_EQ(scale, 0.0);
    for (int p = 1; p <= g.NParams; ++p) EXPECT_EQ(adjoint[p], 0.0) << "parameter " << p;
    return;
  }
  ASSERT_GT(scale, 0.0);

  int compared = 0;
  for (int p = 1; p <= g.NParams; ++p) {
    const int kind = (p - 1) / g.NBlocks, block = (p - 1) % g.NBlocks + 1;
    SCOPED_TRACE(std::string(kKindNames[kind]) + " of block " + std::to_string(block));
    ASSERT_TRUE(std::isfinite(adjoint[p]));
    if (g.NullBlockPerm[p]) {
      EXPECT_EQ(adjoint[p], 0.0);
      continue;
    }
    if (std::fabs(central[p]) < 1e-6 * scale) {
      EXPECT_LT(std::fabs(adjoint[p] - central[p]), 1e-8 * scale);  // negligible entries
      continue;
    }
    ++compared;
    EXPECT_LT(std::fabs(adjoint[p] - central[p]), 1e-4 * std::fabs(central[p]))
        << "adjoint " << adjoint[p] << ", central difference " << central[p];
  }
  EXPECT_GT(compared, g.NParams / 2);
}

// PERMH moves kx and ky of a block together. At a well block with kx != ky the well index then
// changes by dWI/dkx + dWI/dky, which is what the observed well data follow; WI/k (the derivative
// for kx = ky) would be a few per cent off there.
TEST(AdjointGradientAnisotropicWells, PermHAtAWellBlockFollowsBothWellIndexDerivatives) {
  test::TScratchDir dir("palvane-gradient-anisotropic");
  test::TSilentConsole silence;
  std::string deck = test::GradientDeck();
  const std::string isotropic = "PERMY ALL\n150 160 120 180\n100 75 200 140\n";
  deck.replace(deck.find(isotropic), isotropic.size(), "PERMY ALL\n150 160 120 120\n100 75 150 140\n");
  const std::string deckPath = dir.File("grad.dat");
  test::WriteTextFile(deckPath, deck);
  // P1 (on "OPR", block 4) through its bottom-hole pressure, P3 (on "BHP", block 7) through its rate.
  test::WriteTextFile(dir.File("grad.obs"),
                      "0\n1.0\n2\nP1 BHP\nP3 OPR\n3\n"
                      "TIME 10\n1 2750 10\n1 260 5\n"
                      "TIME 20\n1 2780 10\n1 265 5\n"
                      "TIME 30\n1 2790 10\n1 220 5\n");
  test::RunForwardModel(deckPath);
  TVector adjoint;
  ComputeGradientBySweep(adjoint);
  const int nBlocks = NBlocks;
  const TVector baseStepTimes = StepTimes;
  for (const int block : {4, 7}) {
    for (const int kind : {1, 2, 3}) {
      const int p = kind * nBlocks + block;
      test::RunForwardModel(deckPath);
      const double h = 1e-5 * ParameterValue(p);
      double objective[2] = {0, 0};
      for (const int side : {0, 1}) {
        test::RunForwardModel(deckPath, [&] { MoveParameter(p, side == 0 ? h : -h); });
        ASSERT_EQ(StepTimes, baseStepTimes);
        double objNoDamp = 0, objTrue = 0;
        int nData = 0;
        ComputeObjectiveFunction(objective[side], objNoDamp, objTrue, nData);
      }
      const double central = (objective[0] - objective[1]) / (2.0 * h);
      EXPECT_LT(std::fabs(adjoint[p] - central), 1e-4 * std::fabs(central))
          << kKindNames[kind] << " of block " << block << ": adjoint " << adjoint[p]
          << ", central difference " << central;
    }
  }
  ResetModelState();
}

std::string SeriesName(const ::testing::TestParamInfo<int>& info) {
  std::string name = kSeries[info.param - 1].line;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EverySeries, AdjointGradient,
                         ::testing::Range(1, static_cast<int>(kSeries.size()) + 1), SeriesName);

}  // namespace
}  // namespace palvane
