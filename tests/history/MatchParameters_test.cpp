// The parameters of a history match: set-up and refusals, the maps of the variables, the chain rule
// from the adjoint gradient to the variables, and the regularisation gradient, both against central
// differences.
#include "history/MatchParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "TestSupport.h"
#include "core/Case.h"

namespace palvane {
namespace {

// A 3 x 2 grid with block (2, 2) null, varied maps, history matching and its gradient on.
TCase MatchCase(bool por, bool permX, bool permY, bool permH) {
  TCase c;
  c.Nx = 3;
  c.Ny = 2;
  c.NBlocks = c.Nx * c.Ny;
  AllocateCaseMaps(c);
  c.AdjointOn = c.GradientOn = true;
  c.ParamPor = por;
  c.ParamPermX = permX;
  c.ParamPermY = permY;
  c.ParamPermH = permH;
  c.NParams = (por + permX + permY + permH) * c.NBlocks;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      c.BlockActive[i][j] = i == 2 && j == 2 ? 0 : 1;
      c.PoroRef[i][j] = 0.1 + 0.02 * i + 0.03 * j;
      c.PermX[i][j] = 50.0 * i + 20.0 * j;
      c.PermY[i][j] = permH ? c.PermX[i][j] : 10.0 * i + 35.0 * j;
    }
  return c;
}

// Central differences of f at x, step h in every variable.
std::vector<double> CentralDifferences(const std::function<double(const std::vector<double>&)>& f,
                                       const std::vector<double>& x, double h) {
  std::vector<double> g(x.size());
  for (std::size_t v = 0; v < x.size(); ++v) {
    std::vector<double> up = x, down = x;
    up[v] += h;
    down[v] -= h;
    g[v] = (f(up) - f(down)) / (2.0 * h);
  }
  return g;
}

// The variables moved away from the start, differently in each.
std::vector<double> Moved(const TMatchSetup& setup) {
  std::vector<double> x = setup.Start;
  for (std::size_t v = 0; v < x.size(); ++v) x[v] += 0.1 * std::sin(1.0 + 2.0 * static_cast<double>(v));
  return x;
}

TEST(MatchParameters, SetUpGivesOneVariablePerKindAndNonNullBlockInsideTheBounds) {
  TCase c = MatchCase(true, true, true, false);
  c.PermX[1][1] = 20000.0;  // above the default high bound
  c.PoroRef[3][1] = 0.001;  // below the default low bound
  TMatchSetup setup;
  ASSERT_EQ(SetUpMatch(c, TMatchBounds(), setup), "");
  EXPECT_EQ(setup.Blocks, (std::vector<int>{1, 2, 3, 4, 6}));
  ASSERT_EQ(setup.Start.size(), 15u);
  EXPECT_EQ(setup.MovedOntoBounds, 2);
  EXPECT_DOUBLE_EQ(setup.Start[2], std::log(0.01));        // porosity of block 3
  EXPECT_DOUBLE_EQ(setup.Start[5], std::log(10000.0));     // PERMX of block 1
  EXPECT_DOUBLE_EQ(setup.Start[10], std::log(c.PermY[1][1]));  // PERMY of block 1
  for (std::size_t v = 0; v < setup.Start.size(); ++v) {
    EXPECT_LE(setup.Lower[v], setup.Start[v]);
    EXPECT_LE(setup.Start[v], setup.Upper[v]);
  }

  // The maps of the start: the deck's, except the two values moved onto the bounds; the null
  // block keeps the deck's values.
  const TMatchMaps maps = MatchedMaps(setup, setup.Start);
  EXPECT_NEAR(maps.PermX[0], 10000.0, 1e-9);
  EXPECT_NEAR(maps.Poro[2], 0.01, 1e-15);
  EXPECT_NEAR(maps.PermY[5], c.PermY[3][2], 1e-9);
  EXPECT_EQ(maps.PermX[4], c.PermX[2][2]);
}

TEST(MatchParameters, RefusesDecksItCannotMatch) {
  struct TRefusal {
    const char* Name;
    std::function<void(TCase&)> Change;
    const char* Fault;  // a part of the message
  };
  const TRefusal refusals[] = {
      {"gradient off", [](TCase& c) { c.GradientOn = false; }, "GRADIENT ON"},
      {"no kind", [](TCase& c) { c.ParamPermH = false; }, "at least one parameter kind"},
      {"PERMH with PERMX", [](TCase& c) { c.ParamPermX = true; }, "select PERMH alone"},
      {"PERMH where ky differs", [](TCase& c) { c.PermY[3][1] = 1.0; }, "block 3,1"},
      {"no active block",
       [](TCase& c) {
         for (int j = 1; j <= c.Ny; ++j)
           for (int i = 1; i <= c.Nx; ++i) c.BlockActive[i][j] = 0;
       },
       "active block"},
  };
  for (const TRefusal& r : refusals) {
    TCase c = MatchCase(false, false, false, true);
    r.Change(c);
    TMatchSetup setup;
    EXPECT_NE(SetUpMatch(c, TMatchBounds(), setup).find(r.Fault), std::string::npos) << r.Name;
  }
  const TCase c = MatchCase(false, false, false, true);
  TMatchSetup setup;
  EXPECT_NE(SetUpMatch(c, {10.0, 1.0, 0.01, 0.5}, setup), "");
  EXPECT_NE(BoundsFault({0.01, 100.0, 0.1, 1.5}), "");
  EXPECT_NE(BoundsFault({0.0, 100.0, 0.1, 0.3}), "");
  EXPECT_EQ(BoundsFault(TMatchBounds()), "");
}

// A smooth objective of the maps with its plain gradient laid out as the adjoint's: kind blocks
// of NBlocks entries, PERMH as dO/dkx + dO/dky. The variable gradient must be its chain rule.
TEST(MatchParameters, VariableGradientIsTheChainRuleOfThePlainGradient) {
  const struct {
    bool Por, PermX, PermY, PermH;
  } selections[] = {{true, true, true, false}, {true, false, false, true}, {false, false, true, false}};
  for (const auto& s : selections) {
    const TCase c = MatchCase(s.Por, s.PermX, s.PermY, s.PermH);
    TMatchSetup setup;
    ASSERT_EQ(SetUpMatch(c, TMatchBounds(), setup), "");
    const auto objective = [&](const TMatchMaps& m) {
      double o = 0.0;
      for (std::size_t e = 0; e < m.Poro.size(); ++e) {
        const double w = static_cast<double>(e);
        o += (w + 1.0) * m.Poro[e] * m.Poro[e] + 1e-4 * (w + 2.0) * m.PermX[e] * m.PermX[e] +
             3e-4 * m.PermY[e] * m.PermX[e];
      }
      return o;
    };
    const std::vector<double> x = Moved(setup);
    const TMatchMaps m = MatchedMaps(setup, x);
    TVector grad(static_cast<std::size_t>(c.NParams) + 1, 0.0);
    std::size_t r = 1;
    for (TMatchKind kind : setup.Kinds)
      for (std::size_t e = 0; e < m.Poro.size(); ++e, ++r) {
        const double w = static_cast<double>(e);
        const double dPoro = 2.0 * (w + 1.0) * m.Poro[e];
        const double dKx = 2e-4 * (w + 2.0) * m.PermX[e] + 3e-4 * m.PermY[e];
        const double dKy = 3e-4 * m.PermX[e];
        grad[r] = kind == TMatchKind::kPorosity ? dPoro
                  : kind == TMatchKind::kPermX  ? dKx
                  : kind == TMatchKind::kPermY  ? dKy
                                                : dKx + dKy;
      }
    std::vector<double> g;
    ASSERT_TRUE(VariableGradient(setup, x, grad, g));
    const std::vector<double> fd = CentralDifferences(
        [&](const std::vector<double>& y) { return objective(MatchedMaps(setup, y)); }, x, 1e-6);
    for (std::size_t v = 0; v < x.size(); ++v)
      EXPECT_NEAR(g[v], fd[v], 1e-6 * (1.0 + std::abs(fd[v]))) << "variable " << v;

    TVector tooShort(static_cast<std::size_t>(c.NParams), 0.0);
    EXPECT_FALSE(VariableGradient(setup, x, tooShort, g));
  }
}

TEST(MatchParameters, RegularisationGradientMatchesCentralDifferences) {
  const TCase c = MatchCase(true, true, false, false);
  TMatchSetup setup;
  ASSERT_EQ(SetUpMatch(c, TMatchBounds(), setup), "");
  const double weight = 0.7;
  const auto term = [&](const std::vector<double>& y) {
    std::vector<double> unused(y.size(), 0.0);
    return AddRegularisation(setup, weight, y, unused);
  };
  const std::vector<double> x = Moved(setup);
  std::vector<double> g(x.size(), 1.0);  // the term's gradient is added to what is there
  const double value = AddRegularisation(setup, weight, x, g);
  EXPECT_GT(value, 0.0);
  const std::vector<double> fd = CentralDifferences(term, x, 1e-6);
  for (std::size_t v = 0; v < x.size(); ++v) EXPECT_NEAR(g[v] - 1.0, fd[v], 1e-7) << v;

  // At the start the term and its gradient are 0; in ln(md) one unit away it is the weight.
  std::vector<double> zero(x.size(), 0.0);
  EXPECT_EQ(AddRegularisation(setup, weight, setup.Start, zero), 0.0);
  for (double v : zero) EXPECT_EQ(v, 0.0);
  std::vector<double> oneUnit = setup.Start;
  oneUnit.back() += 1.0;  // the PERMX of the last block
  EXPECT_NEAR(AddRegularisation(setup, weight, oneUnit, zero), weight, 1e-15);
}

// The matched maps written into a case are what a new set-up of that case starts from: the
// variables come back, and the null block keeps the deck's values.
TEST(MatchParameters, AppliedMapsAreWhatTheNextSetUpStartsFrom) {
  TCase c = MatchCase(true, false, false, true);
  TMatchSetup setup;
  ASSERT_EQ(SetUpMatch(c, TMatchBounds(), setup), "");
  const std::vector<double> x = Moved(setup);
  const double nullPoro = c.PoroRef[2][2], nullPermY = c.PermY[2][2];
  ApplyMatchMaps(c, MatchedMaps(setup, x), c.Nx, c.Ny);
  EXPECT_EQ(c.PoroRef[2][2], nullPoro);
  EXPECT_EQ(c.PermY[2][2], nullPermY);
  EXPECT_EQ(c.PermX[3][1], c.PermY[3][1]);  // PERMH moves both
  TMatchSetup again;
  ASSERT_EQ(SetUpMatch(c, TMatchBounds(), again), "");
  ASSERT_EQ(again.Start.size(), x.size());
  for (std::size_t v = 0; v < x.size(); ++v) EXPECT_NEAR(again.Start[v], x[v], 1e-14) << v;
}

}  // namespace
}  // namespace palvane
