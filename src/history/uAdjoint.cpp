#include "history/uAdjoint.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "history/matrix_operations.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMatrix.h"
#include "history/uObservedData.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/uBandSolver.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {

// ---------------------------------------------------------------------------------------------
// The well model at the block of an observed well, step n.

// Everything the derivatives of a well series need: the block's state and mobilities and the
// well's results of step n. Mobilities ko = kro/mu_o, kw = krw/mu_w in 1/cp; t = bo ko + bw kw
// (standard-volume total mobility), tt = ko + kw; rates in std vol/day, pressures in psi or
// kgf/cm2.
struct TWellBlock {
  bool Producer = false;
  std::string Control;
  double WI = 0.0;
  double p = 0.0, S = 0.0;
  double bo = 0.0, bw = 0.0, dbo = 0.0, dbw = 0.0;
  double kro = 0.0, krw = 0.0, dkro = 0.0, dkrw = 0.0;
  double ko = 0.0, kw = 0.0, t = 0.0, tt = 0.0;
  double qo = 0.0, qL = 0.0, qwi = 0.0, pwf = 0.0;
};

TWellBlock WellBlockAt(int w, int k, int n) {
  const TWell& well = Wells[w];
  TWellBlock b;
  b.Producer = well.Kind == "Producer";
  b.Control = well.Control[n];
  b.WI = well.WI;
  b.p = StateVec[2 * k - 1];
  b.S = StateVec[2 * k];
  b.bo = OilB(b.p);
  b.bw = WaterB(b.p);
  b.dbo = OilBDeriv;
  b.dbw = WaterBDeriv;
  b.kro = OilRelPerm(b.S);
  b.krw = WaterRelPerm(b.S);
  b.dkro = OilRelPermDeriv(b.S);
  b.dkrw = WaterRelPermDeriv(b.S);
  b.ko = b.kro / OilVisc;
  b.kw = b.krw / WaterVisc;
  b.t = b.bo * b.ko + b.bw * b.kw;
  b.tt = b.ko + b.kw;
  b.qo = well.OprHist[n];
  b.qL = well.LprHist[n];
  b.qwi = well.WirHist[n];
  b.pwf = well.BhpHist[n];
  return b;
}

bool IsMonitorKind(const std::string& kind) { return kind == "SW" || kind == "PRESS"; }

// Whether a well of this kind ever records the quantity: producers the produced rates, injectors
// the injection rate, both the bottom-hole pressure. A history that stays 0 has no derivative.
bool RecordsQuantity(const TWellBlock& b, const std::string& kind) {
  if (kind == "OPR" || kind == "WPR" || kind == "LPR") return b.Producer;
  if (kind == "WIR") return !b.Producer;
  return kind == "BHP";
}

// The derivatives of a well's block mobilities: in pressure and saturation of t = bo ko + bw kw,
// of tt = ko + kw in saturation, and of b k in kr for each phase.
struct TMobilityDerivs {
  double dtdp = 0.0, dtdS = 0.0, dttdS = 0.0, oilFactor = 0.0, waterFactor = 0.0;
};

TMobilityDerivs MobilityDerivsOf(const TWellBlock& b) {
  TMobilityDerivs d;
  d.oilFactor = b.bo / OilVisc;
  d.waterFactor = b.bw / WaterVisc;
  d.dtdp = b.ko * b.dbo + b.kw * b.dbw;
  d.dtdS = d.oilFactor * b.dkro + d.waterFactor * b.dkrw;
  d.dttdS = b.dkro / OilVisc + b.dkrw / WaterVisc;
  return d;
}

// d(pwf)/dp and d(pwf)/dS of a well on rate control, whose bottom-hole pressure follows from its
// rate: p - qo/(WI ko bo) on "OPR", p - qL/(WI t) on "LPR", p + qwi/(WI tt bw) for an injector on
// "WIR". Under "BHP" control it is fixed.
void BhpSeriesDerivs(const TWellBlock& b, double& dp, double& dS) {
  if (b.WI <= 0.0) return;
  const TMobilityDerivs d = MobilityDerivsOf(b);
  const std::string& c = b.Control;
  if (b.Producer && c == "OPR" && b.ko > 0.0) {
    dp = 1.0 + b.dbo * b.qo / (b.WI * b.ko * b.bo * b.bo);
    dS = (b.dkro / OilVisc) * b.qo / (b.WI * b.bo * b.ko * b.ko);
  } else if (b.Producer && c == "LPR" && b.t > 0.0) {
    dp = 1.0 + d.dtdp * b.qL / (b.WI * b.t * b.t);
    dS = d.dtdS * b.qL / (b.WI * b.t * b.t);
  } else if (!b.Producer && c == "WIR" && b.tt > 0.0) {
    dp = 1.0 - b.dbw * b.qwi / (b.WI * b.tt * b.bw * b.bw);
    dS = -d.dttdS * b.qwi / (b.WI * b.tt * b.tt * b.bw);
  }
}

