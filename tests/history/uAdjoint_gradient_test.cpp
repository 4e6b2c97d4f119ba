// The strong check of history matching: the adjoint gradient of ObjDamp against central finite
// differences of ObjDamp, with the forward model re-run in-process with one parameter moved at a
// time, for every parameter kind (POR, PERMX, PERMY, PERMH) and every series kind (BHP, OPR, WPR,
// LPR, WIR, SW, PRESS), on wells under rate and under pressure control, with steady targets and
// with targets that change between report steps.
//
// The time steps of the deck do not depend on the parameters and the Newton tolerances are 1e-11,
// so the forward model is smooth in the parameters and converged far below the size of the
// differences. Each series is checked on its own: the adjoint sweep runs once per series with only
// that series active, and the objective of every perturbed run is evaluated per series likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HistoryModel.h"
#include "TestSupport.h"
#include "history/uAdjoint.h"
#include "history/uAdjointMatrix.h"
#include "history/uObservedData.h"
#include "implicit/NewtonLinearSystem.h"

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

// ObjDamp with only series j active.
double SeriesObjective(TCase& c, TState& st, TRunFiles& files, int j) {
  for (int i = 1; i <= c.NObsTimes; ++i)
    for (int s = 1; s <= c.NObsWells; ++s) c.ObsData[i].Active[s] = s == j ? 1 : 0;
  double objDamp = 0, objNoDamp = 0, objTrue = 0;
  int nData = 0;
  ComputeObjectiveFunction(c, st, files, objDamp, objNoDamp, objTrue, nData);
  return objDamp;
}

// The value of parameter p (the order of the gradient: POR, PERMX, PERMY, PERMH by block) moved by
// delta; PERMH moves PermX and PermY of the block together.
void MoveParameter(TCase& c, int p, double delta) {
  int i = 0, j = 0;
  BlockCoords(c, (p - 1) % c.NBlocks + 1, i, j);
  switch ((p - 1) / c.NBlocks) {
    case 0:
      c.PoroRef[i][j] += delta;
      break;
    case 1:
      c.PermX[i][j] += delta;
      break;
    case 2:
      c.PermY[i][j] += delta;
      break;
    default:
      c.PermX[i][j] += delta, c.PermY[i][j] += delta;
      break;
  }
}

double ParameterValue(const TCase& c, int p) {
  int i = 0, j = 0;
  BlockCoords(c, (p - 1) % c.NBlocks + 1, i, j);
  const int kind = (p - 1) / c.NBlocks;
  return kind == 0 ? c.PoroRef[i][j] : kind == 2 ? c.PermY[i][j] : c.PermX[i][j];
}

// The observed-data file: one record at the end of every time step but every fourth, and one after
// the end of the run, which is left out of the objective. The observations
// lie 1.5 or -1.2 standard deviations off the simulated values of the run in memory; damp factor
// 1.5.
std::string ObservationsOfThisRun(TCase& c, const TState& st) {
  std::vector<TObsWell> series(1);
  for (const TSeries& s : kSeries) {
    std::istringstream words(s.line);
    std::string first, second, i, j;
    words >> first >> second >> i >> j;
    series.push_back({first == "MONITOR" ? second + "[" + i + "," + j + "]" : first, second, 0});
  }
  c.ObsWells = series;  // as the reader will name them, so that SimulatedValue finds them
  c.NObsWells = static_cast<int>(kSeries.size());

  std::vector<double> times;
  for (int n = 1; n <= st.NSteps; ++n)
    if (n % 4 != 0) times.push_back(st.StepTimes[n]);
  times.push_back(st.StepTimes[st.NSteps] + 5.0);

  std::ostringstream file;
  file.precision(17);
  file << "0\n1.5\n" << kSeries.size() << '\n';
  for (const TSeries& s : kSeries) file << s.line << '\n';
  file << times.size() << '\n';
  for (std::size_t r = 0; r < times.size(); ++r) {
    file << "TIME " << times[r] << '\n';
    const int n = StepOfTime(st, times[r]);
    for (int j = 1; j <= c.NObsWells; ++j) {
      const double sigma = kSeries[j - 1].sigma;
      const double offset = (r + j) % 2 == 0 ? 1.5 : -1.2;
      file << "1 " << SimulatedValue(c, st, j, n) + offset * sigma << ' ' << sigma << '\n';
    }
  }
  return file.str();
}

