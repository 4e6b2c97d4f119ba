// Small fully implicit models set up directly in the model state, for the in-process tests of the
// residual, the Jacobian and the Newton loop.
#pragma once

#include <string>

namespace palvane::test {

// The five well set-ups the rates and derivatives distinguish.
enum class TWellSetUp { kOilRateProducer, kLiquidRateProducer, kBhpProducer, kRateInjector, kBhpInjector };

// An Nx x Ny grid, FIELD units, power-law relative permeabilities with non-integral exponents,
// compressible rock and fluids, varied transmissibilities and porosities, and no wells. Pressure
// and WaterSat hold a uniform start-of-step state (3000 psi, Sw 0.3) with Poro, BOil and BWater
// consistent with it; no time step has been taken (NSteps 0, histories sized for step 1).
void SetUpImplicitModel(int nx, int ny);
// Adds a well of the given set-up in block (i, j), open at every step up to max(NSteps, 1).
void AddWell(TWellSetUp setUp, int i, int j);
// StateVec := Pressure and WaterSat, by block number.
void LoadStateFromBlocks();

}  // namespace palvane::test