// d(rate)/dp and d(rate)/dS of a rate series: WI mobility (p - pwf) under "BHP" control; under
// "LPR" the phases share the liquid rate in the ratio of their mobilities; under "OPR" the oil rate
// is fixed and the water rate is (bw kw)/(bo ko) times it. A rate measured under its own control is
// fixed.
void RateSeriesDerivs(const std::string& kind, const TWellBlock& b, double& dp, double& dS) {
  const TMobilityDerivs d = MobilityDerivsOf(b);
  const std::string& c = b.Control;
  const bool oil = kind == "OPR" || kind == "LPR";
  const bool water = kind == "WPR" || kind == "LPR";
  const double drawdown = b.p - b.pwf;
  if (c == "BHP" && kind == "WIR") {
    dp = -b.WI * b.tt * (drawdown * b.dbw + b.bw);
    dS = -b.WI * b.bw * drawdown * d.dttdS;
  } else if (c == "BHP") {
    if (oil) {
      dp += b.WI * b.ko * (drawdown * b.dbo + b.bo);
      dS += b.WI * d.oilFactor * drawdown * b.dkro;
    }
    if (water) {
      dp += b.WI * b.kw * (drawdown * b.dbw + b.bw);
      dS += b.WI * d.waterFactor * drawdown * b.dkrw;
    }
  } else if (c == "LPR" && kind != "LPR" && b.t > 0.0) {
    const bool isOil = kind == "OPR";
    const double kb = isOil ? b.bo * b.ko : b.bw * b.kw;                       // the phase's b k
    const double kdb = isOil ? b.ko * b.dbo : b.kw * b.dbw;                    // its p derivative
    const double dkb = isOil ? d.oilFactor * b.dkro : d.waterFactor * b.dkrw;  // its S derivative
    dp = (kdb * b.t - kb * d.dtdp) * b.qL / (b.t * b.t);
    dS = (dkb * b.t - kb * d.dtdS) * b.qL / (b.t * b.t);
  } else if (c == "OPR" && water && b.kro > 0.0) {
    dp = (b.kw / b.ko) * b.qo * (b.dbw * b.bo - b.dbo * b.bw) / (b.bo * b.bo);
    dS = (b.bw * OilVisc) / (b.bo * WaterVisc) * b.qo * (b.dkrw * b.kro - b.dkro * b.krw) / (b.kro * b.kro);
  }
}

// d(series value)/dp and d(series value)/dS of a well series, the well's control of the step held.
void WellSeriesStateDerivs(const std::string& kind, const TWellBlock& b, double& dp, double& dS) {
  dp = dS = 0.0;
  if (!RecordsQuantity(b, kind)) return;
  if (kind == "BHP")
    BhpSeriesDerivs(b, dp, dS);
  else
    RateSeriesDerivs(kind, b, dp, dS);
}

// Whether well w acts at step n (only an open well has results).
bool IsOpenAt(int w, int n) { return Wells[w].Status[n] == "OPEN"; }

// The block of a well series that can have derivatives at step n, or 0: the series' block must be
// a grid block and its well open.
int ActiveWellSeriesBlock(int j, int w, int n) {
  const int k = ObsWells[j].Block;
  if (w < 1 || k < 1 || k > NBlocks || !IsOpenAt(w, n)) return 0;
  return k;
}

// ---------------------------------------------------------------------------------------------
// Output.

void WriteBoth(const std::string& lines) {
  std::cout << lines << std::flush;
  OutFile << lines;
}

const std::string kRule(43, '-');

