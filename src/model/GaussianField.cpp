#include "model/GaussianField.h"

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

// Weights w_k = exp(-2 (k h / L)^2), k = -r..r: the one-dimensional kernel whose convolution with
// itself is proportional to exp(-(x / L)^2).
std::vector<double> SmoothingKernel(double blockSize, double length, int radius) {
  std::vector<double> w(2 * static_cast<std::size_t>(radius) + 1);
  for (int k = -radius; k <= radius; ++k) {
    const double x = k * blockSize / length;
    w[static_cast<std::size_t>(k + radius)] = std::exp(-2.0 * x * x);
  }
  return w;
}

// Kernel reach in blocks: three correlation lengths, at least one block.
int KernelRadius(double blockSize, double length) {
  return std::max(1, static_cast<int>(std::ceil(3.0 * length / blockSize)));
}

}  // namespace

std::vector<double> DrawGaussianField(const TGaussianFieldShape& s, std::uint64_t seed) {
  if (s.Nx < 1 || s.Ny < 1 || !(s.Dx > 0) || !(s.Dy > 0) || !(s.LengthX > 0) || !(s.LengthY > 0) ||
      !(s.Deviation >= 0) || !std::isfinite(s.Mean))
    return {};
  const int rx = KernelRadius(s.Dx, s.LengthX), ry = KernelRadius(s.Dy, s.LengthY);
  const std::vector<double> wx = SmoothingKernel(s.Dx, s.LengthX, rx);
  const std::vector<double> wy = SmoothingKernel(s.Dy, s.LengthY, ry);
  const int px = s.Nx + 2 * rx, py = s.Ny + 2 * ry;  // the padded noise grid

  TNormalDeviates normal(seed);
  std::vector<double> noise(static_cast<std::size_t>(px) * py);
  for (double& v : noise) v = normal.Next();

  // Smooth along x into a grid Nx wide and py tall, then along y into Nx x Ny.
  std::vector<double> alongX(static_cast<std::size_t>(s.Nx) * py, 0.0);
  for (int j = 0; j < py; ++j)
    for (int i = 0; i < s.Nx; ++i) {
      double sum = 0.0;
      for (int k = 0; k <= 2 * rx; ++k) sum += wx[k] * noise[static_cast<std::size_t>(j) * px + i + k];
      alongX[static_cast<std::size_t>(j) * s.Nx + i] = sum;
    }
  double normX = 0.0, normY = 0.0;
  for (double w : wx) normX += w * w;
  for (double w : wy) normY += w * w;
  const double scale = s.Deviation / std::sqrt(normX * normY);

  std::vector<double> field(static_cast<std::size_t>(s.Nx) * s.Ny);
  for (int j = 0; j < s.Ny; ++j)
    for (int i = 0; i < s.Nx; ++i) {
      double sum = 0.0;
      for (int k = 0; k <= 2 * ry; ++k) sum += wy[k] * alongX[static_cast<std::size_t>(j + k) * s.Nx + i];
      field[static_cast<std::size_t>(j) * s.Nx + i] = s.Mean + scale * sum;
    }
  return field;
}

}  // namespace palvane
