// The page of a gathered ensemble: `palvane-view --ensemble DIR` writes DIR/ensemble.html, in the
// run viewer's style. For any summary vector of the members (field, wells, monitored blocks,
// chosen in a selector), one chart per iteration side by side, the prior first: every member's
// curve, the P10-P90 fan with its P50, and the observations with their standard deviations (those
// the objective divides by), on axes with ticks, the vector's unit and the dates. Then, for every
// scalar parameter, the histogram of the prior members' values against the posterior's. Drawn as
// inline SVG; the one script of the page only chooses the vector shown ("#vector=NAME" in the
// URL does too), so that the page needs no other file and no network.
#pragma once

#include <string>
#include <vector>

namespace palvane {

// The p-quantile (0..1) of `values` by linear interpolation between the sorted values; 0 when
// there are none.
double Quantile(std::vector<double> values, double p);

// The vector of the gathered table that an observed series is compared with: "WBHP:P1" for a
// well's "BHP", "BSWAT:2,2" for the monitor "SW[2,2]"; empty for a kind without one.
std::string ObservedVectorName(const std::string& series, const std::string& kind);

// An axis tick: its value and its label.
struct TTick {
  double Value = 0.0;
  std::string Label;
};
// Ticks at 1, 2 or 5 times a power of ten within [lo, hi], at most about `count` of them, as the
// run viewer's charts place them.
std::vector<TTick> NiceTicks(double lo, double hi, int count);

struct TObservation {
  double Time = 0.0, Value = 0.0, Sigma = 0.0;
};

// What one fan chart draws: the members' values of one vector at the times of `Times` (days from
// `StartDay`, a day number), the observations, and the value range (shared by the charts of one
// vector, so that iterations compare at a glance).
struct TFanChartData {
  std::string Vector, Unit, Title;
  int Iteration = 0;
  double StartDay = 0.0;
  std::vector<double> Times;
  std::vector<int> Members;                  // the member of each curve
  std::vector<std::vector<double>> Curves;   // per member, one value per time
  std::vector<TObservation> Observed;
  double Low = 0.0, High = 1.0, LastTime = 1.0;
};
// The SVG of one fan chart (class "fan-chart", data-vector and data-iteration attributes).
std::string FanChartSvg(const TFanChartData& chart);

// The SVG of the histogram of one scalar parameter (class "histogram", data-parameter): the prior
// members' values as bars and the posterior's over them, on one axis of `label` with ticks.
std::string HistogramSvg(const std::string& parameter, const std::string& label, const std::vector<double>& prior,
                         const std::vector<double>& posterior);

// Writes DIR/ensemble.html from DIR/ensemble.csv, the members' member.fit, the base deck (for
// the units and the dates) and the members' parameters; raises TInputError or TRunError when a
// file is missing, malformed or cannot be written.
void WriteEnsembleFanCharts(const std::string& folder);

}  // namespace palvane
