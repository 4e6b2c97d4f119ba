#include "history/uAdjoint.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "history/MatrixOperations.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMatrix.h"
#include "history/uObservedData.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/WellModel.h"
#include "wells/uSourceTerm.h"

namespace palvane {

double SolvedTarget(const TWell& well, TControlKind control, int n) {
  switch (control) {
    case TControlKind::kOpr: return well.OprHist[n];
    case TControlKind::kLpr: return well.LprHist[n];
    case TControlKind::kWir: return well.WirHist[n];
    case TControlKind::kBhp: return well.BhpHist[n];
    case TControlKind::kNone: break;
  }
  return 0.0;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The well model at the block of an observed well, step n.

// Everything the derivatives of a well series need: the well, the control it was solved with at
// step n and its target, and the state of its block.
struct TSeriesBlock {
  const TWell* Well = nullptr;
  bool Producer = false;
  TControlKind Control = TControlKind::kNone;
  double Target = 0.0;
  TWellBlock Block;
};

TSeriesBlock WellBlockAt(const TCase& c, const TState& st, int w, int k, int n) {
  const TWell& well = st.Wells[w];
  TSeriesBlock b;
  b.Well = &well;
  b.Producer = well.Kind == TWellKind::kProducer;
  b.Control = SolvedControlAt(well, n);
  b.Target = SolvedTarget(well, b.Control, n);
  b.Block = palvane::WellBlockAt(c, st.StateVec[2 * k], st.StateVec[2 * k - 1]);
  return b;
}

bool IsMonitorKind(const std::string& kind) { return kind == "SW" || kind == "PRESS"; }

// Whether a well of this kind ever records the quantity: producers the produced rates, injectors
// the injection rate, both the bottom-hole pressure. A history that stays 0 has no derivative.
bool RecordsQuantity(const TSeriesBlock& b, const std::string& kind) {
  if (kind == "OPR" || kind == "WPR" || kind == "LPR") return b.Producer;
  if (kind == "WIR") return !b.Producer;
  return kind == "BHP";
}

// The derivative of a well series in one variable, from the well model's derivatives of the oil
// rate, the water rate and the bottom-hole pressure in it; the histories count injection positive.
double SeriesDerivative(const std::string& kind, double oil, double water, double bhp) {
  if (kind == "BHP") return bhp;
  if (kind == "OPR") return oil;
  if (kind == "WPR") return water;
  if (kind == "LPR") return oil + water;
  if (kind == "WIR") return -water;
  return 0.0;
}

// The well model at the well's block with the control and target of step n held; false when the
// series cannot move (a quantity the well does not record, or one measured under its own control).
bool SeriesRates(const TCase& c, const std::string& kind, const TSeriesBlock& b, TWellRates& r) {
  if (!RecordsQuantity(b, kind) || kind == ControlWord(b.Control)) return false;
  r = WellRatesAt(c, *b.Well, b.Control, b.Target, b.Block);
  return true;
}

// d(series value)/dp and d(series value)/dS of a well series, the well's control of the step held.
void WellSeriesStateDerivs(const TCase& c, const std::string& kind, const TSeriesBlock& b, double& dp, double& dS) {
  dp = dS = 0.0;
  TWellRates r;
  if (!SeriesRates(c, kind, b, r)) return;
  dp = SeriesDerivative(kind, r.OilDp, r.WaterDp, r.BhpDp);
  dS = SeriesDerivative(kind, r.OilDSw, r.WaterDSw, r.BhpDSw);
}

// Whether well w acts at step n (only an open well has results).
bool IsOpenAt(const TState& st, int w, int n) { return st.Wells[w].Status[n] == "OPEN"; }

// The block of a well series that can have derivatives at step n, or 0: the series' block must be
// a grid block and its well open.
int ActiveWellSeriesBlock(const TCase& c, const TState& st, int j, int w, int n) {
  const int k = c.ObsWells[j].Block;
  if (w < 1 || k < 1 || k > c.NBlocks || !IsOpenAt(st, w, n)) return 0;
  return k;
}

// ---------------------------------------------------------------------------------------------
// Output.

void WriteBoth(TRunFiles& files, const std::string& lines) {
  *files.Console << lines << std::flush;
  files.OutFile << lines;
}

const std::string kRule(43, '-');

// OutputPath(c, ".grad"): the objective values, the number of data and the gradient.
void WriteGradFile(const TCase& c, const TAdjointResult& r) {
  std::ofstream file;
  const std::string path = OutputPath(c, ".grad");
  CreateOutputFile(file, path);
  if (c.DampFactor > 1.0) {
    file << "-- OBJECTIVE FUNCTION WITH DAMP FACTOR: " << FormatFixed(c.DampFactor, 0, 4) << '\n'
         << FormatReal(r.ObjDamp) << "\n\n"
         << "-- OBJECTIVE FUNCTION (NO DAMP)\n"
         << FormatReal(r.ObjNoDamp) << "\n\n";
    if (c.PerturbObs)
      file << "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS (NO DAMP)\n"
           << FormatReal(r.ObjTrue) << "\n\n";
  } else {
    file << "-- OBJECTIVE FUNCTION\n" << FormatReal(r.ObjDamp) << "\n\n";
    if (c.PerturbObs)
      file << "-- OBJECTIVE FUNCTION WITHOUT PERTURBED OBSERVATIONS\n" << FormatReal(r.ObjTrue) << "\n\n";
  }
  file << "-- TOTAL NUMBER OF OBSERVED DATA\n" << FormatInt(r.NData) << "\n\n";
  if (c.GradientOn) {
    file << "-- GRADIENT VECTOR\n";
    for (int i = 1; i <= c.NParams; ++i) file << FormatReal(r.Grad[i]) << '\n';
  }
  CloseOutputFile(file, path);
}

// A real in the shortest text that reads back to the same double, as CSV readers expect it.
std::string CsvNumber(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// OutputPath(c, ".grad.csv"): the objective on a comment line, a comment line per
// observation record and series with its simulated value, then a row per parameter under the
// header "kind,i,j,value".
void WriteGradCsvFile(const TCase& c, const TState& st, const TAdjointResult& r) {
  std::ofstream file;
  const std::string path = OutputPath(c, ".grad.csv");
  CreateOutputFile(file, path);
  file << "# objective function: " << CsvNumber(r.ObjDamp) << '\n'
       << "# observed data: " << r.NData << '\n'
       << "# simulated,record,series,value: the simulated value of each series at each observation time\n";
  for (int m = 1; m <= c.NObsTimes; ++m)
    for (int j = 1; j <= c.NObsWells; ++j)
      file << "# simulated," << m << ',' << j << ','
           << CsvNumber(SimulatedValue(c, st, j, StepOfTime(st, c.ObsData[m].Time))) << '\n';
  file << "kind,i,j,value\n";
  if (c.GradientOn) {
    const bool selected[4] = {c.ParamPor, c.ParamPermX, c.ParamPermY, c.ParamPermH};
    const char* const names[4] = {"PORO", "PERMX", "PERMY", "PERMH"};
    int p = 0;
    for (int kind = 0; kind < 4; ++kind) {
      if (!selected[kind]) continue;
      for (int k = 1; k <= c.NBlocks; ++k) {
        int i = 0, j = 0;
        BlockCoords(c, k, i, j);
        file << names[kind] << ',' << i << ',' << j << ',' << CsvNumber(r.Grad[++p]) << '\n';
      }
    }
  }
  CloseOutputFile(file, path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Observation derivatives.

// G is held with a row per series: row j has the derivatives of series j's simulated value with
// respect to the unknowns of its block (one or two entries), so dOdX = G^T mismatch.
void BuildDataStateDerivs(const TCase& c, const TState& st, int m, int n, TVector& mismatch, TVector& dOdX) {
  const int size = 2 * c.NBlocks;
  TSparseMatrixBuilder G(c.NObsWells, size);
  for (int j = 1; j <= c.NObsWells; ++j) {
    const TObsWell& series = c.ObsWells[j];
    const int k = series.Block;
    if (IsMonitorKind(series.Kind)) {
      // Only a series that reads a monitor follows the state; any other stays 0.
      if (ObsWellMonitorIndex(c, st, j) == 0 || k < 1 || k > c.NBlocks) continue;
      G.Add(j, series.Kind == "SW" ? 2 * k : 2 * k - 1, 1.0);
      continue;
    }
    const int w = ObsWellWellIndex(c, st, j);
    if (ActiveWellSeriesBlock(c, st, j, w, n) == 0) continue;
    double dp = 0.0, dS = 0.0;
    WellSeriesStateDerivs(c, series.Kind, WellBlockAt(c, st, w, k, n), dp, dS);
    G.Add(j, 2 * k - 1, dp);
    G.Add(j, 2 * k, dS);
  }

  const TObsData& data = c.ObsData[m];
  DimVector(mismatch, c.NObsWells);
  for (int j = 1; j <= c.NObsWells; ++j) {
    if (data.Active[j] <= 0) continue;
    const double d = c.PerturbObs ? data.Perturbed[j] : data.Observed[j];
    const double scale = c.DampFactor * data.Sigma[j];
    mismatch[j] = (SimulatedValue(c, st, j, n) - d) / (scale * scale);
  }
  MatVecTransposed(G.Finish(), mismatch, dOdX);
}

// M is held with a row per series, like G: a well series has one entry, in the row of its well's
// block among the parameters of each permeability kind.
void BuildDataParamDerivs(const TCase& c, const TState& st, int n, const TVector& mismatch, TVector& dOdm) {
  std::vector<int> blocks(c.NObsWells + 1, 0), wells(c.NObsWells + 1, 0);
  for (int j = 1; j <= c.NObsWells; ++j) {
    if (IsMonitorKind(c.ObsWells[j].Kind)) continue;
    wells[j] = ObsWellWellIndex(c, st, j);
    blocks[j] = ActiveWellSeriesBlock(c, st, j, wells[j], n);
  }
  const auto wellIndexDeriv = [&c, &st](int kind, int w) {
    const int i = st.Wells[w].I, j = st.Wells[w].J;
    if (kind == 1) return WellIndexDPermX(c, st, i, j, w);
    if (kind == 2) return WellIndexDPermY(c, st, i, j, w);
    // kx and ky move together: dWI/dkx + dWI/dky, which is WellIndexDPerm(w) = WI/k when kx = ky
    // and stays exact in a block with kx != ky (as in the residual's derivative).
    return WellIndexDPermX(c, st, i, j, w) + WellIndexDPermY(c, st, i, j, w);
  };
  const bool selected[4] = {c.ParamPor, c.ParamPermX, c.ParamPermY, c.ParamPermH};
  TSparseMatrixBuilder M(c.NObsWells, c.NParams);
  for (int j = 1; j <= c.NObsWells; ++j) {
    if (blocks[j] == 0) continue;
    int r0 = c.ParamPor ? c.NBlocks : 0;  // porosity does not enter the well terms
    for (int kind = 1; kind <= 3; ++kind) {
      if (!selected[kind]) continue;
      M.Add(j, r0 + blocks[j],
            DataWellIndexDeriv(c, st, j, wells[j], blocks[j], wellIndexDeriv(kind, wells[j]), n));
      r0 += c.NBlocks;
    }
  }
  MatVecTransposed(M.Finish(), mismatch, dOdm);
}

double DataWellIndexDeriv(const TCase& c, const TState& st, int j, int w, int k, double dWI, int n) {
  TWellRates r;
  if (!SeriesRates(c, c.ObsWells[j].Kind, WellBlockAt(c, st, w, k, n), r)) return 0.0;
  return dWI * SeriesDerivative(c.ObsWells[j].Kind, r.OilDWI, r.WaterDWI, r.BhpDWI);
}

// ---------------------------------------------------------------------------------------------
// The backward sweep.

namespace {

// Adds dO/dX^n and the direct dO/dm of step n for every observation record that the objective
// compares at step n (recordStep[m] = StepOfTime of record m). That is the record ObsTimeOfStep(n)
// finds, when there is one; a record given twice, or two steps within 0.01 day of one record
// time, would otherwise make the gradient miss or repeat terms of the objective.
void AddDataDerivs(const TCase& c, const TState& st, int n, const std::vector<int>& recordStep, TVector& dOdX,
                   TVector& dOdm) {
  TVector mismatch, x, y;
  for (int m = 1; m <= c.NObsTimes; ++m) {
    if (recordStep[m] != n) continue;
    DimVector(x, 2 * c.NBlocks);
    DimVector(y, c.NParams);
    BuildDataStateDerivs(c, st, m, n, mismatch, x);
    BuildDataParamDerivs(c, st, n, mismatch, y);
    for (int u = 1; u <= 2 * c.NBlocks; ++u) dOdX[u] += x[u];
    for (int r = 1; r <= c.NParams; ++r) dOdm[r] += y[r];
  }
}

}  // namespace

namespace {

// The history-matching objective: its data derivatives, and the gradient in the parameters summed
// as the sweep goes, from step N down to 1, so that no array grows with the number of parameters
// times the number of steps.
class TDataSweepTerms : public TSweepTerms {
 public:
  TDataSweepTerms(const TCase& c, const TState& st, TVector& grad) : grad_(grad) {
    DimVector(dOdm_, c.NParams);
    DimVector(v_, c.NParams);
    DimVector(grad_, c.NParams);
    recordStep_.assign(c.NObsTimes + 1, 0);  // the step at which the objective compares a record
    for (int m = 1; m <= c.NObsTimes; ++m) recordStep_[m] = StepOfTime(st, c.ObsData[m].Time);
  }

  void AddStateDerivs(const TCase& c, const TState& st, int n, TVector& dOdX) override {
    std::fill(dOdm_.begin(), dOdm_.end(), 0.0);
    AddDataDerivs(c, st, n, recordStep_, dOdX, dOdm_);
  }

  void TakeAdjoint(const TCase& c, TState& st, int n, const TVector& XOld, const TVector& lambda) override {
    BuildResidualParamDerivs(c, st, n, XOld, D_);
    MatVec(D_, lambda, v_);
    for (int i = 1; i <= c.NParams; ++i) grad_[i] = (grad_[i] + dOdm_[i]) + v_[i];
  }

 private:
  TVector& grad_;
  TVector dOdm_, v_;
  TSparseMatrix D_;
  std::vector<int> recordStep_;
};

}  // namespace

void SweepBackward(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward, TSweepTerms& terms) {
  const int size = 2 * c.NBlocks;
  const int N = st.NSteps;
  TVector lambda, XOld, W, Rhs;
  TBlockDiagonal B;
  DimVector(st.StateVec, size);
  DimVector(lambda, size);  // lambda^(N+1) = 0
  DimVector(XOld, size);
  DimVector(W, size);
  DimVector(Rhs, size);
  forward.Release();  // the forward run is over: its matrices and factors go before the sweep's
  TAdjointSystem system(c, forward.Pool());

  for (int n = N; n >= 1; --n) {
    StopIfAsked();  // a requested stop takes effect between the steps of the sweep too
    WriteBoth(files, "  TIMESTEP # " + FormatInt(n) + "\n");
    // Each state file is read once: X^n is the X^(n-1) of the pass before.
    if (n == N)
      ReadStateFile(c, N, st.StateVec);
    else
      CopyVectorRange(st.StateVec, XOld, 1, size);
    ComputeImplicitPhaseTrans(c, st, system.Assembly, system.Pool());
    ReadStateFile(c, n - 1, XOld);

    std::fill(W.begin(), W.end(), 0.0);  // (dR^(n+1)/dX^n)^T lambda^(n+1)
    if (n < N) {
      BuildAccumulationCoupling(c, st, n, B);
      MatVec(B, lambda, W);
    }
    std::fill(Rhs.begin(), Rhs.end(), 0.0);  // dO/dX^n, then the right-hand side
    terms.AddStateDerivs(c, st, n, Rhs);
    for (int u = 1; u <= size; ++u) Rhs[u] = -Rhs[u] - W[u];

    system.Assemble(c, st, n);
    const double start = MillisecondTicks();
    system.Solve(c, st, Rhs, lambda);
    st.SolverTime += MillisecondTicks() - start;

    terms.TakeAdjoint(c, st, n, XOld, lambda);
  }
}

void ComputeGradientBySweep(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward,
                            TVector& Grad) {
  TDataSweepTerms terms(c, st, Grad);
  SweepBackward(c, st, files, forward, terms);
}

TAdjointResult ComputeAdjointGradient(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward) {
  TAdjointResult r;
  ComputeObjectiveFunction(c, st, files, r.ObjDamp, r.ObjNoDamp, r.ObjTrue, r.NData);

  if (c.GradientOn) {
    WriteBoth(files, kRule + "\nADJOINT METHOD\n\n");
    ComputeGradientBySweep(c, st, files, forward, r.Grad);
  }
  if (c.OutputSwitches[kGradFile]) {
    WriteGradFile(c, r);
    WriteGradCsvFile(c, st, r);
  }

  DimVector(st.StateVec, -1);
  DimMatrix(st.Jacobian, -1, -1);
  if (c.GradientOn) {
    WriteBoth(files, "\nEND OF ADJOINT METHOD\n\n" + kRule + "\n\n");
  }
  return r;
}

// ---------------------------------------------------------------------------------------------

}  // namespace palvane
