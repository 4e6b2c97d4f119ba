// The bounded quasi-Newton optimiser on functions whose minima are known: the Rosenbrock valley
// free and cut by a bound, a quadratic whose minimum lies outside the box, and its line search on
// one-dimensional functions, checked against the strong Wolfe conditions themselves.
#include "optimisers/BoundedLbfgs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace palvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Rosenbrock(const std::vector<double>& x, double& f, std::vector<double>& g) {
  const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
  f = a * a + 100.0 * b * b;
  g = {-2.0 * a - 400.0 * x[0] * b, 200.0 * b};
  return true;
}

TBoundedLbfgsOptions Generous() {
  TBoundedLbfgsOptions options;
  options.MaxEvaluations = 300;
  options.MaxLineSearchEvaluations = 10;
  options.RelativeChange = 0.0;
  options.ProjectedGradientTolerance = 1e-8;
  return options;
}

TEST(BoundedLbfgs, FindsTheRosenbrockMinimumFreeAndOnABound) {
  struct Case {
    double upperX;
    double x, y;
  };
  // With x <= 0.5 the valley floor y = x^2 leads to the bound, where (1 - x)^2 is least.
  for (const Case c : {Case{kInf, 1.0, 1.0}, Case{0.5, 0.5, 0.25}}) {
    const TBoundedLbfgsResult r = MinimiseBounded(Rosenbrock, {-1.2, 1.0}, {-kInf, -kInf}, {c.upperX, kInf}, Generous());
    EXPECT_EQ(r.Stop, "projected gradient small") << "upper bound " << c.upperX;
    EXPECT_NEAR(r.X[0], c.x, 1e-6);
    EXPECT_NEAR(r.X[1], c.y, 1e-6);
    EXPECT_LT(static_cast<int>(r.History.size()), 150);
  }
}

TEST(BoundedLbfgs, AQuadraticWithItsMinimumOutsideTheBoxEndsOnTheBounds) {
  // f = sum w_i (x_i - c_i)^2, ill-conditioned, with half the centres outside [0, 1].
  const std::vector<double> w{1, 10, 100, 3, 30, 0.3, 7, 70};
  const std::vector<double> c{-1, 0.5, 2, 0.25, 1.5, -0.5, 0.75, 3};
  auto quadratic = [&](const std::vector<double>& x, double& f, std::vector<double>& g) {
    f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      f += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
      g[i] = 2.0 * w[i] * (x[i] - c[i]);
    }
    return true;
  };
  const std::vector<double> lower(8, 0.0), upper(8, 1.0);
  const TBoundedLbfgsResult r = MinimiseBounded(quadratic, std::vector<double>(8, 0.6), lower, upper, Generous());
  EXPECT_EQ(r.Stop, "projected gradient small");
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(r.X[i], std::clamp(c[i], 0.0, 1.0), 1e-7) << i;
  EXPECT_LT(static_cast<int>(r.History.size()), 40);
  // Every accepted evaluation lowers the objective, and the result is the last accepted one.
  double last = kInf;
  for (const TEvaluationRecord& e : r.History) {
    if (!e.Accepted) continue;
    EXPECT_LE(e.F, last);
    last = e.F;
  }
  EXPECT_EQ(last, r.F);
}

TEST(BoundedLbfgs, StopsAtTheRunCapTheTargetAndAnInterruptWithTheBestPointSoFar) {
  TBoundedLbfgsOptions capped = Generous();
  capped.MaxEvaluations = 6;
  const TBoundedLbfgsResult cap = MinimiseBounded(Rosenbrock, {-1.2, 1.0}, {-kInf, -kInf}, {kInf, kInf}, capped);
  EXPECT_EQ(cap.Stop, "run cap reached");
  EXPECT_LE(cap.History.size(), 6u);
  EXPECT_LT(cap.F, 24.2);  // f(x0)

  TBoundedLbfgsOptions target = Generous();
  target.TargetRatio = 0.01;
  const TBoundedLbfgsResult hit = MinimiseBounded(Rosenbrock, {-1.2, 1.0}, {-kInf, -kInf}, {kInf, kInf}, target);
  EXPECT_EQ(hit.Stop, "objective reduced");
  EXPECT_LE(hit.F, 0.242);

  int calls = 0;
  auto stopsOnTheFifth = [&](const std::vector<double>& x, double& f, std::vector<double>& g) {
    return ++calls < 5 && Rosenbrock(x, f, g);
  };
  const TBoundedLbfgsResult stopped = MinimiseBounded(stopsOnTheFifth, {-1.2, 1.0}, {-kInf, -kInf}, {kInf, kInf}, Generous());
  EXPECT_EQ(stopped.Stop, "interrupted");
  double f = 0.0;
  std::vector<double> g(2);
  Rosenbrock(stopped.X, f, g);
  EXPECT_DOUBLE_EQ(f, stopped.F);
  EXPECT_LT(stopped.F, 24.2);
}

