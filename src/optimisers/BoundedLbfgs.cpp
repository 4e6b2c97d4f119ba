/*
 * Minimises a function inside a box with limited-memory quasi-Newton steps. Each iteration turns
 * the gradient and the stored correction pairs into a direction over the free variables, searches
 * along it, and derives a new pair from the accepted step. A search that stays inside the box uses
 * bracketing and cubic interpolation; one that meets a bound early, or has a projection to apply,
 * backtracks on projected points. Evaluations made by the minimiser go through one logging method,
 * and the log's length is the count checked against the run cap.
 */
#include "optimisers/BoundedLbfgs.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>

namespace palvane {
namespace {

using TVec = std::vector<double>;

// The length is taken from a, so b must be at least as long.
double Dot(const TVec& a, const TVec& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// max |P(x - g) - x|: zero exactly at a point that satisfies the bound-constrained optimality
// conditions.
double ProjectedGradientNorm(const TVec& x, const TVec& g, const TVec& lower, const TVec& upper) {
  // With x = 0.9, an upper bound of 1 and g = -0.5, the step to 1.4 is clamped to 1 and the
  // variable contributes 0.1, not 0.5.
  double norm = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i)
    norm = std::max(norm, std::abs(Clamp(x[i] - g[i], lower[i], upper[i]) - x[i]));
  return norm;
}

// A variable is held when it sits on a bound and the gradient pushes it outward.
std::vector<bool> FreeVariables(const TVec& x, const TVec& g, const TVec& lower, const TVec& upper) {
  // A variable on a bound with zero gradient stays free, so the direction may still move it.
  std::vector<bool> free(x.size(), true);
  for (std::size_t i = 0; i < x.size(); ++i)
    if ((x[i] <= lower[i] && g[i] > 0.0) || (x[i] >= upper[i] && g[i] < 0.0)) free[i] = false;
  return free;
}

// S is the change in x over an accepted step and Y the change in gradient. Pairs are stored only
// with y.s > 0, which keeps Rho finite and positive.
struct TCorrection {
  TVec S, Y;
  double Rho;  // 1 / (y . s)
};

// d := -H g by the two-loop recursion over the stored corrections, with H0 = (s.y / y.y) I of the
// newest pair, restricted to the free variables.
TVec QuasiNewtonDirection(const TVec& g, const std::deque<TCorrection>& pairs, const std::vector<bool>& free) {
  TVec q(g.size());
  // Held variables are zeroed here and again at the end, because the S and Y vectors added in
  // between can have non-zero entries for them.
  for (std::size_t i = 0; i < g.size(); ++i) q[i] = free[i] ? g[i] : 0.0;
  std::vector<double> alpha(pairs.size());
  // Newest pair to oldest here, then oldest to newest below. The second loop needs the alpha
  // values saved by the first, and the deque must stay in order of age.
  for (std::size_t k = pairs.size(); k-- > 0;) {
    alpha[k] = pairs[k].Rho * Dot(pairs[k].S, q);
    for (std::size_t i = 0; i < q.size(); ++i) q[i] -= alpha[k] * pairs[k].Y[i];
  }
  if (!pairs.empty()) {
    const TCorrection& last = pairs.back();
    const double gamma = Dot(last.S, last.Y) / Dot(last.Y, last.Y);
    for (double& v : q) v *= gamma;
  }
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const double beta = pairs[k].Rho * Dot(pairs[k].Y, q);
    for (std::size_t i = 0; i < q.size(); ++i) q[i] += (alpha[k] - beta) * pairs[k].S[i];
  }
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = free[i] ? -q[i] : 0.0;
  return q;
}

// The largest step along d that keeps x inside the box.
double LargestFeasibleStep(const TVec& x, const TVec& d, const TVec& lower, const TVec& upper) {
  // Stays infinite when d is zero everywhere. With x = 0.9, an upper bound of 1 and d = 0.5 the
  // limit is 0.2; a variable already on the bound that d points across gives 0.
  double step = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (d[i] > 0.0) step = std::min(step, (upper[i] - x[i]) / d[i]);
    if (d[i] < 0.0) step = std::min(step, (lower[i] - x[i]) / d[i]);
  }
  return step;
}

