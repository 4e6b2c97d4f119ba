/*
 * Solves a linear system iteratively from x = 0, using only products with the operator and
 * applications of the preconditioner. Both methods begin in StartFromZero, which settles the
 * trivial cases and turns the relative tolerance into an absolute target. They then iterate on a
 * cheaply updated residual estimate, and report success only after recomputing b - a x and finding
 * its norm within ten times the target. The work vectors come from the caller's workspace or a
 * local one, and hold nothing that a later solve depends on.
 */
#include "solvers/Krylov.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace palvane {
namespace {

double Dot(TThreadPool* pool, const std::vector<double>& u, const std::vector<double>& v) {
  return ParallelSum(pool, u.size(), [&](std::size_t first, std::size_t last) {
    // Four running sums, so that the additions do not wait on one another.
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = first;
    for (; k + 4 <= last; k += 4)
      for (int lane = 0; lane < 4; ++lane) sum[lane] += u[k + lane] * v[k + lane];
    // The up to three entries left over go into the first sum: for 0..10 exclusive, two groups of
    // four are taken and entries 8 and 9 remain.
    for (; k < last; ++k) sum[0] += u[k] * v[k];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
  });
}

// update(first, last) over the chunks of 0..n-1 on the pool's threads.
void Each(TThreadPool* pool, std::size_t n, const std::function<void(std::size_t, std::size_t)>& update) {
  ParallelFor(pool, n, update);
}

TLinearSolveStatus Failure(int iterations, const std::string& reason) {
  TLinearSolveStatus status;
  status.Iterations = iterations;
  status.Reason = reason;
  return status;
}

// Tests a number that is about to be a divisor. A NaN compares unequal to 0, so the finiteness
// test is needed as well.
bool Usable(double v) { return v != 0.0 && std::isfinite(v); }

// ||b - a x||_2, with `work` for a x.
double TrueResidualNorm(const TLinearOperator& a, const std::vector<double>& b, const std::vector<double>& x,
                        std::vector<double>& work, TThreadPool* pool) {
  // Leaves a x in `work`; Gmres reads it from there to form its next residual.
  a(x, work);
  return std::sqrt(ParallelSum(pool, b.size(), [&](std::size_t first, std::size_t last) {
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k) sum += (b[k] - work[k]) * (b[k] - work[k]);
    return sum;
  }));
}

// Starts a solve from x = 0: returns the residual norm to reach, or nothing, with the final status
// in `done`, when there is nothing to iterate (b = 0: converged; b not finite: failed).
std::optional<double> StartFromZero(const std::vector<double>& b, std::vector<double>& x,
                                    const TKrylovSettings& settings, TLinearSolveStatus& done, TThreadPool* pool) {
  // Whatever x held before is discarded; it does not serve as a first guess.
  x.resize(b.size());
  ParallelFill(pool, x, 0.0);
  const double bNorm = std::sqrt(Dot(pool, b, b));
  done = TLinearSolveStatus{};
  if (!std::isfinite(bNorm)) {
    done = Failure(0, "the right-hand side is not finite");
    return std::nullopt;
  }
  // Set before the zero test because this status serves twice: it is final for b = 0, where x = 0
  // is exact, and otherwise the solver keeps it and fills in the iteration count on success.
  done.Converged = true;
  if (bNorm == 0.0) return std::nullopt;
  return settings.RelativeTolerance * bNorm;
}

}  // namespace

