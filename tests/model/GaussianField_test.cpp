// Prior realisations: the same seed gives the same field, and a large field has the requested
// mean, deviation and correlation within sampling error.
#include "model/GaussianField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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
  bad = shape;
  bad.LengthY = INFINITY;
  EXPECT_TRUE(DrawGaussianField(bad, 5).empty());
}

// Over `draws` seeds, the sample deviation of every block's value and the sample correlation
// between block (0, 0) and block (lag, 0).
struct TAcrossDraws {
  std::vector<double> Deviation;
  double Correlation = 0.0;
  double LargestSpreadWithinADraw = 0.0;
};
TAcrossDraws AcrossDraws(const TGaussianFieldShape& shape, int draws, int lag) {
  const std::size_t n = static_cast<std::size_t>(shape.Nx) * shape.Ny;
  std::vector<double> sum(n, 0.0), squares(n, 0.0);
  double cross = 0.0;
  TAcrossDraws result;
  for (int d = 0; d < draws; ++d) {
    const std::vector<double> f = DrawGaussianField(shape, 1000 + static_cast<std::uint64_t>(d));
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(std::isfinite(f[k]));
      sum[k] += f[k] - shape.Mean;
      squares[k] += (f[k] - shape.Mean) * (f[k] - shape.Mean);
    }
    cross += (f[0] - shape.Mean) * (f[static_cast<std::size_t>(lag)] - shape.Mean);
    const auto [low, high] = std::minmax_element(f.begin(), f.end());
    result.LargestSpreadWithinADraw = std::max(result.LargestSpreadWithinADraw, *high - *low);
  }
  // The mean is known: deviations and correlation about it.
  for (std::size_t k = 0; k < n; ++k) result.Deviation.push_back(std::sqrt(squares[k] / draws));
  result.Correlation = cross / std::sqrt(squares[0] * squares[static_cast<std::size_t>(lag)]);
  return result;
}

TEST(GaussianField, CorrelationLengthsFarBeyondTheGridGiveSmoothFieldsOfTheFullDeviation) {
  struct TCase {
    int Nx, Ny;
    double Block, LengthX, LengthY;
    int Lag;
    double Correlation;  // expected between blocks (1, 1) and (1 + Lag, 1)
    double Spread;       // bound of max - min within one draw, in deviations (about 10 extent / L)
  };
  // A long grid whose length along x is beyond the kernel's reach, and the small grids of the
  // resource bombs: lengths of a thousand to 1e300 times the grid's extent.
  for (const TCase& c : std::vector<TCase>{{2000, 1, 1.0, 1500.0, 1.0, 1000, std::exp(-1.0 / 2.25), 10.0},
                                           {2000, 1, 1.0, 1500.0, 1.0, 1999, std::exp(-1999.0 * 1999.0 / 2.25e6), 10.0},
                                           {5, 5, 100.0, 1e6, 1e6, 4, 1.0, 1e-2},
                                           {5, 5, 100.0, 1e12, 300.0, 4, 1.0, 10.0},
                                           {5, 5, 100.0, 1e12, 1e12, 4, 1.0, 1e-8},
                                           {5, 5, 100.0, 1e300, 1e300, 4, 1.0, 1e-12}}) {
    SCOPED_TRACE(std::to_string(c.Nx) + "x" + std::to_string(c.Ny) + " L " + std::to_string(c.LengthX));
    TGaussianFieldShape shape;
    shape.Nx = c.Nx, shape.Ny = c.Ny, shape.Dx = shape.Dy = c.Block;
    shape.Mean = 4.6, shape.Deviation = 0.8;
    shape.LengthX = c.LengthX, shape.LengthY = c.LengthY;
    const int draws = 400;
    const TAcrossDraws stats = AcrossDraws(shape, draws, c.Lag);
    // Sampling error of a deviation from 400 draws: about 0.8 / sqrt(800) = 0.03.
    for (double deviation : stats.Deviation) ASSERT_NEAR(deviation, 0.8, 0.12);
    EXPECT_NEAR(stats.Correlation, c.Correlation, c.Correlation > 0.999 ? 1e-3 : 0.12);
    EXPECT_LT(stats.LargestSpreadWithinADraw, c.Spread * 0.8);
  }
}

}  // namespace
}  // namespace palvane
