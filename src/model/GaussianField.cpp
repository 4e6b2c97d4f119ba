#include "model/GaussianField.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace palvane {

double TNormalDeviates::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // Uniforms in (0, 1] from the top 53 bits, so that the logarithm is finite.
  const double scale = 1.0 / 9007199254740992.0;  // 2^-53
  const double u1 = (static_cast<double>(bits_() >> 11) + 1.0) * scale;
  const double u2 = static_cast<double>(bits_() >> 11) * scale;
  const double radius = std::sqrt(-2.0 * std::log(u1));
  spare_ = radius * std::sin(2.0 * std::numbers::pi * u2);
  haveSpare_ = true;
  return radius * std::cos(2.0 * std::numbers::pi * u2);
}

namespace {

// How one direction's values are made from the noise of that direction: value k is
// sum_m Weights[k][m] * noise[First[k] + m], and Norm[k] is the sum of the squared weights, which
// scales the value to the field's deviation. The other direction is treated the same way, so the
// covariance of the field is the product of the two directions' covariances.
struct TDirection {
  int NoiseLength = 0;  // noise values along this direction
  std::vector<int> First;
  std::vector<std::vector<double>> Weights;  // one per value, or a single one that all share
  std::vector<double> Norm;

  const std::vector<double>& WeightsOf(int k) const {
    return Weights[Weights.size() == 1 ? 0 : static_cast<std::size_t>(k)];
  }
  double NormOf(int k) const { return Norm[Norm.size() == 1 ? 0 : static_cast<std::size_t>(k)]; }
};

// The separable Gaussian kernel w_m = exp(-2 ((m - r) h / L)^2), m = 0..2r, slid along a noise
// line padded by its reach r (three correlation lengths) on each side: the kernel's convolution
// with itself is proportional to exp(-(x / L)^2).
TDirection KernelDirection(int n, double blockSize, double length, int radius) {
  std::vector<double> w(2 * static_cast<std::size_t>(radius) + 1);
  for (int k = -radius; k <= radius; ++k) {
    const double x = k * blockSize / length;
    w[static_cast<std::size_t>(k + radius)] = std::exp(-2.0 * x * x);
  }
  double norm = 0.0;
  for (double v : w) norm += v * v;
  TDirection d;
  d.NoiseLength = n + 2 * radius;
  for (int k = 0; k < n; ++k) d.First.push_back(k);
  d.Weights.push_back(std::move(w));
  d.Norm.push_back(norm);
  return d;
}

// For a correlation length beyond about half the grid's extent the kernel would reach far past
// the grid. There the exact expansion
//   exp(-(x - x')^2 / L^2) = sum_n phi_n(x) phi_n(x'),  phi_n(x) = exp(-x^2/L^2) sqrt(2^n/n!) (x/L)^n,
// with x measured from the grid's centre (|x| / L below 1) needs a few dozen terms at most, so the
// field costs a few dozen noise values along this direction whatever the length: the longer it is,
// the more the first term dominates and the smoother (never rougher) the field becomes.
TDirection ExpansionDirection(int n, double blockSize, double length) {
  const double reach = 0.5 * (n - 1) * blockSize / length;  // the largest |x| / L
  int terms = 1;
  for (double variance = 1.0; terms < 64; ++terms) {
    variance *= 2.0 * reach * reach / terms;  // the variance bound of term `terms` at the edge
    if (variance < 1e-17 && terms > 2.0 * reach * reach) break;
  }
  TDirection d;
  d.NoiseLength = terms;
  for (int k = 0; k < n; ++k) {
    const double x = (k - 0.5 * (n - 1)) * blockSize / length;
    std::vector<double> phi(static_cast<std::size_t>(terms));
    phi[0] = std::exp(-x * x);
    for (int m = 1; m < terms; ++m) phi[static_cast<std::size_t>(m)] = phi[m - 1] * std::sqrt(2.0 / m) * x;
    double norm = 0.0;
    for (double v : phi) norm += v * v;
    d.First.push_back(0);
    d.Weights.push_back(std::move(phi));
    d.Norm.push_back(norm);
  }
  return d;
}

// The kernel pads the noise line by three correlation lengths on each side; it serves while the
// padded line stays within four times the grid's length (or 1024 values on small grids), so that
// the noise stays within a fixed multiple of the blocks. Longer lengths take the expansion.
TDirection DirectionOf(int n, double blockSize, double length) {
  const double reach = std::max(1.0, std::ceil(3.0 * length / blockSize));
  const double longest = std::max(4.0 * n, 1024.0);
  if (n + 2.0 * reach <= longest) return KernelDirection(n, blockSize, length, static_cast<int>(reach));
  return ExpansionDirection(n, blockSize, length);
}

}  // namespace

std::vector<double> DrawGaussianField(const TGaussianFieldShape& s, std::uint64_t seed) {
  if (s.Nx < 1 || s.Ny < 1 || !(s.Dx > 0) || !(s.Dy > 0) || !(s.LengthX > 0) || !(s.LengthY > 0) ||
      !(s.Deviation >= 0) || !std::isfinite(s.Mean) || !std::isfinite(s.Deviation) || !std::isfinite(s.Dx) ||
      !std::isfinite(s.Dy) || !std::isfinite(s.LengthX) || !std::isfinite(s.LengthY))
    return {};
  const TDirection x = DirectionOf(s.Nx, s.Dx, s.LengthX), y = DirectionOf(s.Ny, s.Dy, s.LengthY);
  const int px = x.NoiseLength, py = y.NoiseLength;

  TNormalDeviates normal(seed);
  std::vector<double> noise(static_cast<std::size_t>(px) * py);
  for (double& v : noise) v = normal.Next();

  // Along x into a grid Nx wide and py tall, then along y into Nx x Ny.
  std::vector<double> alongX(static_cast<std::size_t>(s.Nx) * py, 0.0);
  for (int j = 0; j < py; ++j)
    for (int i = 0; i < s.Nx; ++i) {
      const std::vector<double>& w = x.WeightsOf(i);
      const double* line = &noise[static_cast<std::size_t>(j) * px + static_cast<std::size_t>(x.First[i])];
      double sum = 0.0;
      for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * line[k];
      alongX[static_cast<std::size_t>(j) * s.Nx + i] = sum;
    }

  std::vector<double> field(static_cast<std::size_t>(s.Nx) * s.Ny);
  for (int j = 0; j < s.Ny; ++j) {
    const std::vector<double>& w = y.WeightsOf(j);
    const std::size_t first = static_cast<std::size_t>(y.First[static_cast<std::size_t>(j)]);
    for (int i = 0; i < s.Nx; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * alongX[(first + k) * s.Nx + i];
      const double scale = s.Deviation / std::sqrt(x.NormOf(i) * y.NormOf(j));
      field[static_cast<std::size_t>(j) * s.Nx + i] = s.Mean + scale * sum;
    }
  }
  return field;
}

}  // namespace palvane
