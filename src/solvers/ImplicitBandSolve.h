// Band solves of the fully implicit Newton and adjoint systems.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Jacobian * x = NewtonRhs; x is left in NewtonRhs and Jacobian holds U afterwards.
void SolveNewtonBand();
// Solves the implicit-shaped band system in Jacobian for b; the solution overwrites b and is
// copied into x[1..2*NBlocks].
void SolveAdjointBand(TVector& b, TVector& x);

}  // namespace palvane