// The minimiser of the cubic through (a, fa, da) and (b, fb, db), or the midpoint when the cubic
// has none there; kept away from both ends.
double SafeguardedCubic(const TLinePoint& a, const TLinePoint& b) {
  // For phi = 2x^2 - x between 0 and 1 (values 0 and 1, slopes -1 and 3), d1 = -1, the radicand is
  // 4 and d2 = 2, so the trial is 1 - 6/8 = 0.25, the true minimiser.
  const double d1 = a.Slope + b.Slope - 3.0 * (a.Phi - b.Phi) / (a.Alpha - b.Alpha);
  const double radicand = d1 * d1 - a.Slope * b.Slope;
  const double lo = std::min(a.Alpha, b.Alpha);
  const double hi = std::max(a.Alpha, b.Alpha);
  double trial = 0.5 * (lo + hi);
  if (radicand >= 0.0) {
    const double d2 = std::copysign(std::sqrt(radicand), b.Alpha - a.Alpha);
    const double denominator = b.Slope - a.Slope + 2.0 * d2;
    if (denominator != 0.0) trial = b.Alpha - (b.Alpha - a.Alpha) * (b.Slope + d2 - d1) / denominator;
  }
  const double margin = 0.1 * (hi - lo);
  // A trial within a tenth of the interval from either end is replaced by the midpoint, so the
  // bracket keeps shrinking. An infinite or NaN value at one end also leads to the midpoint.
  if (!std::isfinite(trial) || trial < lo + margin || trial > hi - margin) trial = 0.5 * (lo + hi);
  return trial;
}

// State shared by the bracketing phase and Zoom. Result keeps the lowest point seen with
// sufficient decrease, so a search that runs out of evaluations can still return a usable point,
// with StrongWolfe left false.
struct TSearchState {
  const TLineFunction& Phi;
  TLinePoint Start;
  double C1, C2;
  int MaxEvaluations;
  TLineSearchResult Result;
  bool Evaluate(double alpha, TLinePoint& point) {
    point.Alpha = alpha;
    ++Result.Evaluations;
    // The evaluation is counted before the call, so an interrupted one counts in this search's
    // total.
    if (!Phi(alpha, point.Phi, point.Slope)) {
      Result.Interrupted = true;
      return false;
    }
    if (SufficientDecrease(point) && (!Result.Found || point.Phi < Result.Point.Phi)) {
      Result.Found = true;
      Result.Point = point;
    }
    return true;
  }
  bool SufficientDecrease(const TLinePoint& p) const {
    // The finite test rejects an overflowed or NaN value. With a start value of 10, slope -2, C1 =
    // 1e-4 and alpha = 1, the value must not exceed 9.9998.
    return std::isfinite(p.Phi) && p.Phi <= Start.Phi + C1 * p.Alpha * Start.Slope;
  }
  // The starting slope is negative, so the right side is positive: slope -2 with C2 = 0.9 accepts
  // slopes from -1.8 to 1.8.
  bool Curvature(const TLinePoint& p) const { return std::abs(p.Slope) <= -C2 * Start.Slope; }
  bool OutOfEvaluations() const { return Result.Evaluations >= MaxEvaluations; }
  void Accept(const TLinePoint& p) {
    Result.Found = Result.StrongWolfe = true;
    Result.Point = p;
  }
  // Narrows [lo, hi], lo with sufficient decrease and the lower value, to a strong Wolfe point.
  void Zoom(TLinePoint lo, TLinePoint hi) {
    while (!OutOfEvaluations()) {
      TLinePoint trial;
      if (!Evaluate(SafeguardedCubic(lo, hi), trial)) return;
      if (!SufficientDecrease(trial) || trial.Phi >= lo.Phi) {
        hi = trial;
      } else {
        if (Curvature(trial)) return Accept(trial);
        // hi may lie on either side of lo. If the function does not fall from trial towards hi,
        // the minimum lies between trial and the old lo, so the old lo becomes the other end
        // before trial replaces it.
        if (trial.Slope * (hi.Alpha - lo.Alpha) >= 0.0) hi = lo;
        lo = trial;
      }
    }
  }
};

}  // namespace

