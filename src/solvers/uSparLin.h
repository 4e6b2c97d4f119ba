// Sparse direct solve of the Newton system.
#pragma once

namespace palvane {

class TSpMatrix;

// Same contract as SolveNewtonBand, through the sparse matrix with Markowitz pivoting; Jacobian is
// left intact; arrays that do not fit the grid raise TRunError.
void SolveNewtonSparse();
// Stores every band position of Jacobian that lies inside the matrix (zeros included) in `matrix`,
// a fresh matrix of order 2*NBlocks, external index = unknown number.
void LoadBandJacobian(TSpMatrix& matrix);
// Orders and factors `matrix` as the Newton solve does: diagonal pivoting, relative threshold
// 0.001, the default absolute threshold.
void FactorNewtonMatrix(TSpMatrix& matrix);

}  // namespace palvane
