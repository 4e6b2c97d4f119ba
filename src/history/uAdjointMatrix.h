// The derivative matrices of the adjoint computation at a stored time step n: the transposed
// Jacobian, the coupling of step n + 1 to the state of step n, and the derivatives of the residual
// with respect to the parameters.
//
// R^n(X^n, X^(n-1), m) is the fully implicit residual of step n (flux - well rate - accumulation, in
// standard volumes per day) as a function of the state X^n (pressure of block k at 2k - 1, water
// saturation at 2k), the state of the previous step and the parameters m. The parameters come in
// kind blocks of NBlocks entries each, in the fixed order POR (PoroRef), PERMX (PermX), PERMY
// (PermY), PERMH (PermX and PermY of a block moved together), a block only for each kind selected.
// Every matrix here is stored already transposed: rows are unknowns or parameters, columns
// equations, so that multiplying it by a vector of equation weights (the adjoint vector) gives a
// vector over unknowns or parameters.
//
// On entry StateVec holds X^n and the phase transmissibilities have been recomputed from it.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Allocates Jacobian (2*NBlocks rows of the fully implicit band) and fills it with (dR^n/dX^n) transposed: the
// entries of the forward Jacobian, with the time-step size and the well controls of step n.
void BuildAdjointJacobian(int n);
// B := (dR^(n+1)/dX^n) transposed, 2*NBlocks x 2*NBlocks; only the accumulation of step n + 1
// depends on X^n, so only the 2 x 2 diagonal block of each grid block is nonzero. 1 <= n < NSteps.
void BuildAccumulationCoupling(int n, TMatrix& B);
// Fills D (NParams x 2*NBlocks, zero, allocated by the caller) with dR^n/dm, row = parameter;
// XOld holds X^(n-1).
void BuildResidualParamDerivs(int n, const TVector& XOld, TMatrix& D);

// The block indices (i, j) of block number k = (j - 1)*Nx + i.
void BlockCoords(int k, int& i, int& j);
// phi(p)/PoroRef = 1 - (PRefRock - p)*RockComp, dimensionless.
double PoroMultiplier(double p);
// d ln(TransX of the face between (i, j) and (i + d, j)) / d PermX[i][j], 1/md; d = -1 or +1.
// 0 for a block without x permeability (a null block), whose faces do not conduct.
double DLogTransXDPermX(int i, int j, int d);
// d ln(TransY of the face between (i, j) and (i, j + d)) / d PermY[i][j], 1/md; 0 likewise.
double DLogTransYDPermY(int i, int j, int d);

}  // namespace palvane
