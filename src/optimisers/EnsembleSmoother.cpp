/*
 * Moves each parameter vector by a weighted sum of the ensemble's own parameter anomalies, the
 * weights coming from how far its simulated data lie from freshly perturbed observations.
 * AssimilateOnce has CheckSizes vet the input, scales the anomalies of the simulated data,
 * decomposes their Gram matrix with SymmetricEigen and keeps the leading modes, work that is done
 * once and shared by the members. The loop over members then draws noise, forms the weights and
 * writes into params. The deviates come from the caller's generator, so the loop order fixes which
 * member gets which number.
 */
#include "optimisers/EnsembleSmoother.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace palvane {
namespace {

using TDense = std::vector<double>;  // row-major square matrix

// Eigenvalues and eigenvectors of the symmetric n x n matrix a by cyclic Jacobi rotations:
// a is destroyed, values[k] is the k-th eigenvalue and column k of vectors its eigenvector.
void SymmetricEigen(TDense& a, int n, std::vector<double>& values, TDense& vectors) {
  vectors.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) vectors[static_cast<std::size_t>(i) * n + i] = 1.0;
  auto at = [n](TDense& m, int r, int c) -> double& { return m[static_cast<std::size_t>(r) * n + c]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diagonal = 0.0;
    for (int p = 0; p < n; ++p) {
      diagonal += at(a, p, p) * at(a, p, p);
      for (int q = p + 1; q < n; ++q) off += at(a, p, q) * at(a, p, q);
    }
    // Both sums hold squares, so 1e-30 means off-diagonal entries about 1e-15 of the diagonal
    // ones, near the rounding of a double.
    if (off <= 1e-30 * diagonal || off == 0.0) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = at(a, p, q);
        if (apq == 0.0) continue;
        const double theta = (at(a, q, q) - at(a, p, p)) / (2.0 * apq);
        // The smaller root of the rotation's quadratic keeps |t| <= 1, a turn of at most 45
        // degrees. copysign gives 1 for theta = 0, where a sign of zero would leave the entry
        // standing: for the matrix 2 1; 1 2, theta = 0 and t = 1, and the diagonal becomes 1 and
        // 3.
        const double t = std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {  // a := a J
          const double akp = at(a, k, p), akq = at(a, k, q);
          at(a, k, p) = c * akp - s * akq;
          at(a, k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {  // a := J^T a
          const double apk = at(a, p, k), aqk = at(a, q, k);
          at(a, p, k) = c * apk - s * aqk;
          at(a, q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = at(vectors, k, p), vkq = at(vectors, k, q);
          at(vectors, k, p) = c * vkp - s * vkq;
          at(vectors, k, q) = s * vkp + c * vkq;
        }
      }
  }
  values.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = at(a, i, i);
}

// Deviations of every member from the ensemble mean, divided by sqrt(N - 1).
TEnsemble ScaledAnomalies(const TEnsemble& members) {
  const std::size_t n = members.size(), size = members.front().size();
  std::vector<double> mean(size, 0.0);
  for (const auto& m : members)
    for (std::size_t i = 0; i < size; ++i) mean[i] += m[i] / static_cast<double>(n);
  // With this factor the products of anomalies add up to sample covariances: values 1 and 3 give
  // -1 and 1, whose squares sum to the sample variance 2. At least two members are needed, which
  // CheckSizes has ensured.
  const double scale = 1.0 / std::sqrt(static_cast<double>(n - 1));
  TEnsemble anomalies(n, std::vector<double>(size));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < size; ++i) anomalies[j][i] = (members[j][i] - mean[i]) * scale;
  return anomalies;
}

// Returns an empty text when the input is usable. The member count is tested first because front()
// needs a member, and the negated comparisons also refuse NaN.
std::string CheckSizes(const TEnsemble& params, const TEnsemble& predicted, const std::vector<double>& observed,
                       const std::vector<double>& sigma, double alpha) {
  if (params.size() < 2) return "an ensemble needs at least two members";
  if (predicted.size() != params.size()) return "the simulated data do not cover every member";
  if (sigma.size() != observed.size()) return "every datum needs its standard deviation";
  for (const auto& m : params)
    if (m.size() != params.front().size()) return "the members have different numbers of parameters";
  for (const auto& d : predicted)
    if (d.size() != observed.size()) return "a member's simulated data do not match the observed data";
  for (double s : sigma)
    if (!(s > 0.0)) return "a datum's standard deviation is not positive";
  if (!(alpha > 0.0)) return "the inflation factor is not positive";
  return {};
}

}  // namespace

// For k = 4 this gives four factors of 4, and 4 * 1/4 = 1. A negative k is raised to 0 before the
// cast, which would otherwise make it a huge size; the result is then empty.
std::vector<double> EqualInflationFactors(int k) {
  return std::vector<double>(static_cast<std::size_t>(std::max(k, 0)), static_cast<double>(k));
}