// Tries growing steps until one is acceptable or a minimum is bracketed, then hands the bracket to
// Zoom. With alpha1 = 1 and alphaMax = 5 the trials are 1, 2, 4 and 5.
TLineSearchResult StrongWolfeSearch(const TLineFunction& phi, TLinePoint start, double alpha1,
                                    double alphaMax, double c1, double c2, int maxEvaluations) {
  TSearchState search{phi, start, c1, c2, maxEvaluations, {}};
  // The negated comparisons also turn away NaN, and nothing is evaluated in that case.
  if (!(start.Slope < 0.0) || !(alpha1 > 0.0) || !(alphaMax > 0.0)) return search.Result;
  TLinePoint previous = start;
  double alpha = std::min(alpha1, alphaMax);
  for (bool first = true; !search.OutOfEvaluations(); first = false) {
    TLinePoint point;
    if (!search.Evaluate(alpha, point)) break;
    if (!search.SufficientDecrease(point) || (!first && point.Phi >= previous.Phi)) {
      // The step went too far, so previous is the low end. In the rising-slope case below, point
      // is the lower of the two and the order is reversed.
      search.Zoom(previous, point);
      break;
    }
    if (search.Curvature(point)) {
      search.Accept(point);
      break;
    }
    if (point.Slope >= 0.0) {
      search.Zoom(point, previous);
      break;
    }
    if (alpha >= alphaMax) break;  // still falling at the bound: take the bound point
    previous = point;
    alpha = std::min(2.0 * alpha, alphaMax);
  }
  return search.Result;
}

namespace {

// The minimisation's running state: the iterate, its gradient and the evaluation log.
struct TMinimiser {
  const TObjectiveFunction& F;
  const TVec& Lower;
  const TVec& Upper;
  const TBoundedLbfgsOptions& Options;
  const TEvaluationObserver& Observer;
  TBoundedLbfgsResult Result;

  // An evaluation is logged only once it completes, so an interrupted one does not count here.
  int Evaluations() const { return static_cast<int>(Result.History.size()); }

  // f and g at x; logs the evaluation. False when the function asked to stop.
  bool Evaluate(const TVec& x, double step, double& f, TVec& g) {
    g.assign(x.size(), 0.0);
    if (!F(x, f, g)) return false;
    if (g.size() != x.size()) throw std::invalid_argument("the gradient has the wrong size");
    TEvaluationRecord record;
    record.Evaluation = Evaluations() + 1;
    record.F = f;
    record.ProjectedGradientNorm = ProjectedGradientNorm(x, g, Lower, Upper);
    record.Step = step;
    Result.History.push_back(record);
    if (Observer) Observer(record);
    return true;
  }

