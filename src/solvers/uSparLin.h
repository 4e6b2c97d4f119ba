// Sparse direct solve of the Newton system.
#pragma once

namespace palvane {

// Same contract as SolveNewtonBand, through the sparse matrix with Markowitz pivoting; Jacobian is
// left intact.
void SolveNewtonSparse();

}  // namespace palvane
