// A small FIELD model for the well tests: 3 x 3 blocks of 100 x 100 x 10 ft, 100 md, compressible
// fluids, a quadratic power law, no wells yet.
#pragma once

#include <string>

#include "KindWords.h"
#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/uUnitSystem.h"
#include "wells/uSourceTerm.h"

namespace palvane::test {

// The case, state and files of one well test, each the test's own.
struct TWellTestModel {
  TCase c;
  TState st;
  TRunFiles files;
};

// Makes `m` the well test model afresh, its case and state maps allocated and every block active.
inline void SetWellTestModel(TWellTestModel& m) {
  m.c = TCase{};
  m.st = TState{};
  m.files = TRunFiles{};
  TCase& c = m.c;
  c.UnitSystem = "FIELD";
  SetUnitSystem(c);
  c.Nx = c.Ny = 3;
  c.NBlocks = 9;
  c.Dx = c.Dy = 100.0;
  c.Thickness = 10.0;
  AllocateCaseMaps(c);
  AllocateStateMaps(c, m.st);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      c.BlockActive[i][j] = 1;
      c.PermX[i][j] = c.PermY[i][j] = 100.0;
    }
  c.RelPermModel = "POWERLAW";
  c.Swc = c.Sor = 0.2;
  c.KrwMax = 0.3;
  c.KroMax = 0.8;
  c.Nw = c.No = 2.0;
  c.OilBStd = 0.95;
  c.OilComp = 1e-5;
  c.OilVisc = 2.0;
  c.WaterBStd = 1.01;
  c.WaterComp = 3e-6;
  c.WaterVisc = 0.5;
  c.OilBDeriv = c.OilBStd * c.OilComp;
  c.WaterBDeriv = c.WaterBStd * c.WaterComp;
}

// Appends to the state's wells an open well in block (i, j) on `control` with `target`, for steps
// 0..1.
inline TWell& AddWell(TWellTestModel& m, const std::string& name, TWellKind kind, int i, int j,
                      TControlKind control, double target) {
  TWell well;
  well.Name = name;
  well.Kind = kind;
  well.I = i;
  well.J = j;
  well.Rw = 0.25;
  well.Target = target;
  well.WI = 1.5;
  std::vector<TWell>& wells = m.st.Wells;
  if (wells.empty()) wells.resize(1);
  wells.push_back(well);
  m.c.NWells = static_cast<int>(wells.size()) - 1;
  SizeStepHistories(m.st, 1);
  wells.back().Control[1] = control;
  wells.back().Status[1] = "OPEN";
  m.st.NSteps = 1;
  return wells.back();
}

// The case of the well test model as a value of its own, holding the wells added so far.
inline TCase WellTestCase(const TWellTestModel& m) {
  TCase c = m.c;
  c.Wells = m.st.Wells;
  return c;
}

}  // namespace palvane::test
