// Small fully implicit models set up directly in a case and its state, for the in-process tests of
// the residual, the Jacobian and the Newton loop.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/State.h"

namespace palvane::test {

// The five well set-ups the rates and derivatives distinguish.
enum class TWellSetUp { kOilRateProducer, kLiquidRateProducer, kBhpProducer, kRateInjector, kBhpInjector };

// An Nx x Ny grid, FIELD units, power-law relative permeabilities with non-integral exponents,
// compressible rock and fluids, varied transmissibilities and porosities, and no wells. Pressure
// and WaterSat of the state hold a uniform start-of-step state (3000 psi, Sw 0.3) with Poro, BOil
// and BWater consistent with it; no time step has been taken (NSteps 0, histories sized for step
// 1). Both are set up from scratch: whatever they held before is gone.
void SetUpImplicitModel(TCase& c, TState& st, int nx, int ny);
// Adds a well of the given set-up in block (i, j), open at every step up to max(NSteps, 1).
void AddWell(TCase& c, TState& st, TWellSetUp setUp, int i, int j);
// StateVec := Pressure and WaterSat, by block number.
void LoadStateFromBlocks(const TCase& c, TState& st);

}  // namespace palvane::test
