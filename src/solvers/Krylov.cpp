#include "solvers/Krylov.h"

#include <algorithm>
#include <cmath>
#include <optional>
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

// ||b - a x||_2, with `work` for a x.
double TrueResidualNorm(const TLinearOperator& a, const std::vector<double>& b, const std::vector<double>& x,
                        std::vector<double>& work) {
  a(x, work);
  double sum = 0.0;
  for (std::size_t k = 0; k < b.size(); ++k) sum += (b[k] - work[k]) * (b[k] - work[k]);
  return std::sqrt(sum);
}

// Starts a solve from x = 0: returns the residual norm to reach, or nothing, with the final status
// in `done`, when there is nothing to iterate (b = 0: converged; b not finite: failed).
std::optional<double> StartFromZero(const std::vector<double>& b, std::vector<double>& x,
                                    const TKrylovSettings& settings, TLinearSolveStatus& done) {
  x.assign(b.size(), 0.0);
  const double bNorm = std::sqrt(Dot(b, b));
  done = TLinearSolveStatus{};
  if (!std::isfinite(bNorm)) {
    done = Failure(0, "the right-hand side is not finite");
    return std::nullopt;
  }
  done.Converged = true;
  if (bNorm == 0.0) return std::nullopt;
  return settings.RelativeTolerance * bNorm;
}

}  // namespace

TLinearSolveStatus BiCgStab(const TLinearOperator& a, const TLinearOperator& precondition,
                            const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings) {
  TLinearSolveStatus converged;
  const std::optional<double> reach = StartFromZero(b, x, settings, converged);
  if (!reach) return converged;
  const double target = *reach;
  const std::size_t n = b.size();
  std::vector<double> r = b, rHat = b, p(n, 0.0), v(n, 0.0), pHat(n), s(n), sHat(n), t(n), check(n);
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  // Whether the iteration has just started from a true residual: a breakdown then is final, while
  // later the iteration starts again from the true residual of its iterate.
  bool fresh = true;
  const auto restart = [&]() {
    a(x, check);
    for (std::size_t k = 0; k < n; ++k) r[k] = rHat[k] = b[k] - check[k];
    std::fill(p.begin(), p.end(), 0.0);
    std::fill(v.begin(), v.end(), 0.0);
    rho = alpha = omega = 1.0;
    fresh = true;
  };
  // The recursive residual can drift from the true one; convergence is confirmed on the latter.
  const auto trulyConverged = [&]() { return TrueResidualNorm(a, b, x, check) <= 10.0 * target; };
  for (int iteration = 1; iteration <= settings.MaxIterations; ++iteration) {
    const double rhoNew = Dot(rHat, r);
    if (!Usable(rhoNew)) {
      if (fresh || !std::isfinite(rhoNew))
        return Failure(iteration, "BiCGStab breakdown: (r0, r) = " + std::to_string(rhoNew));
      restart();
      continue;
    }
    fresh = false;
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
    if (std::sqrt(Dot(s, s)) <= target) {
      if (trulyConverged()) {
        converged.Iterations = iteration;
        return converged;
      }
      restart();
      continue;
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
    if (rNorm <= target) {
      if (trulyConverged()) {
        converged.Iterations = iteration;
        return converged;
      }
      restart();
    }
  }
  return Failure(settings.MaxIterations,
                 "BiCGStab did not converge in " + std::to_string(settings.MaxIterations) + " iterations");
}

TLinearSolveStatus Gmres(const TLinearOperator& a, const TLinearOperator& precondition,
                         const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings) {
  TLinearSolveStatus converged;
  const std::optional<double> reach = StartFromZero(b, x, settings, converged);
  if (!reach) return converged;
  const double target = *reach;
  const std::size_t n = b.size();
  const int m = std::max(1, settings.Restart);
  std::vector<std::vector<double>> basis;  // V, grown as needed
  std::vector<double> h(static_cast<std::size_t>((m + 1) * m)), cs(m), sn(m), g(m + 1), y(m);
  std::vector<double> r = b, w(n), z(n), combination(n);
  const auto H = [&](int i, int j) -> double& { return h[static_cast<std::size_t>(i * m + j)]; };
  int iterations = 0;
  double rNorm = std::sqrt(Dot(b, b));
  while (iterations < settings.MaxIterations) {
    if (basis.empty()) basis.emplace_back(n);
    for (std::size_t k = 0; k < n; ++k) basis[0][k] = r[k] / rNorm;
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = rNorm;
    int used = 0;
    for (int j = 0; j < m && iterations < settings.MaxIterations; ++j) {
      ++iterations;
      precondition(basis[j], z);
      a(z, w);
      // Modified Gram-Schmidt against the basis so far.
      for (int i = 0; i <= j; ++i) {
        H(i, j) = Dot(w, basis[i]);
        for (std::size_t k = 0; k < n; ++k) w[k] -= H(i, j) * basis[i][k];
      }
      const double wNorm = std::sqrt(Dot(w, w));
      if (!std::isfinite(wNorm)) return Failure(iterations, "GMRES breakdown: a Krylov vector is not finite");
      // The earlier rotations, then a new one that zeroes H(j+1, j).
      for (int i = 0; i < j; ++i) {
        const double upper = cs[i] * H(i, j) + sn[i] * H(i + 1, j);
        H(i + 1, j) = -sn[i] * H(i, j) + cs[i] * H(i + 1, j);
        H(i, j) = upper;
      }
      const double radius = std::hypot(H(j, j), wNorm);
      if (radius == 0.0) return Failure(iterations, "GMRES breakdown: the operator maps a Krylov vector to 0");
      cs[j] = H(j, j) / radius;
      sn[j] = wNorm / radius;
      H(j, j) = radius;
      g[j + 1] = -sn[j] * g[j];
      g[j] = cs[j] * g[j];
      used = j + 1;
      if (std::fabs(g[j + 1]) <= target || wNorm == 0.0) break;
      if (static_cast<int>(basis.size()) <= j + 1) basis.emplace_back(n);
      for (std::size_t k = 0; k < n; ++k) basis[j + 1][k] = w[k] / wNorm;
    }
    // x += M^-1 (V y), with H y = g solved from the bottom up.
    for (int i = used - 1; i >= 0; --i) {
      double sum = g[i];
      for (int k = i + 1; k < used; ++k) sum -= H(i, k) * y[k];
      y[i] = sum / H(i, i);
    }
    std::fill(combination.begin(), combination.end(), 0.0);
    for (int i = 0; i < used; ++i)
      for (std::size_t k = 0; k < n; ++k) combination[k] += y[i] * basis[i][k];
    precondition(combination, z);
    for (std::size_t k = 0; k < n; ++k) x[k] += z[k];
    rNorm = TrueResidualNorm(a, b, x, w);
    if (!std::isfinite(rNorm)) return Failure(iterations, "GMRES breakdown: the residual is not finite");
    if (rNorm <= 10.0 * target) {
      converged.Iterations = iterations;
      return converged;
    }
    for (std::size_t k = 0; k < n; ++k) r[k] = b[k] - w[k];
  }
  return Failure(iterations, "GMRES did not converge in " + std::to_string(settings.MaxIterations) + " iterations");
}

TLinearSolveStatus KrylovSolve(const TLinearOperator& a, const TLinearOperator& precondition,
                               const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings) {
  return settings.Method == TKrylovMethod::kGmres ? Gmres(a, precondition, b, x, settings)
                                                  : BiCgStab(a, precondition, b, x, settings);
}

}  // namespace palvane
