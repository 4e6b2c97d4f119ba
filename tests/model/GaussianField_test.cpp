// Prior realisations: the same seed gives the same field, and a large field has the requested
// mean, deviation and correlation within sampling error.
#include "model/GaussianField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace palvane {
namespace {

// The sample correlation of the field with itself shifted by (sx, sy) blocks.
double LagCorrelation(const std::vector<double>& f, int nx, int ny, int sx, int sy) {
  double mean = 0.0;
  for (double v : f) mean += v / static_cast<double>(f.size());
  double cov = 0.0, var = 0.0;
  int pairs = 0;
  for (int j = 0; j + sy < ny; ++j)
    for (int i = 0; i + sx < nx; ++i) {
      cov += (f[j * nx + i] - mean) * (f[(j + sy) * nx + i + sx] - mean);
      ++pairs;
    }
  for (double v : f) var += (v - mean) * (v - mean);
  return (cov / pairs) / (var / static_cast<double>(f.size()));
}

TEST(GaussianField, HasTheRequestedMeanDeviationAndCorrelation) {
  TGaussianFieldShape shape;
  shape.Nx = shape.Ny = 300;
  shape.Dx = 10.0, shape.Dy = 20.0;
  shape.Mean = 4.6, shape.Deviation = 0.8;
  shape.LengthX = 50.0, shape.LengthY = 60.0;  // 5 blocks along x, 3 along y
  const std::vector<double> f = DrawGaussianField(shape, 42);
  ASSERT_EQ(f.size(), 300u * 300u);
  double mean = 0.0, var = 0.0;
  for (double v : f) mean += v / static_cast<double>(f.size());
  for (double v : f) var += (v - mean) * (v - mean) / static_cast<double>(f.size() - 1);
  // About 300^2 / (5 * 3) independent patches: the mean is known to about 0.8 / 77 = 0.01.
  EXPECT_NEAR(mean, 4.6, 0.05);
  EXPECT_NEAR(std::sqrt(var), 0.8, 0.04);
  for (const auto& [sx, sy] : {std::pair{5, 0}, std::pair{0, 3}, std::pair{10, 0}, std::pair{3, 2}}) {
    const double hx = sx * shape.Dx / shape.LengthX, hy = sy * shape.Dy / shape.LengthY;
    EXPECT_NEAR(LagCorrelation(f, 300, 300, sx, sy), std::exp(-hx * hx - hy * hy), 0.05) << sx << "," << sy;
  }
}

TEST(GaussianField, TheSeedAloneFixesTheField) {
  TGaussianFieldShape shape;
  shape.Nx = 20, shape.Ny = 7, shape.LengthX = 3.0, shape.LengthY = 2.0;
  const std::vector<double> a = DrawGaussianField(shape, 5), b = DrawGaussianField(shape, 5), c = DrawGaussianField(shape, 6);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The deviates come from the Mersenne twister whose sequence the C++ standard fixes, so that a
  // seed gives the same ensemble on every platform: pin the first three.
  TNormalDeviates z(1);
  for (double expected : {1.312851528985562, 1.5159465040060625, 1.2506039211781217}) EXPECT_NEAR(z.Next(), expected, 1e-13);
  TGaussianFieldShape bad = shape;
  bad.LengthX = 0.0;
  EXPECT_TRUE(DrawGaussianField(bad, 5).empty());
  bad = shape;
  bad.Nx = 0;
  EXPECT_TRUE(DrawGaussianField(bad, 5).empty());
}

}  // namespace
}  // namespace palvane
