// The page of a production optimisation, CASE.optimize.html: the NPV of every evaluation (the
// accepted ones marked; the mean with its spread for an ensemble), each control's starting and
// optimised value per interval as a step chart with its table, and the cumulative discounted cash
// flow of the best plan over time, computed from the run's CASE.csv with the setup's prices, beside
// the starting plan's from CASE.start.csv when the optimiser kept it. Drawn as inline SVG: the page
// needs no script, no other file and no network.
#pragma once

#include <string>
#include <vector>

#include "input/OptimizeSetup.h"

namespace palvane {

// One row of CASE.opt.csv.
struct TOptimizeRow {
  int Evaluation = 0, Iteration = 0, Members = 1;
  double Npv = 0.0, Spread = 0.0;  // Npv NaN for an evaluation that failed
  bool Accepted = false;
};

// One row of CASE.controls.csv.
struct TControlRow {
  std::string Well, Quantity;
  int Interval = 0;
  double StartDay = 0.0, Starting = 0.0, Optimised = 0.0;
};

// The cumulative discounted cash flow at the end of each summary row.
struct TCashFlowPoint {
  double Days = 0.0, Cumulative = 0.0;
};

// Readers of the optimiser's tables; each raises TInputError naming the file, the line and the
// field of a row it cannot read, and for a file that is missing or holds no row.
std::vector<TOptimizeRow> ReadOptimizeTable(const std::string& path);
std::vector<TControlRow> ReadControlsTable(const std::string& path);

// The cumulative discounted cash flow of the run whose summary is `summaryPath` (CASE.csv): the
// field's oil, water produced and water injected in each row's step, priced and discounted at the
// step's end as the optimiser prices them, so that the last point is the run's NPV.
std::vector<TCashFlowPoint> DiscountedCashFlow(const std::string& summaryPath, const TOptimizeSetup& setup);

// The whole page of the optimisation of `caseName`: `cashFlow` that of the best plan (empty for a
// robust plan, whose runs are the members'), `startingCashFlow` that of the starting plan, empty
// when its summary was not kept.
std::string OptimizePage(const std::string& caseName, const std::vector<TOptimizeRow>& rows,
                         const std::vector<TControlRow>& controls, const std::vector<TCashFlowPoint>& cashFlow,
                         const std::vector<TCashFlowPoint>& startingCashFlow);

}  // namespace palvane