// A quadratic whose minimum (2, 2) lies beyond the constraint x + y <= 2, which the projection keeps:
// every point evaluated keeps it, and the minimisation ends near (1, 1), its nearest point.
TEST(BoundedLbfgs, AProjectionKeepsEveryEvaluatedPointInsideALinearConstraint) {
  std::vector<std::vector<double>> evaluated;
  const TObjectiveFunction quadratic = [&](const std::vector<double>& x, double& f, std::vector<double>& g) {
    evaluated.push_back(x);
    f = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0);
    g = {2.0 * (x[0] - 2.0), 2.0 * (x[1] - 2.0)};
    return true;
  };
  TBoundedLbfgsOptions options = Generous();
  options.MaxEvaluations = 60;
  options.RelativeChange = 1e-12;
  options.Project = [](std::vector<double>& x) {  // onto x + y <= 2 along (1, 1), within [0, 3]^2
    const double excess = 0.5 * (x[0] + x[1] - 2.0);
    if (excess <= 0.0) return;
    for (double& v : x) v = std::clamp(v - excess, 0.0, 3.0);
  };
  const TBoundedLbfgsResult result = MinimiseBounded(quadratic, {2.5, 0.5}, {0.0, 0.0}, {3.0, 3.0}, options);
  ASSERT_FALSE(evaluated.empty());
  for (const std::vector<double>& x : evaluated) EXPECT_LE(x[0] + x[1], 2.0 + 1e-12);
  EXPECT_NEAR(result.X[0], 1.0, 1e-3);
  EXPECT_NEAR(result.X[1], 1.0, 1e-3);
}

TEST(BoundedLbfgs, RefusesBoundsThatDoNotFit) {
  EXPECT_THROW(MinimiseBounded(Rosenbrock, {0.0, 0.0}, {0.0}, {1.0, 1.0}, {}), std::invalid_argument);
  EXPECT_THROW(MinimiseBounded(Rosenbrock, {0.0, 0.0}, {0.0, 2.0}, {1.0, 1.0}, {}), std::invalid_argument);
}

TEST(StrongWolfeSearch, ReturnsAPointThatMeetsBothConditions) {
  struct Case {
    const char* name;
    double (*phi)(double);
    double (*slope)(double);
    double alpha1;
  };
  const Case cases[] = {
      // The first trial lies far beyond the minimum at 1.5: the search must bracket and zoom.
      {"quadratic, long first step", [](double a) { return (a - 1.5) * (a - 1.5); },
       [](double a) { return 2.0 * (a - 1.5); }, 40.0},
      // The first trial is short: the search must extrapolate.
      {"quartic, short first step", [](double a) { return a * a * a * a - 8.0 * a; },
       [](double a) { return 4.0 * a * a * a - 8.0; }, 0.01},
      // A steep wall after a shallow dip.
      {"exponential wall", [](double a) { return -a + std::exp(4.0 * (a - 2.0)); },
       [](double a) { return -1.0 + 4.0 * std::exp(4.0 * (a - 2.0)); }, 10.0},
  };
  const double c1 = 1e-4, c2 = 0.1;
  for (const Case& c : cases) {
    auto line = [&](double a, double& phi, double& slope) {
      phi = c.phi(a);
      slope = c.slope(a);
      return true;
    };
    const TLinePoint start{0.0, c.phi(0.0), c.slope(0.0)};
    const TLineSearchResult r = StrongWolfeSearch(line, start, c.alpha1, 100.0, c1, c2, 20);
    ASSERT_TRUE(r.StrongWolfe) << c.name;
    EXPECT_LE(r.Point.Phi, start.Phi + c1 * r.Point.Alpha * start.Slope) << c.name;
    EXPECT_LE(std::abs(r.Point.Slope), c2 * std::abs(start.Slope)) << c.name;
    EXPECT_LT(r.Evaluations, 20) << c.name;
  }
}

TEST(StrongWolfeSearch, WithoutADescentDirectionFindsNothing) {
  auto rising = [](double a, double& phi, double& slope) {
    phi = a;
    slope = 1.0;
    return true;
  };
  const TLineSearchResult r = StrongWolfeSearch(rising, {0.0, 0.0, 1.0}, 1.0, 10.0, 1e-4, 0.9, 5);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Evaluations, 0);
}

}  // namespace
}  // namespace palvane
