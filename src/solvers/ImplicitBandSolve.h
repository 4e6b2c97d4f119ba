// Band solves of the fully implicit Newton and adjoint systems.
#pragma once

#include "core/Case.h"
#include "core/State.h"
#include "core/Matrices.h"
#include "solvers/BandLU.h"

namespace palvane {

// st.Jacobian * x = st.NewtonRhs; x is left in NewtonRhs and Jacobian holds U afterwards.
void SolveNewtonBand(const TCase& c, TState& st, TBandWorkspace& work);
// Solves the implicit-shaped band system in st.Jacobian for b; the solution overwrites b and is
// copied into x[1..2*NBlocks].
void SolveAdjointBand(const TCase& c, TState& st, TBandWorkspace& work, TVector& b, TVector& x);

}  // namespace palvane