// Adjoint and central-difference gradients of every series of one case.
struct TGradients {
  int NParams = 0, NBlocks = 0;
  int Switches = 0;                          // steps solved with another control than the step before
  std::vector<bool> NullBlockPerm;           // per parameter: a permeability of the null block
  std::vector<TVector> Adjoint;              // [series][parameter]
  std::vector<std::vector<double>> Central;  // [series][parameter]
};

using TReportStepHook = std::function<void(TState&, int)>;

TGradients ComputeGradients(const TReportStepHook& beforeReportStep,
                            const std::string& deckText = test::GradientDeck()) {
  TCase c;
  TState st;
  TRunFiles files;
  test::TScratchDir dir("palvane-gradient");
  test::TSilentConsole silence;
  const std::string deck = dir.File("grad.dat");
  test::WriteTextFile(deck, deckText);
  test::WriteTextFile(dir.File("grad.obs"), "0\n1.0\n1\nP1 BHP\n1\nTIME 5\n1 2000 10\n");
  const auto hook = [&](int reportStep) {
    if (beforeReportStep) beforeReportStep(st, reportStep);
  };
  const auto run = [&](const std::function<void()>& adjust) {
    test::RunForwardModel(c, st, files, deck, adjust, hook);
  };
  run({});
  test::WriteTextFile(dir.File("grad.obs"), ObservationsOfThisRun(c, st));

  TGradients g;
  run({});
  g.NParams = c.NParams;
  g.NBlocks = c.NBlocks;
  for (int w = 1; w <= c.NWells; ++w)
    for (int n = 2; n <= st.NSteps; ++n) g.Switches += st.Wells[w].SolvedControl[n] != st.Wells[w].SolvedControl[n - 1];
  const TVector baseStepTimes = st.StepTimes;
  const int nSeries = static_cast<int>(kSeries.size());
  g.Adjoint.resize(nSeries + 1);
  for (int j = 1; j <= nSeries; ++j) {
    SeriesObjective(c, st, files, j);  // leaves only series j active
    TNewtonWorkspace forward;  // nothing to free: RunForwardModel kept a workspace of its own
    ComputeGradientBySweep(c, st, files, forward, g.Adjoint[j]);
  }

  TVector values(g.NParams + 1);  // the parameters of the base run
  for (int p = 1; p <= g.NParams; ++p) values[p] = ParameterValue(c, p);
  g.NullBlockPerm.assign(g.NParams + 1, false);
  g.Central.assign(nSeries + 1, std::vector<double>(g.NParams + 1, 0.0));
  for (int p = 1; p <= g.NParams; ++p) {
    const double value = values[p];
    g.NullBlockPerm[p] = p > g.NBlocks && value == 0.0;
    if (g.NullBlockPerm[p]) continue;  // a null block conducts nothing at any permeability <= 0
    const double h = 1e-5 * value;
    std::vector<double> objective[2];
    for (const int side : {0, 1}) {
      run([&] { MoveParameter(c, p, side == 0 ? h : -h); });
      // A perturbed run must take the time steps of the base run to be the same discrete model.
      if (st.StepTimes != baseStepTimes) throw std::runtime_error("a perturbed run took other time steps");
      objective[side].resize(nSeries + 1);
      for (int j = 1; j <= nSeries; ++j) objective[side][j] = SeriesObjective(c, st, files, j);
    }
    for (int j = 1; j <= nSeries; ++j) g.Central[j][p] = (objective[0][j] - objective[1][j]) / (2.0 * h);
  }
  return g;
}

// The targets of three wells change between report steps: bottom-hole pressures of P3 and I2 and
// the liquid rate of P2 before step 2, the oil rate of P1 before step 3. (They are set directly,
// as the schedule would, but without the schedule's rewrite of the last step's history entry.)
void ChangeTargets(TState& st, int reportStep) {
  if (reportStep == 2) {
    st.Wells[4].Target = 2650.0;  // P3, "BHP"
    st.Wells[5].Target = 3450.0;  // I2, "BHP"
    st.Wells[3].Target = 170.0;   // P2, "LPR"
  }
  if (reportStep == 3) st.Wells[2].Target = 100.0;  // P1, "OPR"
}

const char* const kKindNames[] = {"POR", "PERMX", "PERMY", "PERMH"};

