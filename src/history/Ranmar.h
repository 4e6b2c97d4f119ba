// RANMAR, the lagged Fibonacci uniform generator with a Weyl-type carry of Marsaglia, Zaman and
// Tsang, in its published form. Its state is a value that the caller owns, so that two sequences
// never draw from each other.
#pragma once

#include <array>

namespace palvane {

// The state of one RANMAR sequence: the 97 lagged values (entries 1..97), the carry and its two
// constants, and the two lags.
struct TRanmar {
  std::array<double, 98> U{};
  double C = 0.0, CD = 0.0, CM = 0.0;
  int I97 = 0, J97 = 0;
  bool Seeded = false;
};

// Seeds the generator; ij must lie in 0..31328 and kl in 0..30081, otherwise a run error.
void RanmarInit(TRanmar& g, int ij, int kl);
// The next uniform deviate in [0, 1); a run error when the generator has not been seeded.
double RanmarNext(TRanmar& g);

}  // namespace palvane
