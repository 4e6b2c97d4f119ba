/*
 * Turns the state of a run into the numbers of its summary. SummaryVectors fixes which vectors
 * there are and in what order; SummaryValues and InitialSummaryValues then fill one TWellResults
 * per well, the first from the step histories, the second from the well model, and hand them to
 * ValuesOf, which returns one value per vector in that same order. A caller must therefore keep
 * using the list it named its columns from. Wells and monitors are numbered from 1 throughout.
 */
#include "reports/uSummaryVectors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "stepping/uMassBalance.h"
#include "wells/uUpdateVariables.h"

namespace palvane {

namespace {

// Tolerance, days, within which the end of a step is the end of its report step.
constexpr double kReportTimeTolerance = 1e-6;

// Water cut: the water share of the liquid production rate, 0 without production.
double WaterCut(double oilRate, double waterRate) {
  const double liquid = oilRate + waterRate;
  // The test also avoids 0/0 for a closed well or an injector. Oil 30 and water 10 give 10/40 =
  // 0.25.
  return liquid > 0.0 ? waterRate / liquid : 0.0;
}

// The value of the well or field quantity named by the last letters of `keyword` ("OPR", "WPR",
// "WIR", "BHP", "OPT", "WPT", "WIT", "WCT") for the results in `r`.
double QuantityOf(const std::string& keyword, const TWellResults& r) {
  // Without its scope letter a keyword serves wells and field alike: "WOPR" and "FOPR" both become
  // "OPR". A name not matched below yields 0, with no error.
  const std::string q = keyword.substr(1);
  if (q == "OPR") return r.Opr;
  if (q == "WPR") return r.Wpr;
  if (q == "WIR") return r.Wir;
  if (q == "BHP") return r.Bhp;
  if (q == "OPT") return r.CumOil;
  if (q == "WPT") return r.CumWater;
  if (q == "WIT") return r.CumInj;
  if (q == "WCT") return WaterCut(r.Opr, r.Wpr);
  return 0.0;
}

bool IsFieldUnitSystem(const TCase& c) { return c.UnitSystem == "FIELD"; }

enum class TUnitKind { kRate, kVolume, kPressure, kFraction };

struct TVectorKind {
  const char* Keyword;
  TUnitKind Unit;
};

// The order here is the order of the columns. FPR is the one entry QuantityOf cannot answer;
// ValuesOf handles it before calling there.
const TVectorKind kFieldVectors[] = {
    {"FOPR", TUnitKind::kRate},   {"FWPR", TUnitKind::kRate},     {"FWIR", TUnitKind::kRate},
    {"FOPT", TUnitKind::kVolume}, {"FWPT", TUnitKind::kVolume},   {"FWIT", TUnitKind::kVolume},
    {"FPR", TUnitKind::kPressure}, {"FWCT", TUnitKind::kFraction}};
const TVectorKind kWellVectors[] = {
    {"WOPR", TUnitKind::kRate},     {"WWPR", TUnitKind::kRate},   {"WWIR", TUnitKind::kRate},
    {"WBHP", TUnitKind::kPressure}, {"WOPT", TUnitKind::kVolume}, {"WWPT", TUnitKind::kVolume},
    {"WWIT", TUnitKind::kVolume},   {"WWCT", TUnitKind::kFraction}};
// ValuesOf tells these apart by testing for BPR alone, so a third entry would need its own case
// there or it would report the water saturation.
const TVectorKind kBlockVectors[] = {{"BPR", TUnitKind::kPressure},
                                     {"BSWAT", TUnitKind::kFraction}};

std::string UnitLabel(const TCase& c, TUnitKind unit) {
  switch (unit) {
    case TUnitKind::kRate:
      return RateUnit(c);
    case TUnitKind::kVolume:
      return VolumeUnit(c);
    case TUnitKind::kPressure:
      return PressureUnit(c);
    case TUnitKind::kFraction:
      break;
  }
  return "";
}

TSummaryVector MakeVector(const TCase& c, const TVectorKind& kind, TVectorScope scope) {
  TSummaryVector v;
  v.Keyword = kind.Keyword;
  v.Scope = scope;
  v.Unit = UnitLabel(c, kind.Unit);
  return v;
}

// The value of every vector for the results of each well (by number, entry 0 unused) and the
// current block state.
std::vector<double> ValuesOf(const TCase& c, const TState& st,
                             const std::vector<TSummaryVector>& vectors,
                             const std::vector<TWellResults>& wells) {
  // Field rates and volumes are sums over the wells; Bhp and Lpr stay 0, as no field vector uses
  // them. FWCT follows from the summed rates, not from a mean of well cuts: wells with oil 90,
  // water 10 and oil 0, water 10 give 20/110, about 0.18.
  TWellResults field;
  for (int w = 1; w <= c.NWells; ++w) {
    field.Opr += wells[w].Opr;
    field.Wpr += wells[w].Wpr;
    field.Wir += wells[w].Wir;
    field.CumOil += wells[w].CumOil;
    field.CumWater += wells[w].CumWater;
    field.CumInj += wells[w].CumInj;
  }
  std::vector<double> values;
  values.reserve(vectors.size());
  for (const TSummaryVector& v : vectors) {
    switch (v.Scope) {
      case TVectorScope::kField:
        values.push_back(v.Keyword == "FPR" ? AveragePressure(c, st) : QuantityOf(v.Keyword, field));
        break;
      case TVectorScope::kWell:
        values.push_back(QuantityOf(v.Keyword, wells[v.Well]));
        break;
      case TVectorScope::kBlock:
        values.push_back(v.Keyword == "BPR" ? st.Pressure[v.I][v.J] : st.WaterSat[v.I][v.J]);
        break;
    }
  }
  return values;
}

}  // namespace

double StepValue(const TVector& history, int n) {
  return n >= 0 && n < static_cast<int>(history.size()) ? history[n] : 0.0;
}

bool IsProducer(const TWell& well) { return well.Kind == TWellKind::kProducer; }

TWellResults WellResultsAt(const TWell& well, int n) {
  TWellResults r;
  // A step outside the status history counts as closed, so a short history is never read past its
  // end.
  r.Open = n >= 0 && n < static_cast<int>(well.Status.size()) && well.Status[n] == "OPEN";
  r.CumOil = well.CumOil;
  r.CumWater = well.CumWater;
  r.CumInj = well.CumInj;
  // The cumulatives are set before this return so that a shut well keeps its totals while its
  // rates and pressure read 0.
  if (!r.Open) return r;
  r.Bhp = StepValue(well.BhpHist, n);
  if (IsProducer(well)) {
    r.Opr = StepValue(well.OprHist, n);
    r.Wpr = StepValue(well.WprHist, n);
    r.Lpr = StepValue(well.LprHist, n);
  } else {
    r.Wir = StepValue(well.WirHist, n);
  }
  return r;
}

std::vector<TSummaryVector> SummaryVectors(const TCase& c, const TState& st) {
  std::vector<TSummaryVector> vectors;
  for (const TVectorKind& kind : kFieldVectors)
    vectors.push_back(MakeVector(c, kind, TVectorScope::kField));
  for (int w = 1; w <= c.NWells; ++w)
    for (const TVectorKind& kind : kWellVectors) {
      vectors.push_back(MakeVector(c, kind, TVectorScope::kWell));
      vectors.back().Well = w;
    }
  std::vector<std::pair<int, int>> blocks;
  for (int m = 1; m <= c.NMonitors; ++m) {
    const std::pair<int, int> block{st.Monitors[m].I, st.Monitors[m].J};
    // Two monitors on one block would otherwise give two vectors with the same name. Blocks keep
    // the order in which monitors first mention them.
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) continue;
    blocks.push_back(block);
    for (const TVectorKind& kind : kBlockVectors) {
      vectors.push_back(MakeVector(c, kind, TVectorScope::kBlock));
      vectors.back().I = block.first;
      vectors.back().J = block.second;
    }
  }
  return vectors;
}