TSmootherStatus AssimilateOnce(TEnsemble& params, const TEnsemble& predicted, const std::vector<double>& observed,
                               const std::vector<double>& sigma, double alpha, TNormalDeviates& noise,
                               double energy) {
  TSmootherStatus status;
  status.Reason = CheckSizes(params, predicted, observed, sigma, alpha);
  if (!status.Reason.empty()) return status;
  const int n = static_cast<int>(params.size());
  const std::size_t nd = observed.size(), nm = params.front().size();

  // S = C_D^(-1/2) dD, one column per member. The weights of the parameter anomalies for the
  // scaled innovation e are S^T (S S^T + alpha I)^-1 e = (S^T S + alpha I)^-1 S^T e, so the
  // eigenvectors of whichever of S S^T (data space) and S^T S (member space) is smaller serve.
  TEnsemble s = ScaledAnomalies(predicted);
  for (auto& column : s)
    for (std::size_t i = 0; i < nd; ++i) column[i] /= sigma[i];
  // The eigenproblem takes the smaller side: 3 data and 100 members need a 3 x 3 matrix instead of
  // 100 x 100.
  const bool dataSpace = nd <= static_cast<std::size_t>(n);
  const int dim = dataSpace ? static_cast<int>(nd) : n;
  auto sEntry = [&](int datum, int member) { return s[static_cast<std::size_t>(member)][static_cast<std::size_t>(datum)]; };
  TDense gram(static_cast<std::size_t>(dim) * dim, 0.0);
  for (int a = 0; a < dim; ++a)
    for (int b = 0; b <= a; ++b) {
      double sum = 0.0;
      if (dataSpace)
        for (int j = 0; j < n; ++j) sum += sEntry(a, j) * sEntry(b, j);
      else
        sum = std::inner_product(s[a].begin(), s[a].end(), s[b].begin(), 0.0);
      gram[static_cast<std::size_t>(a) * dim + b] = gram[static_cast<std::size_t>(b) * dim + a] = sum;
    }
  std::vector<double> lambda;
  TDense v;
  SymmetricEigen(gram, dim, lambda, v);

  // Keep the largest modes holding `energy` of the total.
  std::vector<int> order(static_cast<std::size_t>(dim));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return lambda[a] > lambda[b]; });
  double total = 0.0;
  // The eigenvalues are squared singular values, so a negative one is only rounding and counts as
  // zero.
  for (double l : lambda) total += std::max(l, 0.0);
  std::vector<int> kept;
  // With energy 0.999 and eigenvalues 90, 9.95 and 0.05 the goal is 99.9, reached by the first
  // two. If the simulated data do not vary, total is 0, no mode is kept and the parameters stay as
  // they are.
  for (double held = 0.0; kept.size() < order.size() && total > 0.0 && held < energy * total;) {
    const int k = order[kept.size()];
    // Modes at rounding level are left out even when energy is 1 and the sum never quite reaches
    // the total.
    if (!(lambda[k] > 1e-14 * total)) break;
    held += lambda[k];
    kept.push_back(k);
  }
  status.KeptModes = static_cast<int>(kept.size());

  // Taken before the loop changes params, so that every member is updated with the anomalies of
  // the ensemble as it came in.
  const TEnsemble dm = ScaledAnomalies(params);
  std::vector<double> e(nd), r(static_cast<std::size_t>(dim)), t(static_cast<std::size_t>(dim)), w(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < nd; ++i) {
      // The added noise has variance alpha * sigma^2: alpha = 4 and sigma = 0.5 give a standard
      // deviation of 1.
      const double perturbed = observed[i] + std::sqrt(alpha) * sigma[i] * noise.Next();
      e[i] = (perturbed - predicted[j][i]) / sigma[i];
    }
    if (dataSpace)
      r = e;
    else
      for (int a = 0; a < n; ++a) r[a] = std::inner_product(s[a].begin(), s[a].end(), e.begin(), 0.0);
    std::fill(t.begin(), t.end(), 0.0);
    for (int k : kept) {
      double projection = 0.0;
      for (int a = 0; a < dim; ++a) projection += v[static_cast<std::size_t>(a) * dim + k] * r[a];
      // The divisor is positive, as kept eigenvalues and alpha both are.
      projection /= lambda[k] + alpha;
      for (int a = 0; a < dim; ++a) t[a] += v[static_cast<std::size_t>(a) * dim + k] * projection;
    }
    // In data space t still has one entry per datum and S^T turns it into member weights; in
    // member space r already took S^T, so t is the weights.
    if (dataSpace)
      for (int a = 0; a < n; ++a) w[a] = std::inner_product(s[a].begin(), s[a].end(), t.begin(), 0.0);
    else
      w = t;
    for (int a = 0; a < n; ++a)
      for (std::size_t i = 0; i < nm; ++i) params[j][i] += dm[a][i] * w[a];
  }
  status.Ok = true;
  return status;
}

}  // namespace palvane
