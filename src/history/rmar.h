// RANMAR, the lagged Fibonacci uniform generator with a Weyl-type carry of Marsaglia, Zaman and
// Tsang, in its published form. Its state lives in the model state (RanmarU, RanmarC, ...).
#pragma once

namespace palvane {

// Seeds the generator; ij must lie in 0..31328 and kl in 0..30081, otherwise a run error.
void RanmarInit(int ij, int kl);
// The next uniform deviate in [0, 1); a run error when the generator has not been seeded.
double RanmarNext();

}  // namespace palvane