// Every entry of every series: non-negligible entries agree to `relative` (1e-4), the rest to 1e-8
// of the largest entry of the series; the null block's permeabilities get exactly 0, as do the
// series that do not move with the parameters (but `variable`, which a control switch makes move).
void ExpectAgreement(const TGradients& g, const std::string& variable = "", double relative = 1e-4) {
  for (int j = 1; j <= static_cast<int>(kSeries.size()); ++j) {
    SCOPED_TRACE("series " + kSeries[j - 1].line);
    const TVector& adjoint = g.Adjoint[j];
    const std::vector<double>& central = g.Central[j];
    ASSERT_EQ(static_cast<int>(adjoint.size()), g.NParams + 1);
    double scale = 0.0;
    for (int p = 1; p <= g.NParams; ++p) scale = std::max(scale, std::fabs(central[p]));
    if (j >= kFirstConstantSeries && kSeries[j - 1].line != variable) {
      EXPECT_EQ(scale, 0.0);
      for (int p = 1; p <= g.NParams; ++p) EXPECT_EQ(adjoint[p], 0.0) << "parameter " << p;
      continue;
    }
    ASSERT_GT(scale, 0.0);
    int compared = 0;
    for (int p = 1; p <= g.NParams; ++p) {
      const int kind = (p - 1) / g.NBlocks, block = (p - 1) % g.NBlocks + 1;
      SCOPED_TRACE(std::string(kKindNames[kind]) + " of block " + std::to_string(block));
      ASSERT_TRUE(std::isfinite(adjoint[p]));
      if (g.NullBlockPerm[p]) {
        EXPECT_EQ(adjoint[p], 0.0);
      } else if (std::fabs(central[p]) < 1e-6 * scale) {
        EXPECT_LT(std::fabs(adjoint[p] - central[p]), 1e-8 * scale);
      } else {
        ++compared;
        EXPECT_LT(std::fabs(adjoint[p] - central[p]), relative * std::fabs(central[p]))
            << "adjoint " << adjoint[p] << ", central difference " << central[p];
      }
    }
    EXPECT_GT(compared, g.NParams / 2);
  }
}

// The gradient deck with another solver word: the forward run and the adjoint systems both use it.
std::string DeckWithSolver(const std::string& word) {
  std::string deck = test::GradientDeck();
  return deck.replace(deck.find("IMPLICIT\nBAND\n"), 14, "IMPLICIT\n" + word + "\n");
}

class AdjointGradientWithSolver : public ::testing::TestWithParam<const char*> {};

