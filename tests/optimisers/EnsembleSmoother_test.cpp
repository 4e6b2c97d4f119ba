// The ensemble smoother against answers known in closed form: on a linear problem with Gaussian
// prior and noise, assimilating K times with inflation factors whose reciprocals sum to one gives
// the Bayesian posterior; and one update against the Kalman gain formed directly from the sample
// covariances.
#include "optimisers/EnsembleSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace palvane {
namespace {

// The Kalman update m_j += C_MD (C_DD + alpha C_D)^-1 (d_obs + sqrt(alpha) sigma z_j - d_j) for two
// data, with the 2 x 2 inverse written out: the formula the smoother must reproduce.
TEnsemble DirectUpdate(TEnsemble m, const TEnsemble& d, const std::vector<double>& obs, const std::vector<double>& sigma,
                       double alpha, std::uint64_t seed) {
  const std::size_t n = m.size(), nm = m[0].size();
  std::vector<double> mMean(nm, 0.0), dMean(2, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < nm; ++i) mMean[i] += m[j][i] / static_cast<double>(n);
    for (std::size_t i = 0; i < 2; ++i) dMean[i] += d[j][i] / static_cast<double>(n);
  }
  std::vector<std::vector<double>> cmd(nm, std::vector<double>(2, 0.0));
  double cdd[2][2] = {{0, 0}, {0, 0}};
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t a = 0; a < 2; ++a) {
      for (std::size_t i = 0; i < nm; ++i) cmd[i][a] += (m[j][i] - mMean[i]) * (d[j][a] - dMean[a]) / static_cast<double>(n - 1);
      for (std::size_t b = 0; b < 2; ++b) cdd[a][b] += (d[j][a] - dMean[a]) * (d[j][b] - dMean[b]) / static_cast<double>(n - 1);
    }
  }
  for (std::size_t a = 0; a < 2; ++a) cdd[a][a] += alpha * sigma[a] * sigma[a];
  const double det = cdd[0][0] * cdd[1][1] - cdd[0][1] * cdd[1][0];
  const double inv[2][2] = {{cdd[1][1] / det, -cdd[0][1] / det}, {-cdd[1][0] / det, cdd[0][0] / det}};
  TNormalDeviates z(seed);
  for (std::size_t j = 0; j < n; ++j) {
    double e[2];
    for (std::size_t a = 0; a < 2; ++a) e[a] = obs[a] + std::sqrt(alpha) * sigma[a] * z.Next() - d[j][a];
    const double w[2] = {inv[0][0] * e[0] + inv[0][1] * e[1], inv[1][0] * e[0] + inv[1][1] * e[1]};
    for (std::size_t i = 0; i < nm; ++i) m[j][i] += cmd[i][0] * w[0] + cmd[i][1] * w[1];
  }
  return m;
}

TEST(EnsembleSmoother, OneUpdateEqualsTheKalmanGainOfTheSampleCovariances) {
  TNormalDeviates draw(7);
  TEnsemble m(12, std::vector<double>(3)), d(12, std::vector<double>(2));
  for (std::size_t j = 0; j < m.size(); ++j) {
    for (double& v : m[j]) v = draw.Next();
    d[j] = {2.0 * m[j][0] - m[j][1] + 0.3 * m[j][0] * m[j][0], m[j][2] + 0.5 * m[j][1]};
  }
  const std::vector<double> obs{1.0, -0.5}, sigma{0.2, 0.4};
  const TEnsemble expected = DirectUpdate(m, d, obs, sigma, 4.0, 99);
  TNormalDeviates noise(99);
  const TSmootherStatus status = AssimilateOnce(m, d, obs, sigma, 4.0, noise, 1.0);
  ASSERT_TRUE(status.Ok) << status.Reason;
  EXPECT_EQ(status.KeptModes, 2);  // two data: the anomalies span two directions
  for (std::size_t j = 0; j < m.size(); ++j)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(m[j][i], expected[j][i], 1e-10) << j << "," << i;
}

TEST(EnsembleSmoother, FourAssimilationsOfALinearGaussianProblemGiveTheBayesianPosterior) {
  // Prior m ~ N(1, 2^2), datum d = 3 m observed as 12 with noise deviation 1.5.
  const double mu0 = 1.0, s0 = 2.0, g = 3.0, dObs = 12.0, sd = 1.5;
  const double postVar = s0 * s0 * sd * sd / (g * g * s0 * s0 + sd * sd);
  const double postMean = mu0 + s0 * s0 * g * (dObs - g * mu0) / (g * g * s0 * s0 + sd * sd);
  const int members = 4000;
  TNormalDeviates prior(2024), noise(11);
  TEnsemble m(members, std::vector<double>(1));
  for (auto& member : m) member[0] = mu0 + s0 * prior.Next();
  for (double alpha : EqualInflationFactors(4)) {
    TEnsemble d(members, std::vector<double>(1));
    for (int j = 0; j < members; ++j) d[j][0] = g * m[j][0];
    ASSERT_TRUE(AssimilateOnce(m, d, {dObs}, {sd}, alpha, noise).Ok);
  }
  double mean = 0.0, var = 0.0;
  for (const auto& member : m) mean += member[0] / members;
  for (const auto& member : m) var += (member[0] - mean) * (member[0] - mean) / (members - 1);
  // Sampling error of the mean is about sqrt(postVar / members) = 0.008; of the variance about 2 %.
  EXPECT_NEAR(mean, postMean, 0.04);
  EXPECT_NEAR(var, postVar, 0.1 * postVar);
}

TEST(EnsembleSmoother, RefusesWhatItCannotUpdate) {
  TNormalDeviates noise(1);
  TEnsemble one(1, std::vector<double>(2)), two(2, std::vector<double>(2)), data(2, std::vector<double>(1));
  EXPECT_FALSE(AssimilateOnce(one, TEnsemble(1, std::vector<double>(1)), {0.0}, {1.0}, 1.0, noise).Ok);
  EXPECT_FALSE(AssimilateOnce(two, data, {0.0}, {0.0}, 1.0, noise).Ok);
  EXPECT_FALSE(AssimilateOnce(two, data, {0.0, 1.0}, {1.0, 1.0}, 1.0, noise).Ok);
  EXPECT_FALSE(AssimilateOnce(two, data, {0.0}, {1.0}, 0.0, noise).Ok);
  EXPECT_EQ(AssimilateOnce(two, data, {0.0}, {1.0}, 0.0, noise).Reason, "the inflation factor is not positive");
  double sum = 0.0;
  for (double a : EqualInflationFactors(4)) sum += 1.0 / a;
  EXPECT_DOUBLE_EQ(sum, 1.0);
}

}  // namespace
}  // namespace palvane
