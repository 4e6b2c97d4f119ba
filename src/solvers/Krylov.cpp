#include "solvers/Krylov.h"

#include <cmath>
#include <string>

namespace palvane {
namespace {

double Dot(const std::vector<double>& u, const std::vector<double>& v) {
  double sum = 0.0;
  for (std::size_t k = 0; k < u.size(); ++k) sum += u[k] * v[k];
  return sum;
}

TLinearSolveStatus Failure(int iterations, const std::string& reason) {
  TLinearSolveStatus status;
  status.Iterations = iterations;
  status.Reason = reason;
  return status;
}

bool Usable(double v) { return v != 0.0 && std::isfinite(v); }

}  // namespace

TLinearSolveStatus BiCgStab(const TLinearOperator& a, const TLinearOperator& precondition,
                            const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings) {
  const std::size_t n = b.size();
  x.assign(n, 0.0);
  const double bNorm = std::sqrt(Dot(b, b));
  if (!std::isfinite(bNorm)) return Failure(0, "the right-hand side is not finite");
  TLinearSolveStatus converged;
  converged.Converged = true;
  if (bNorm == 0.0) return converged;
  const double target = settings.RelativeTolerance * bNorm;
  std::vector<double> r = b, rHat = b, p(n, 0.0), v(n, 0.0), pHat(n), s(n), sHat(n), t(n), check(n);
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  // The recursive residual can drift from the true one; convergence is confirmed on the latter.
  const auto trulyConverged = [&]() {
    a(x, check);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += (b[k] - check[k]) * (b[k] - check[k]);
    return std::sqrt(sum) <= 10.0 * target;
  };
  for (int iteration = 1; iteration <= settings.MaxIterations; ++iteration) {
    const double rhoNew = Dot(rHat, r);
    if (!Usable(rhoNew)) return Failure(iteration, "BiCGStab breakdown: (r0, r) = " + std::to_string(rhoNew));
    const double beta = (rhoNew / rho) * (alpha / omega);
    rho = rhoNew;
    for (std::size_t k = 0; k < n; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
    precondition(p, pHat);
    a(pHat, v);
    const double rHatV = Dot(rHat, v);
    if (!Usable(rHatV)) return Failure(iteration, "BiCGStab breakdown: (r0, v) = " + std::to_string(rHatV));
    alpha = rho / rHatV;
    for (std::size_t k = 0; k < n; ++k) {
      s[k] = r[k] - alpha * v[k];
      x[k] += alpha * pHat[k];
    }
    if (std::sqrt(Dot(s, s)) <= target && trulyConverged()) {
      converged.Iterations = iteration;
      return converged;
    }
    precondition(s, sHat);
    a(sHat, t);
    const double tt = Dot(t, t);
    if (!Usable(tt)) return Failure(iteration, "BiCGStab breakdown: (t, t) = " + std::to_string(tt));
    omega = Dot(t, s) / tt;
    if (!Usable(omega)) return Failure(iteration, "BiCGStab breakdown: omega = " + std::to_string(omega));
    for (std::size_t k = 0; k < n; ++k) {
      x[k] += omega * sHat[k];
      r[k] = s[k] - omega * t[k];
    }
    const double rNorm = std::sqrt(Dot(r, r));
    if (!std::isfinite(rNorm)) return Failure(iteration, "BiCGStab breakdown: the residual is not finite");
    if (rNorm <= target && trulyConverged()) {
      converged.Iterations = iteration;
      return converged;
    }
  }
  return Failure(settings.MaxIterations,
                 "BiCGStab did not converge in " + std::to_string(settings.MaxIterations) + " iterations");
}

}  // namespace palvane
