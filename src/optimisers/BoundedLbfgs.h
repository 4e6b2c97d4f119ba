// Minimisation of a smooth function of many variables within box bounds by a limited-memory
// quasi-Newton method (the history-matching optimiser).
//
// Each iteration takes the L-BFGS direction of the variables that are free (not held at a bound by
// the gradient), searches along it for a step that meets the strong Wolfe conditions while the
// step stays inside the box, and along the projected path with sufficient decrease where a bound
// cuts it short. Every evaluation of the function is costly (a forward and an adjoint run), so the
// line search tries few points and accepts the first that qualifies.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace palvane {

// Evaluates f(x) and its gradient g (resized by the callee to x's size); returns false to stop the
// minimisation at once (an interrupted run), leaving the best point so far as the result.
using TObjectiveFunction = std::function<bool(const std::vector<double>& x, double& f, std::vector<double>& g)>;

struct TBoundedLbfgsOptions {
  int Memory = 7;                      // correction pairs kept
  int MaxEvaluations = 30;             // evaluations of f and g in all, the first included
  double TargetRatio = 0.0;            // stop once f <= TargetRatio * f(x0) (0: no target)
  double RelativeChange = 1e-9;        // stop when an iteration lowers f by less than this, relative
  double ProjectedGradientTolerance = 1e-10;  // stop when max |P(x - g) - x| is at most this
  double FirstStep = 1.0;              // largest change of one variable along the first direction
  double WolfeDecrease = 1e-4;         // c1 of the sufficient-decrease condition
  double WolfeCurvature = 0.9;         // c2 of the curvature condition
  int MaxLineSearchEvaluations = 5;    // trial points of one line search
  // When given, every point evaluated (the start included) is the box projection followed by this
  // projection onto further constraints that the caller keeps (it must leave the point inside the
  // box); the line search then backtracks along the projected path.
  std::function<void(std::vector<double>& x)> Project;
};

// One evaluation of the function as the minimisation saw it.
struct TEvaluationRecord {
  int Evaluation = 0;                  // 1 for x0
  double F = 0.0;
  double ProjectedGradientNorm = 0.0;  // max |P(x - g) - x|
  double Step = 0.0;                   // step length along the search direction (0 for x0)
  bool Accepted = false;               // the point became the new iterate
};

struct TBoundedLbfgsResult {
  std::vector<double> X;               // the best point found (every accepted point lowers f)
  double F = 0.0;
  std::vector<double> G;
  int Iterations = 0;
  std::vector<TEvaluationRecord> History;
  std::string Stop;                    // why the minimisation ended, in words
};

// Called after every evaluation (for progress lines); the record's Accepted is provisional.
using TEvaluationObserver = std::function<void(const TEvaluationRecord&)>;

// Minimises f from x0 (projected onto [lower, upper]) within the bounds. lower, upper and x0 must
// have one size and lower <= upper; otherwise std::invalid_argument is raised.
TBoundedLbfgsResult MinimiseBounded(const TObjectiveFunction& f, std::vector<double> x0,
                                    const std::vector<double>& lower, const std::vector<double>& upper,
                                    const TBoundedLbfgsOptions& options,
                                    const TEvaluationObserver& observer = {});

// A point of a one-dimensional line function phi(alpha) with its slope.
struct TLinePoint {
  double Alpha = 0.0, Phi = 0.0, Slope = 0.0;
};
// Evaluates phi and its slope at alpha; returns false to stop (interrupt).
using TLineFunction = std::function<bool(double alpha, double& phi, double& slope)>;

struct TLineSearchResult {
  bool Found = false;                  // a point with sufficient decrease was found
  bool StrongWolfe = false;            // it also meets the strong curvature condition
  bool Interrupted = false;
  TLinePoint Point;
  int Evaluations = 0;
};

// Searches alpha in (0, alphaMax] for a point that meets the strong Wolfe conditions
// phi(a) <= phi0 + c1 a slope0 and |phi'(a)| <= c2 |slope0|, starting at alpha1, by bracketing and
// safeguarded cubic interpolation, with at most maxEvaluations evaluations. slope0 must be < 0.
// When the evaluations run out, the best point with sufficient decrease is returned (Found without
// StrongWolfe).
TLineSearchResult StrongWolfeSearch(const TLineFunction& phi, TLinePoint start, double alpha1,
                                    double alphaMax, double c1, double c2, int maxEvaluations);

}  // namespace palvane
