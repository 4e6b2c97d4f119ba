#include "solvers/uBand.h"

// Stand-in until this unit is built.

namespace palvane {

void BandFactor(TMatrix& /*a*/, int /*n*/, int /*m1*/, int /*m2*/, int /*np*/, int /*mp*/, int /*mp1*/, TMatrix& /*al*/, TIntVector& /*indx*/) {}
void BandSolve(const TMatrix& /*a*/, int /*n*/, int /*m1*/, int /*m2*/, int /*np*/, int /*mp*/, int /*mp1*/, const TMatrix& /*al*/, const TIntVector& /*indx*/, TVector& /*b*/) {}

}  // namespace palvane
