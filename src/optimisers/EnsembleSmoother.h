// The ensemble smoother with multiple data assimilation: the gradient-free update of an ensemble
// of parameter sets towards the observed data.
#pragma once

#include <string>
#include <vector>

#include "model/GaussianField.h"

namespace palvane {

// One vector per member: its parameters, or its simulated data.
using TEnsemble = std::vector<std::vector<double>>;

struct TSmootherStatus {
  bool Ok = false;
  std::string Reason;   // why the update was refused, empty when Ok
  int KeptModes = 0;    // singular values kept in the truncated inversion
};

// The inflation factors of K assimilations, all equal to K, so that their reciprocals sum to one.
std::vector<double> EqualInflationFactors(int k);

// Moves every member j of `params` by one assimilation with inflation factor alpha:
//   m_j += C_MD (C_DD + alpha C_D)^-1 (d_obs + sqrt(alpha) C_D^(1/2) z_j - d_j),
// where d_j = predicted[j], C_MD and C_DD are the ensemble's sample covariances, C_D = diag(sigma^2)
// and z_j are standard normal deviates drawn from `noise` (member by member, datum by datum). The
// inversion uses the singular values of C_D^(-1/2) (D - mean D) / sqrt(N - 1) that hold the fraction
// `energy` of their sum of squares. Sizes must agree, sigma be positive, N >= 2 and alpha > 0;
// otherwise nothing changes and the status says why.
TSmootherStatus AssimilateOnce(TEnsemble& params, const TEnsemble& predicted, const std::vector<double>& observed,
                               const std::vector<double>& sigma, double alpha, TNormalDeviates& noise,
                               double energy = 0.999);

}  // namespace palvane
