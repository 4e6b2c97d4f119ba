// The setup file of a production optimisation: prices and costs, the discount rate, the control
// intervals, the controlled well quantities with their bounds, the field limits and the run cap.
// The file is read in the deck's style (one item a line, "--" starts a comment) and then checked
// against the case it optimises; every fault is an input error naming the setup file and line.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"

namespace palvane {

// One controlled quantity of one well: its value in every interval lies in [Lower, Upper].
struct TSetupControl {
  std::string WellName;
  TControlKind Quantity = TControlKind::kNone;
  double Lower = 0.0, Upper = 0.0;
  int Line = 0;
  int Well = 0;  // 1..NWells of the case, once checked against it
};

// A field limit: the sum of some controls in each interval is at most Max; absent when Line is 0.
struct TFieldLimit {
  double Max = 0.0;
  int Line = 0;
  bool Given() const { return Line > 0; }
};

struct TOptimizeSetup {
  std::string File;
  double OilPrice = 0.0, WaterProductionCost = 0.0, WaterInjectionCost = 0.0;
  double DiscountRate = 0.0;         // per year
  std::vector<double> Intervals;     // start of each control interval, days, from 0
  int IntervalsLine = 0;
  std::vector<TSetupControl> Controls;
  TFieldLimit FieldInjectionMax;     // over the injectors' "WIR" controls
  TFieldLimit FieldLiquidMax;        // over the producers' "LPR" controls
  int MaxRuns = 40;                  // forward runs, each with its backward sweep
  double MinGain = 1e-4;             // stop when an iteration gains less than this fraction
  int MinMembers = 0;                // of an ensemble: members whose runs the mean may not do
                                     // without (0: every member must run)
  // Once checked against the case: the schedule record (0-based) at whose start each interval
  // begins, and the number of records of the schedule that run.
  std::vector<int> IntervalRecords;
  int Records = 0;
};

// Reads the setup file `path`. Raises TInputError (file, line, what) for a file that cannot be
// read, an unknown or repeated keyword, a missing or malformed value, a negative price or cost,
// a lower bound above its upper one, intervals that do not start at 0 and rise, a well controlled
// twice, or a required keyword that is missing (OIL_PRICE, WATER_PRODUCTION_COST,
// WATER_INJECTION_COST, DISCOUNT_RATE, INTERVALS, at least one CONTROL).
TOptimizeSetup ReadOptimizeSetup(const std::string& path);

// Checks the setup against the deck's case and fills the case-dependent members. Raises
// TInputError at the setup's line for an unknown well, a quantity that the well's kind cannot take,
// a bound beyond the well's own limit of that quantity, an interval that does not begin at the
// start of a report step or that begins at or after the end of the schedule, a well that is closed
// during an interval it is controlled in, and a deck control of another quantity at an interval's
// start (whose target would not be the starting value).
void CheckSetupAgainstCase(const TCase& c, TOptimizeSetup& setup);

// The deck's target of control `k` at the start of interval `i` (0-based): the starting value.
double DeckControlValue(const TCase& c, const TOptimizeSetup& setup, std::size_t k, std::size_t i);

// The start (days) of each schedule record of the case, and the end of the last one.
std::vector<double> RecordStarts(const TCase& c);

}  // namespace palvane