// OutputPath(".grad"): the objective values, the number of data and the gradient.
void WriteGradFile(double objDamp, double objNoDamp, double objTrue, int nData, const TVector& grad) {
  std::ofstream file;
  CreateOutputFile(file, OutputPath(".grad"));
  if (DampFactor > 1.0) {
    file << "-- OBJECTIVE FUNCTION WITH DAMP FACTOR: " << FormatFixed(DampFactor, 0, 4) << '\n'
         << FormatReal(objDamp) << "\n\n"
         << "-- OBJECTIVE FUNCTION (NO DAMP)\n"
         << FormatReal(objNoDamp) << "\n\n";
    if (PerturbObs)
      file << "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS (NO DAMP)\n"
           << FormatReal(objTrue) << "\n\n";
  } else {
    file << "-- OBJECTIVE FUNCTION\n" << FormatReal(objDamp) << "\n\n";
    if (PerturbObs)
      file << "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS\n" << FormatReal(objTrue) << "\n\n";
  }
  file << "-- TOTAL NUMBER OF OBSERVED DATA\n" << FormatInt(nData) << "\n\n";
  if (GradientOn) {
    file << "-- GRADIENT VECTOR\n";
    for (int i = 1; i <= NParams; ++i) file << FormatReal(grad[i]) << '\n';
  }
  CloseOutputFile(file);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Observation derivatives.

void BuildDataStateDerivs(int m, int n, TVector& mismatch, TVector& dOdX) {
  const int size = 2 * NBlocks;
  TMatrix G;
  DimMatrix(G, size, NObsWells);
  for (int j = 1; j <= NObsWells; ++j) {
    const TObsWell& series = ObsWells[j];
    const int k = series.Block;
    if (IsMonitorKind(series.Kind)) {
      // Only a series that reads a monitor follows the state; any other stays 0.
      if (ObsWellMonitorIndex(j) == 0 || k < 1 || k > NBlocks) continue;
      if (series.Kind == "SW")
        G[2 * k][j] = 1.0;
      else
        G[2 * k - 1][j] = 1.0;
      continue;
    }
    const int w = ObsWellWellIndex(j);
    if (ActiveWellSeriesBlock(j, w, n) == 0) continue;
    WellSeriesStateDerivs(series.Kind, WellBlockAt(w, k, n), G[2 * k - 1][j], G[2 * k][j]);
  }

  const TObsData& data = ObsData[m];
  DimVector(mismatch, NObsWells);
  for (int j = 1; j <= NObsWells; ++j) {
    if (data.Active[j] <= 0) continue;
    const double d = PerturbObs ? data.Perturbed[j] : data.Observed[j];
    const double scale = DampFactor * data.Sigma[j];
    mismatch[j] = (SimulatedValue(j, n) - d) / (scale * scale);
  }
  MatVec(NObsWells, size, G, mismatch, dOdX);
}

void BuildDataParamDerivs(int n, const TVector& mismatch, TVector& dOdm) {
  TMatrix M;
  DimMatrix(M, NParams, NObsWells);
  int r0 = ParamPor ? NBlocks : 0;  // porosity does not enter the well terms
  const auto fillKind = [&](auto wellIndexDeriv) {
    for (int j = 1; j <= NObsWells; ++j) {
      if (IsMonitorKind(ObsWells[j].Kind)) continue;
      const int w = ObsWellWellIndex(j);
      const int k = ActiveWellSeriesBlock(j, w, n);
      if (k == 0) continue;
      M[r0 + k][j] = DataWellIndexDeriv(j, w, k, wellIndexDeriv(w), n);
    }
    r0 += NBlocks;
  };
  if (ParamPermX) fillKind([](int w) { return WellIndexDPermX(Wells[w].I, Wells[w].J, w); });
  if (ParamPermY) fillKind([](int w) { return WellIndexDPermY(Wells[w].I, Wells[w].J, w); });
  // kx and ky move together: dWI/dkx + dWI/dky, which is WellIndexDPerm(w) = WI/k when kx = ky and
  // stays exact in a block with kx != ky (as in the residual's derivative).
  if (ParamPermH)
    fillKind([](int w) {
      return WellIndexDPermX(Wells[w].I, Wells[w].J, w) + WellIndexDPermY(Wells[w].I, Wells[w].J, w);
    });
  MatVec(NObsWells, NParams, M, mismatch, dOdm);
}

double DataWellIndexDeriv(int j, int w, int k, double dWI, int n) {
  const std::string& kind = ObsWells[j].Kind;
  const TWellBlock b = WellBlockAt(w, k, n);
  if (!RecordsQuantity(b, kind)) return 0.0;
  const double drawdown = b.p - b.pwf;
  const std::string& c = b.Control;
  if (kind == "BHP") {
    if (b.WI <= 0.0) return 0.0;
    if (b.Producer && c == "OPR" && b.ko > 0.0) return dWI * b.qo / (b.WI * b.WI * b.bo * b.ko);
    if (b.Producer && c == "LPR" && b.t > 0.0) return dWI * b.qL / (b.WI * b.WI * b.t);
    if (!b.Producer && c == "WIR" && b.tt > 0.0) return -dWI * b.qwi / (b.WI * b.WI * b.bw * b.tt);
    return 0.0;
  }
  if (c != "BHP") return 0.0;
  if (kind == "OPR") return dWI * b.bo * b.ko * drawdown;
  if (kind == "WPR") return dWI * b.bw * b.kw * drawdown;
  if (kind == "LPR") return dWI * b.t * drawdown;
  if (kind == "WIR") return -dWI * b.bw * b.tt * drawdown;
  return 0.0;
}

// ---------------------------------------------------------------------------------------------
// The backward sweep.

namespace {

// Adds dO/dX^n and the direct dO/dm of step n for every observation record that the objective
// compares at step n (recordStep[m] = StepOfTime of record m). That is the record ObsTimeOfStep(n)
// finds, when there is one; a record given twice, or two steps within 0.01 day of one record
// time, would otherwise make the gradient miss or repeat terms of the objective.
void AddDataDerivs(int n, const std::vector<int>& recordStep, TVector& dOdX, TVector& dOdm) {
  TVector mismatch, x, y;
  for (int m = 1; m <= NObsTimes; ++m) {
    if (recordStep[m] != n) continue;
    DimVector(x, 2 * NBlocks);
    DimVector(y, NParams);
    BuildDataStateDerivs(m, n, mismatch, x);
    BuildDataParamDerivs(n, mismatch, y);
    for (int u = 1; u <= 2 * NBlocks; ++u) dOdX[u] += x[u];
    for (int r = 1; r <= NParams; ++r) dOdm[r] += y[r];
  }
}

}  // namespace

void ComputeGradientBySweep(TVector& Grad) {
  const int size = 2 * NBlocks;
  const int N = NSteps;
  TVector lambda, XOld, W, Rhs, dOdm, v;
  TMatrix GradR, GradD, B, D;
  DimVector(StateVec, size);
  DimVector(lambda, size);  // lambda^(N+1) = 0
  DimMatrix(GradR, NParams, N);
  DimMatrix(GradD, NParams, N);
  std::vector<int> recordStep(NObsTimes + 1, 0);  // the step at which the objective compares a record
  for (int m = 1; m <= NObsTimes; ++m) recordStep[m] = StepOfTime(ObsData[m].Time);

  for (int n = N; n >= 1; --n) {
    StopIfAsked();  // a requested stop takes effect between the steps of the sweep too
    WriteBoth("  TIMESTEP # " + FormatInt(n) + "\n");
    // Each state file is read once: X^n is the X^(n-1) of the pass before.
    if (n == N)
      ReadStateFile(N, StateVec);
    else
      CopyVectorRange(StateVec, XOld, 1, size);
    ComputeImplicitPhaseTrans();
    DimVector(XOld, size);
    ReadStateFile(n - 1, XOld);

    DimVector(W, size);  // (dR^(n+1)/dX^n)^T lambda^(n+1)
    if (n < N) {
      BuildAccumulationCoupling(n, B);
      MatVec(size, size, B, lambda, W);
      DimMatrix(B, -1, -1);
    }
    DimVector(Rhs, size);  // dO/dX^n, then the right-hand side
    DimVector(dOdm, NParams);
    AddDataDerivs(n, recordStep, Rhs, dOdm);
    for (int u = 1; u <= size; ++u) Rhs[u] = -Rhs[u] - W[u];

    BuildAdjointJacobian(n);
    const double start = MillisecondTicks();
    SolveAdjointBand(Rhs, lambda);
    SolverTime += MillisecondTicks() - start;

    DimMatrix(D, NParams, size);
    BuildResidualParamDerivs(n, XOld, D);
    DimVector(v, NParams);
    MatVec(size, NParams, D, lambda, v);
    SetMatrixColumn(GradR, v, 1, n, NParams);
    DimMatrix(D, -1, -1);

    SetMatrixColumn(GradD, dOdm, 1, n, NParams);
  }

  // Summed step by step in increasing step order.
  DimVector(Grad, NParams);
  for (int i = 1; i <= NParams; ++i)
    for (int n = 1; n <= N; ++n) Grad[i] = (Grad[i] + GradD[i][n]) + GradR[i][n];
}

TAdjointResult ComputeAdjointGradient() {
  TAdjointResult r;
  ComputeObjectiveFunction(r.ObjDamp, r.ObjNoDamp, r.ObjTrue, r.NData);

  if (GradientOn) {
    WriteBoth(kRule + "\nADJOINT METHOD\n\n");
    ComputeGradientBySweep(r.Grad);
  }
  if (OutputSwitches[kGradFile]) WriteGradFile(r.ObjDamp, r.ObjNoDamp, r.ObjTrue, r.NData, r.Grad);

  DimVector(StateVec, -1);
  DimMatrix(Jacobian, -1, -1);
  if (GradientOn) {
    WriteBoth("\nEND OF ADJOINT METHOD\n\n" + kRule + "\n\n");
  }
  return r;
}

}  // namespace palvane
