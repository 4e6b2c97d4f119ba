// The quantities of a run's summary (field, well and block values over time): what each one is,
// its unit, and its value in a run's state after a time step. The well history file, the CSV
// summary and the binary summary files all take their numbers from here.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/State.h"

namespace palvane {

// A well's results at time step n: its rates (std vol/day) and bottom-hole pressure while it is
// open at step n, zeros otherwise; its cumulative volumes (std vol) whatever its status.
struct TWellResults {
  bool Open = false;
  double Opr = 0.0, Wpr = 0.0, Lpr = 0.0, Wir = 0.0, Bhp = 0.0;
  double CumOil = 0.0, CumWater = 0.0, CumInj = 0.0;
};

// Entry n of a per-step history, 0 where the history has no such entry.
double StepValue(const TVector& history, int n);

// Step n of `well`; the cumulatives are the well's running totals, so n must be the state's
// NSteps (or 0 before the first step).
TWellResults WellResultsAt(const TWell& well, int n);

// Only a "Producer" produces; a well of any other kind is a water injector.
bool IsProducer(const TWell& well);

enum class TVectorScope { kField, kWell, kBlock };

struct TSummaryVector {
  std::string Keyword;  // "FOPR", "WBHP", "BPR", ...
  TVectorScope Scope = TVectorScope::kField;
  int Well = 0;       // 1..NWells for a well vector
  int I = 0, J = 0;   // the block of a block vector
  std::string Unit;   // "STB/DAY", "PSIA", ... ("" for a fraction)
};

// The vectors of the case, in their order: FOPR, FWPR, FWIR, FOPT, FWPT,
// FWIT, FPR, FWCT; per well WOPR, WWPR, WWIR, WBHP, WOPT, WWPT, WWIT, WWCT; per monitored block
// (once, however many monitors it has) BPR and BSWAT.
std::vector<TSummaryVector> SummaryVectors(const TCase& c, const TState& st);

// The name of a vector in a CSV header: "FOPR", "WOPR:P1", "BPR:3,2".
std::string VectorName(const TState& st, const TSummaryVector& vector);

// The value of every vector after time step n = st.NSteps: FPR from AveragePressure, the initial
// bottom-hole pressures from the well model.
std::vector<double> SummaryValues(const TCase& c, const TState& st,
                                  const std::vector<TSummaryVector>& vectors, int n);

// A well at the initial state, before any time step: no rates or volumes yet, and, while it is
// open for the first time step, the bottom-hole pressure its control of that step (or the
// secondary limit, when the control would break it) gives at the initial block state; 0 where
// that control gives none (a rate from a block without mobile fluid).
TWellResults InitialWellResults(const TCase& c, const TState& st, const TWell& well);
// The value of every vector at the initial state, with the wells' InitialWellResults.
std::vector<double> InitialSummaryValues(const TCase& c, const TState& st,
                                         const std::vector<TSummaryVector>& vectors);

// The time at the end of step n, days from the start; a step that ends within a millionth of a
// day of the end of the report step gives that report time exactly, as the other files write it.
double SummaryTime(const TState& st, int n);

// The unit labels of the summary files: a time, a volume rate, a volume and a pressure.
std::string TimeUnit();
std::string RateUnit(const TCase& c);
std::string VolumeUnit(const TCase& c);
std::string PressureUnit(const TCase& c);

}  // namespace palvane