// Each full iteration takes two steps: alpha along the preconditioned direction pHat, then omega
// along the preconditioned intermediate residual sHat. Since x is updated with the preconditioned
// vectors, it is the solution of the original system at any point and needs no transformation at
// the end. A full iteration costs two products with a and two preconditioner applications; a pass
// that only restarts also counts towards MaxIterations.
TLinearSolveStatus BiCgStab(const TLinearOperator& a, const TLinearOperator& precondition,
                            const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                            TKrylovWorkspace* workspace, TThreadPool* pool) {
  TLinearSolveStatus converged;
  const std::optional<double> reach = StartFromZero(b, x, settings, converged, pool);
  if (!reach) return converged;
  const double target = *reach;
  const std::size_t n = b.size();
  TKrylovWorkspace own;
  TKrylovWorkspace& work = workspace ? *workspace : own;
  std::vector<double> &r = work.R, &rHat = work.RHat, &p = work.P, &v = work.V, &pHat = work.PHat, &s = work.S,
                      &sHat = work.SHat, &t = work.T, &check = work.Check;
  // With x = 0 the residual is b itself, so no product with a is needed.
  ParallelCopy(pool, b, r);
  ParallelCopy(pool, b, rHat);
  for (std::vector<double>* u : {&p, &v, &pHat, &s, &sHat, &t, &check}) u->resize(n);
  ParallelFill(pool, p, 0.0);
  ParallelFill(pool, v, 0.0);
  // Since p and v are zero, these ones make the first direction simply p = r, whatever beta comes
  // to.
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  // Whether the iteration has just started from a true residual: a breakdown then is final, while
  // later the iteration starts again from the true residual of its iterate.
  bool fresh = true;
  const auto restart = [&]() {
    a(x, check);
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      // Resetting rHat along with r makes the next (rHat, r) equal to ||r||^2. If that still
      // vanishes, another restart would give the same, which is why a breakdown while `fresh` is
      // final.
      for (std::size_t k = first; k < last; ++k) r[k] = rHat[k] = b[k] - check[k];
    });
    ParallelFill(pool, p, 0.0);
    ParallelFill(pool, v, 0.0);
    rho = alpha = omega = 1.0;
    fresh = true;
  };
  // The recursive residual can drift from the true one; convergence is confirmed on the latter.
  const auto trulyConverged = [&]() { return TrueResidualNorm(a, b, x, check, pool) <= 10.0 * target; };
  for (int iteration = 1; iteration <= settings.MaxIterations; ++iteration) {
    const double rhoNew = Dot(pool, rHat, r);
    if (!Usable(rhoNew)) {
      if (fresh || !std::isfinite(rhoNew))
        return Failure(iteration, "BiCGStab breakdown: (r0, r) = " + std::to_string(rhoNew));
      restart();
      continue;
    }
    fresh = false;
    const double beta = (rhoNew / rho) * (alpha / omega);
    rho = rhoNew;
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
    });
    precondition(p, pHat);
    a(pHat, v);
    const double rHatV = Dot(pool, rHat, v);
    if (!Usable(rHatV)) return Failure(iteration, "BiCGStab breakdown: (r0, v) = " + std::to_string(rHatV));
    alpha = rho / rHatV;
    // One pass forms s, moves x by the alpha step and sums the squares of s. As x has already
    // moved, s is its residual, and the test below can return x without the omega step.
    const double ss = ParallelSum(pool, n, [&](std::size_t first, std::size_t last) {
      double sum = 0.0;
      for (std::size_t k = first; k < last; ++k) {
        s[k] = r[k] - alpha * v[k];
        x[k] += alpha * pHat[k];
        sum += s[k] * s[k];
      }
      return sum;
    });
    if (std::sqrt(ss) <= target) {
      if (trulyConverged()) {
        converged.Iterations = iteration;
        return converged;
      }
      restart();
      continue;
    }
    precondition(s, sHat);
    a(sHat, t);
    const double tt = Dot(pool, t, t);
    if (!Usable(tt)) return Failure(iteration, "BiCGStab breakdown: (t, t) = " + std::to_string(tt));
    // This omega minimises ||s - omega t||. It must not be 0, because the next beta divides by it.
    omega = Dot(pool, t, s) / tt;
    if (!Usable(omega)) return Failure(iteration, "BiCGStab breakdown: omega = " + std::to_string(omega));
    const double rNorm = std::sqrt(ParallelSum(pool, n, [&](std::size_t first, std::size_t last) {
      double sum = 0.0;
      for (std::size_t k = first; k < last; ++k) {
        x[k] += omega * sHat[k];
        r[k] = s[k] - omega * t[k];
        sum += r[k] * r[k];
      }
      return sum;
    }));
    if (!std::isfinite(rNorm)) return Failure(iteration, "BiCGStab breakdown: the residual is not finite");
    if (rNorm <= target) {
      if (trulyConverged()) {
        converged.Iterations = iteration;
        return converged;
      }
      // Small by recursion but not in truth: the recursive residual is dropped and the next pass
      // starts from b - a x.
      restart();
    }
  }
  return Failure(settings.MaxIterations,
                 "BiCGStab did not converge in " + std::to_string(settings.MaxIterations) + " iterations");
}

