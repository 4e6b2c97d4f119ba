#include "history/RandomNumber.h"

#include <cmath>

namespace palvane {

// A point (x, y) uniform in the square [-1, 1)^2 is drawn until it lies strictly inside the unit
// circle (and off its centre); then x * sqrt(-2 ln(s) / s), with s = x^2 + y^2, is standard normal.
double GaussianDeviate(TRanmar& g, double mean, double standardDeviation) {
  double x = 0.0;
  double s = 0.0;
  do {
    const double u = RanmarNext(g);
    const double w = RanmarNext(g);
    x = 2.0 * u - 1.0;
    const double y = 2.0 * w - 1.0;
    s = x * x + y * y;
  } while (!(s > 0.0 && s < 1.0));
  return mean + standardDeviation * x * std::sqrt(-2.0 * std::log(s) / s);
}

}  // namespace palvane