  // Line search along d from the current iterate. Within the box it seeks a strong Wolfe point;
  // where a bound cuts the first trial short it backtracks along the projected path.
  bool Search(const TVec& d, double firstStep, TVec& x, double& f, TVec& g) {
    const TVec x0 = Result.X;
    const double slope0 = Dot(Result.G, d);
    const double feasible = LargestFeasibleStep(x0, d, Lower, Upper);
    // The line search may not pass the overall cap: with 100 evaluations allowed in total and 95
    // used, at most 5 remain for it.
    const int budget = std::min(Options.MaxLineSearchEvaluations, Options.MaxEvaluations - Evaluations());
    if (budget <= 0) return false;
    TVec trialX(x0.size()), trialG;
    // trialX and trialG are overwritten by each call and hold the latest trial. The slope is the
    // derivative along d only while neither the clamp nor Project changes the point, so the
    // backtracking branch ignores it.
    auto along = [&](double alpha, double& phi, double& slope) {
      for (std::size_t i = 0; i < x0.size(); ++i) trialX[i] = Clamp(x0[i] + alpha * d[i], Lower[i], Upper[i]);
      if (Options.Project) Options.Project(trialX);
      if (!Evaluate(trialX, alpha, phi, trialG)) return false;
      slope = Dot(trialG, d);
      return true;
    };
    if (firstStep <= feasible && !Options.Project) {
      struct TTrial {
        double Alpha;
        TVec X, G;
      };
      std::vector<TTrial> trials;
      // The search reports only alpha, value and slope. Keeping the point and gradient of each
      // trial lets the accepted one be taken over without evaluating the function again.
      auto remember = [&](double alpha, double& phi, double& slope) {
        if (!along(alpha, phi, slope)) return false;
        trials.push_back({alpha, trialX, trialG});
        return true;
      };
      const TLineSearchResult found = StrongWolfeSearch(remember, {0.0, Result.F, slope0}, firstStep, feasible,
                                                        Options.WolfeDecrease, Options.WolfeCurvature, budget);
      if (found.Interrupted) throw Interrupted{};
      if (!found.Found) return false;
      for (TTrial& trial : trials) {
        // Exact comparison works because the accepted alpha is a copy of the one recorded.
        if (trial.Alpha != found.Point.Alpha) continue;
        x = std::move(trial.X), g = std::move(trial.G), f = found.Point.Phi;
      }
      MarkAccepted(found.Point.Alpha);
      return true;
    }
    // Projected backtracking: sufficient decrease measured on the step actually taken.
    double alpha = firstStep;
    // Steps shrink as 1, 0.25, 0.0625 times firstStep. If x = 0.9 is clamped at 1 with gradient
    // -2, the predicted change is -0.2 however long alpha is, so the decrease test does not demand
    // more than the bound allows.
    for (int k = 0; k < budget; ++k, alpha *= 0.25) {
      double phi = 0.0, slope = 0.0;
      if (!along(alpha, phi, slope)) throw Interrupted{};
      double predicted = 0.0;
      for (std::size_t i = 0; i < x0.size(); ++i) predicted += Result.G[i] * (trialX[i] - x0[i]);
      if (std::isfinite(phi) && phi <= Result.F + Options.WolfeDecrease * predicted && predicted < 0.0) {
        x = trialX, f = phi, g = trialG;
        MarkAccepted(alpha);
        return true;
      }
    }
    return false;
  }

  // Searches from the newest record back, since earlier line searches may have used the same step
  // length.
  void MarkAccepted(double alpha) {
    for (std::size_t k = Result.History.size(); k-- > 0;) {
      if (Result.History[k].Step == alpha) {
        Result.History[k].Accepted = true;
        return;
      }
    }
  }

  // Thrown out of Search so that a requested stop is not mistaken for a search that found no lower
  // point, which returns false and may be retried.
  struct Interrupted {};
};

}  // namespace

