#include "implicit/uIMPLICIT.h"

// Stand-in until this unit is built.

namespace palvane {

void ComputeImplicitPhaseTrans() {}
void ComputeResidual() {}
void AssembleJacobian(double /*dt*/) {}
void AssembleJacobianAt(double /*dt*/, int /*wellStep*/, bool /*transposed*/) {}
double DOilMobDp(int /*offset*/, int /*k*/) { return 0.0; }
double DOilMobDSw(int /*offset*/, int /*k*/) { return 0.0; }
double DWaterMobDp(int /*offset*/, int /*k*/) { return 0.0; }
double DWaterMobDSw(int /*offset*/, int /*k*/) { return 0.0; }
bool NewtonConverged(const TVector& /*newIterate*/) { return false; }
void RunImplicitReportStep() {}

}  // namespace palvane