TEST_P(AdjointGradientWithSolver, AgreesWithCentralDifferencesForEverySeriesAndParameterKind) {
  ExpectAgreement(ComputeGradients({}, DeckWithSolver(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(SolverWords, AdjointGradientWithSolver,
                         ::testing::Values("BAND", "SPARLIN", "SPARSELU", "CPR"),
                         [](const ::testing::TestParamInfo<const char*>& word) { return std::string(word.param); });

TEST(AdjointGradient, AgreesWhenWellTargetsChangeBetweenReportSteps) {
  ExpectAgreement(ComputeGradients(ChangeTargets));
}

// P1 produces its oil rate until its bottom-hole pressure falls to the limit 2780, goes on under
// that limit, and comes back to the rate when the rate rises above it: each switch rewrites the
// control of the step that found it, while that step was solved with the control before.
TEST(AdjointGradient, AgreesWhenAProducerSwitchesFromItsRateToItsBhpLimitAndBack) {
  std::string deck = test::GradientDeck();
  const std::string p1 = "P1\nProducer\nOPR 120.0\nBHP 500.0\n";
  deck.replace(deck.find(p1), p1.size(), "P1\nProducer\nOPR 120.0\nBHP 2780.0\n");
  const TGradients g = ComputeGradients({}, deck);
  EXPECT_GE(g.Switches, 2);
  ExpectAgreement(g, "P1 OPR");
}

// The producer P3 on its bottom-hole pressure moved into the block of the injector I2 on its own:
// both wells take part in that block's equations, and the permeability derivatives of their rates
// through the two well indices add up (taking one of them misses by many times the derivative). The
// water that I2 puts in and P3 takes out of one block makes the forward model stiffer, and a few
// small entries of the central differences carry errors of some 1e-4 of themselves.
TEST(AdjointGradient, AgreesWithTwoBhpWellsInOneBlock) {
  std::string deck = test::GradientDeck();
  const std::string p3 = "3 2 0.25 0.0 0.0\n";
  deck.replace(deck.find(p3), p3.size(), "4 3 0.25 0.0 0.0\n");
  ExpectAgreement(ComputeGradients({}, deck), "", 1e-3);
}

// PERMH moves kx and ky of a block together. At a well block with kx != ky the well index then
// changes by dWI/dkx + dWI/dky, which is what the observed well data follow; WI/k (the derivative
// for kx = ky) would be a few per cent off there.
TEST(AdjointGradientAnisotropicWells, PermHAtAWellBlockFollowsBothWellIndexDerivatives) {
  TCase c;
  TState st;
  TRunFiles files;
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
  test::RunForwardModel(c, st, files, deckPath);
  TVector adjoint;
  TNewtonWorkspace forward;  // nothing to free: RunForwardModel kept a workspace of its own
  ComputeGradientBySweep(c, st, files, forward, adjoint);
  const int nBlocks = c.NBlocks;
  const TVector baseStepTimes = st.StepTimes;
  const double kx[2] = {c.PermX[4][1], c.PermX[3][2]};  // blocks 4 and 7
  const double ky[2] = {c.PermY[4][1], c.PermY[3][2]};
  for (const int block : {4, 7}) {
    for (const int kind : {1, 2, 3}) {
      const int p = kind * nBlocks + block;
      const double h = 1e-5 * (kind == 2 ? ky[block == 7] : kx[block == 7]);
      double objective[2] = {0, 0};
      for (const int side : {0, 1}) {
        test::RunForwardModel(c, st, files, deckPath, [&] { MoveParameter(c, p, side == 0 ? h : -h); });
        ASSERT_EQ(st.StepTimes, baseStepTimes);
        double objNoDamp = 0, objTrue = 0;
        int nData = 0;
        ComputeObjectiveFunction(c, st, files, objective[side], objNoDamp, objTrue, nData);
      }
      const double central = (objective[0] - objective[1]) / (2.0 * h);
      EXPECT_LT(std::fabs(adjoint[p] - central), 1e-4 * std::fabs(central))
          << kKindNames[kind] << " of block " << block << ": adjoint " << adjoint[p]
          << ", central difference " << central;
    }
  }
}

}  // namespace
}  // namespace palvane

namespace palvane {
namespace {

// One forward run, then the sweep with each solver word on the same state files: the sparse LU
// with its transposed factors, SPARLIN on the transposed band and the CPR iteration on the
// transposed system (to 1e-12) all give the band solver's gradient to 1e-10 of its largest entry.
TEST(AdjointGradientSolvers, EverySolverWordGivesTheBandGradientOnTheSameStates) {
  TCase c;
  TState st;
  TRunFiles files;
  test::TScratchDir dir("palvane-gradient-solvers");
  test::TSilentConsole silence;
  test::WriteTextFile(dir.File("grad.dat"), test::GradientDeck());
  test::WriteTextFile(dir.File("grad.obs"),
                      "0\n1.0\n3\nP1 BHP\nP3 OPR\nMONITOR SW 2 2\n3\n"
                      "TIME 10\n1 2750 10\n1 260 5\n1 0.26 0.01\n"
                      "TIME 20\n1 2780 10\n1 265 5\n1 0.27 0.01\n"
                      "TIME 30\n1 2790 10\n1 220 5\n1 0.28 0.01\n");
  test::RunForwardModel(c, st, files, dir.File("grad.dat"));
  TVector band;
  TNewtonWorkspace forward;  // nothing to free: RunForwardModel kept a workspace of its own
  ComputeGradientBySweep(c, st, files, forward, band);
  double scale = 0.0;
  for (int p = 1; p <= c.NParams; ++p) scale = std::max(scale, std::fabs(band[p]));
  ASSERT_GT(scale, 0.0);
  for (const auto& [solver, tolerance] :
       {std::pair{TSolverKind::kSparseLu, 1e-10}, std::pair{TSolverKind::kSparlin, 1e-10},
        std::pair{TSolverKind::kCpr, 1e-10}}) {
    SCOPED_TRACE(SolverWord(solver));
    c.LinSolver = solver;
    TVector other;
    ComputeGradientBySweep(c, st, files, forward, other);
    ASSERT_EQ(other.size(), band.size());
    double worst = 0.0;
    for (int p = 1; p <= c.NParams; ++p) worst = std::max(worst, std::fabs(other[p] - band[p]) / scale);
    EXPECT_LT(worst, tolerance);
  }
}

}  // namespace
}  // namespace palvane
