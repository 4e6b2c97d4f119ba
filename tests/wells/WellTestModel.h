// A small FIELD model for the well tests: 3 x 3 blocks of 100 x 100 x 10 ft, 100 md, compressible
// fluids, a quadratic power law, no wells yet.
#pragma once

#include "KindWords.h"
#include "TestSupport.h"
#include "ModelForms.h"
#include "wells/uSourceTerm.h"

namespace palvane::test {

inline void SetWellTestModel() {
  SetUpFieldGrid(3, 3, 10.0);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) PermX[i][j] = PermY[i][j] = 100.0;
  RelPermModel = "POWERLAW";
  Swc = Sor = 0.2;
  KrwMax = 0.3;
  KroMax = 0.8;
  Nw = No = 2.0;
  OilBStd = 0.95;
  OilComp = 1e-5;
  OilVisc = 2.0;
  WaterBStd = 1.01;
  WaterComp = 3e-6;
  WaterVisc = 0.5;
  OilBDeriv = OilBStd * OilComp;
  WaterBDeriv = WaterBStd * WaterComp;
}

// Appends an open well in block (i, j) on `control` with `target`, for steps 0..1.
inline TWell& AddWell(const std::string& name, TWellKind kind, int i, int j, TControlKind control,
                      double target) {
  TWell well;
  well.Name = name;
  well.Kind = kind;
  well.I = i;
  well.J = j;
  well.Rw = 0.25;
  well.Target = target;
  well.WI = 1.5;
  if (Wells.empty()) Wells.resize(1);
  Wells.push_back(well);
  NWells = static_cast<int>(Wells.size()) - 1;
  SizeStepHistories(1);
  Wells.back().Control[1] = control;
  Wells.back().Status[1] = "OPEN";
  NSteps = 1;
  return Wells.back();
}

// The case of the well test model as a value of its own, holding the wells added so far.
inline TCase WellTestCase() {
  TCase c = Model.Case;
  c.Wells = Wells;
  return c;
}

}  // namespace palvane::test
