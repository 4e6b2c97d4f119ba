// Realisations of a stationary Gaussian random field on the grid: the prior maps of an ensemble.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace palvane {

// The field's statistics. Its covariance is Deviation^2 exp(-(hx/LengthX)^2 - (hy/LengthY)^2) for
// block centres hx and hy apart (lengths in the units of Dx and Dy).
struct TGaussianFieldShape {
  int Nx = 0, Ny = 0;
  double Dx = 1.0, Dy = 1.0;  // block sizes
  double Mean = 0.0, Deviation = 1.0;
  double LengthX = 1.0, LengthY = 1.0;  // correlation lengths
};

// One realisation, x fastest (entry i + Nx j for block (i+1, j+1)), drawn from `seed` alone: the
// same seed gives the same field on every platform. White noise on a grid padded by three
// correlation lengths on each side is smoothed by a separable Gaussian kernel whose self-convolution
// is the covariance above, and scaled so that each value has exactly the field's deviation. Along a
// direction whose correlation length reaches well beyond the grid (the padded line would exceed
// four times the grid's length, and 1024 blocks), an exact expansion of the covariance in a few
// dozen terms takes the kernel's place: memory and work stay within a fixed multiple of the blocks
// whatever the length, and a very long length gives a nearly constant field. Returns an empty
// vector when the shape is not valid (sizes below 1, lengths or sizes not positive and finite,
// negative or infinite deviation).
std::vector<double> DrawGaussianField(const TGaussianFieldShape& shape, std::uint64_t seed);

// Standard normal deviates from the 64-bit Mersenne twister (whose sequence the C++ standard fixes)
// by the Box-Muller transform, so that they do not depend on the library's distributions.
class TNormalDeviates {
 public:
  explicit TNormalDeviates(std::uint64_t seed) : bits_(seed) {}
  double Next();

 private:
  std::mt19937_64 bits_;
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

}  // namespace palvane