TBoundedLbfgsResult MinimiseBounded(const TObjectiveFunction& f, std::vector<double> x0,
                                    const std::vector<double>& lower, const std::vector<double>& upper,
                                    const TBoundedLbfgsOptions& options,
                                    const TEvaluationObserver& observer) {
  if (lower.size() != x0.size() || upper.size() != x0.size())
    throw std::invalid_argument("the bounds and the starting point differ in size");
  // The negated test also rejects NaN bounds. Equal bounds are allowed and fix the variable.
  for (std::size_t i = 0; i < x0.size(); ++i) {
    if (!(lower[i] <= upper[i])) throw std::invalid_argument("a lower bound lies above its upper bound");
    x0[i] = Clamp(x0[i], lower[i], upper[i]);
  }
  if (options.Project) options.Project(x0);
  TMinimiser run{f, lower, upper, options, observer, {}};
  TBoundedLbfgsResult& result = run.Result;
  result.X = x0;
  if (options.MaxEvaluations < 1) {
    result.Stop = "no evaluation allowed";
    return result;
  }
  if (!run.Evaluate(result.X, 0.0, result.F, result.G)) {
    result.Stop = "interrupted";
    return result;
  }
  result.History.back().Accepted = true;
  const double f0 = result.F;
  std::deque<TCorrection> pairs;
  bool stalled = false;

  try {
    for (;;) {
      // Tested before the other conditions, so an iterate that is both optimal and stalled is
      // reported as optimal.
      if (ProjectedGradientNorm(result.X, result.G, lower, upper) <= options.ProjectedGradientTolerance) {
        result.Stop = "projected gradient small";
        break;
      }
      if (stalled) {
        result.Stop = "objective no longer falls";
        break;
      }
      // A ratio of zero or less switches this test off. With f0 = 200 and a ratio of 0.1, the run
      // stops at 20 or below.
      if (options.TargetRatio > 0.0 && result.F <= options.TargetRatio * f0) {
        result.Stop = "objective reduced";
        break;
      }
      if (run.Evaluations() >= options.MaxEvaluations) {
        result.Stop = "run cap reached";
        break;
      }
      const std::vector<bool> free = FreeVariables(result.X, result.G, lower, upper);
      TVec d = QuasiNewtonDirection(result.G, pairs, free);
      if (!(Dot(d, result.G) < 0.0)) {  // not a descent direction: start the memory afresh
        pairs.clear();
        // With no pairs d is minus the gradient on the free variables, which descends unless that
        // part of the gradient is zero.
        d = QuasiNewtonDirection(result.G, pairs, free);
      }
      // Without curvature information the first step moves no variable by more than FirstStep.
      double firstStep = 1.0;
      if (pairs.empty()) {
        double largest = 0.0;
        for (double v : d) largest = std::max(largest, std::abs(v));
        // If the largest entry of d is 50 and FirstStep is 0.1, the first trial uses alpha =
        // 0.002.
        if (largest > 0.0) firstStep = options.FirstStep / largest;
      }
      TVec x, g;
      double fNew = 0.0;
      if (!run.Search(d, firstStep, x, fNew, g)) {
        if (!pairs.empty()) {  // retry once along the steepest descent of the free variables
          // The iterate has not changed, and with the memory now empty a second failure ends the
          // run, so this cannot loop.
          pairs.clear();
          continue;
        }
        result.Stop = run.Evaluations() >= options.MaxEvaluations ? "run cap reached" : "line search found no lower point";
        break;
      }
      TCorrection pair{TVec(x.size()), TVec(x.size()), 0.0};
      for (std::size_t i = 0; i < x.size(); ++i) {
        pair.S[i] = x[i] - result.X[i];
        pair.Y[i] = g[i] - result.G[i];
      }
      const double sy = Dot(pair.S, pair.Y);
      // Skipping the pair leaves the older ones in use. The test also fails for a zero step or an
      // unchanged gradient, which would make Rho infinite.
      if (sy > 1e-12 * Dot(pair.Y, pair.Y)) {  // keep H positive definite
        pair.Rho = 1.0 / sy;
        pairs.push_back(std::move(pair));
        if (static_cast<int>(pairs.size()) > options.Memory) pairs.pop_front();
      }
      const double fOld = result.F;
      // The old iterate and gradient may be replaced only now, after the pair has been formed from
      // their differences.
      result.X = std::move(x);
      result.G = std::move(g);
      result.F = fNew;
      ++result.Iterations;
      // A fall from 100 to 99.99 with RelativeChange = 1e-3 counts as stalled, since 0.01 <= 0.1.
      // The flag is acted on at the top of the next pass.
      stalled = fOld - fNew <= options.RelativeChange * std::max(std::abs(fOld), std::abs(fNew));
    }
  } catch (const TMinimiser::Interrupted&) {
    // Search writes to local variables, so the result still holds the last accepted iterate with
    // its matching value and gradient.
    result.Stop = "interrupted";
  }
  return result;
}

}  // namespace palvane