// Each cycle builds an orthonormal Krylov basis from the current residual, with the projection
// coefficients in H. Plane rotations keep H upper triangular as it grows, so the residual norm can
// be read from g without forming x. At the end of a cycle a back substitution gives the basis
// weights y, x is corrected once, and the true residual either ends the solve or starts the next
// cycle.
TLinearSolveStatus Gmres(const TLinearOperator& a, const TLinearOperator& precondition,
                         const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                         TKrylovWorkspace* workspace, TThreadPool* pool) {
  TLinearSolveStatus converged;
  const std::optional<double> reach = StartFromZero(b, x, settings, converged, pool);
  if (!reach) return converged;
  const double target = *reach;
  const std::size_t n = b.size();
  // A Restart below 1 is taken as 1, so that a cycle has at least one vector.
  const int m = std::max(1, settings.Restart);
  TKrylovWorkspace own;
  TKrylovWorkspace& work = workspace ? *workspace : own;
  std::vector<std::vector<double>>& basis = work.Basis;  // V, grown as needed
  // Vectors kept from an earlier solve may have another length.
  for (std::vector<double>& vector : basis) vector.resize(n);
  std::vector<double> h(static_cast<std::size_t>((m + 1) * m)), cs(m), sn(m), g(m + 1), y(m);
  std::vector<double> &r = work.R, &w = work.W, &z = work.Z, &combination = work.Combination;
  r = b;
  for (std::vector<double>* u : {&w, &z, &combination}) u->resize(n);
  const auto H = [&](int i, int j) -> double& { return h[static_cast<std::size_t>(i * m + j)]; };
  int iterations = 0;
  double rNorm = std::sqrt(Dot(pool, b, b));
  while (iterations < settings.MaxIterations) {
    if (basis.empty()) basis.emplace_back(n);
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      // rNorm is not 0 here: b = 0 has returned already, and a later cycle starts only when the
      // norm exceeded the accepted limit.
      for (std::size_t k = first; k < last; ++k) basis[0][k] = r[k] / rNorm;
    });
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = rNorm;
    int used = 0;
    for (int j = 0; j < m && iterations < settings.MaxIterations; ++j) {
      ++iterations;
      precondition(basis[j], z);
      a(z, w);
      // Modified Gram-Schmidt against the basis so far.
      for (int i = 0; i <= j; ++i) {
        // The coefficient is taken from the w already reduced by the earlier vectors, which keeps
        // the basis closer to orthogonal than projecting the original w would.
        const double hij = H(i, j) = Dot(pool, w, basis[i]);
        Each(pool, n, [&](std::size_t first, std::size_t last) {
          for (std::size_t k = first; k < last; ++k) w[k] -= hij * basis[i][k];
        });
      }
      const double wNorm = std::sqrt(Dot(pool, w, w));
      if (!std::isfinite(wNorm)) return Failure(iterations, "GMRES breakdown: a Krylov vector is not finite");
      // The earlier rotations, then a new one that zeroes H(j+1, j).
      for (int i = 0; i < j; ++i) {
        // Held aside because the next line still needs the old H(i, j).
        const double upper = cs[i] * H(i, j) + sn[i] * H(i + 1, j);
        H(i + 1, j) = -sn[i] * H(i, j) + cs[i] * H(i + 1, j);
        H(i, j) = upper;
      }
      // wNorm stands for H(j+1, j), which is never stored. With H(j, j) = 3 and wNorm = 4 the
      // radius is 5, cs = 0.6 and sn = 0.8; a g[j] of 10 then becomes 6 and g[j + 1] becomes -8,
      // an estimated residual norm of 8.
      const double radius = std::hypot(H(j, j), wNorm);
      if (radius == 0.0) return Failure(iterations, "GMRES breakdown: the operator maps a Krylov vector to 0");
      cs[j] = H(j, j) / radius;
      sn[j] = wNorm / radius;
      H(j, j) = radius;
      // Must come before g[j] is overwritten, as both use its old value.
      g[j + 1] = -sn[j] * g[j];
      g[j] = cs[j] * g[j];
      used = j + 1;
      // wNorm = 0 means that the basis cannot be extended, and normalising w below would divide by
      // zero.
      if (std::fabs(g[j + 1]) <= target || wNorm == 0.0) break;
      if (static_cast<int>(basis.size()) <= j + 1) basis.emplace_back(n);
      Each(pool, n, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) basis[j + 1][k] = w[k] / wNorm;
      });
    }
    // x += M^-1 (V y), with H y = g solved from the bottom up.
    for (int i = used - 1; i >= 0; --i) {
      double sum = g[i];
      for (int k = i + 1; k < used; ++k) sum -= H(i, k) * y[k];
      // H(i, i) is a rotation radius, already checked to be nonzero.
      y[i] = sum / H(i, i);
    }
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        double sum = 0.0;
        for (int i = 0; i < used; ++i) sum += y[i] * basis[i][k];
        combination[k] = sum;
      }
    });
    precondition(combination, z);
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) x[k] += z[k];
    });
    rNorm = TrueResidualNorm(a, b, x, w, pool);
    if (!std::isfinite(rNorm)) return Failure(iterations, "GMRES breakdown: the residual is not finite");
    if (rNorm <= 10.0 * target) {
      converged.Iterations = iterations;
      return converged;
    }
    Each(pool, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) r[k] = b[k] - w[k];
    });
  }
  return Failure(iterations, "GMRES did not converge in " + std::to_string(settings.MaxIterations) + " iterations");
}

TLinearSolveStatus KrylovSolve(const TLinearOperator& a, const TLinearOperator& precondition,
                               const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                               TKrylovWorkspace* workspace, TThreadPool* pool) {
  return settings.Method == TKrylovMethod::kGmres ? Gmres(a, precondition, b, x, settings, workspace, pool)
                                                  : BiCgStab(a, precondition, b, x, settings, workspace, pool);
}

}  // namespace palvane