std::string VectorName(const TState& st, const TSummaryVector& vector) {
  switch (vector.Scope) {
    case TVectorScope::kWell:
      return vector.Keyword + ":" + st.Wells[vector.Well].Name;
    case TVectorScope::kBlock:
      return vector.Keyword + ":" + std::to_string(vector.I) + "," + std::to_string(vector.J);
    case TVectorScope::kField:
      break;
  }
  return vector.Keyword;
}

TWellResults InitialWellResults(const TCase& c, const TState& st, const TWell& well) {
  TWellResults r;
  // Entry 1 is the status for the first time step, the one whose controls apply at the initial
  // state.
  r.Open = well.Status.size() > 1 && well.Status[1] == "OPEN";
  if (!r.Open) return r;
  const TWellBlock block = WellBlockAt(c, st.WaterSat[well.I][well.J], st.Pressure[well.I][well.J]);
  const double bhp = BindingControlRates(c, well, 1, block).Bhp;
  // A rate control in a block without mobile fluid gives no bottom-hole pressure at all.
  r.Bhp = std::isfinite(bhp) ? bhp : 0.0;
  return r;
}

std::vector<double> SummaryValues(const TCase& c, const TState& st,
                                  const std::vector<TSummaryVector>& vectors, int n) {
  // Sized like st.Wells so that a well's number indexes both; c.NWells must stay below that size.
  std::vector<TWellResults> wells(st.Wells.size());
  for (int w = 1; w <= c.NWells; ++w) wells[w] = WellResultsAt(st.Wells[w], n);
  return ValuesOf(c, st, vectors, wells);
}

std::vector<double> InitialSummaryValues(const TCase& c, const TState& st,
                                         const std::vector<TSummaryVector>& vectors) {
  std::vector<TWellResults> wells(st.Wells.size());
  for (int w = 1; w <= c.NWells; ++w) wells[w] = InitialWellResults(c, st, st.Wells[w]);
  return ValuesOf(c, st, vectors, wells);
}

double SummaryTime(const TState& st, int n) {
  // Step 0 is the start, day 0; a step past the recorded times falls back to the current
  // cumulative time.
  if (n <= 0 || n >= static_cast<int>(st.StepTimes.size())) return n <= 0 ? 0.0 : st.CumTime;
  const double t = st.StepTimes[n];
  // With CumTime 30, a recorded 30.0000004 becomes 30, while 29.5 is returned as it is.
  return std::fabs(t - st.CumTime) <= kReportTimeTolerance ? st.CumTime : t;
}

std::string TimeUnit() { return "DAYS"; }
std::string RateUnit(const TCase& c) { return VolumeUnit(c) + "/DAY"; }
// Any unit system other than "FIELD" gets the metric labels. Only the label is chosen here; no
// value is converted.
std::string VolumeUnit(const TCase& c) { return IsFieldUnitSystem(c) ? "STB" : "SM3"; }
std::string PressureUnit(const TCase& c) { return IsFieldUnitSystem(c) ? "PSIA" : "KGF/CM2"; }

}  // namespace palvane
