// The fan charts of a gathered ensemble: `palvane-view --ensemble DIR` writes DIR/ensemble.html,
// one SVG chart per summary vector that has observations (and the field oil rate, water cut and
// pressure): every member's curve, the P10-P90 fan with its P50, and the observations with their
// standard deviations (those the objective divides by).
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

// Writes DIR/ensemble.html from DIR/ensemble.csv and the members' member.fit; raises
// TInputError or TRunError when a file is missing, malformed or cannot be written.
void WriteEnsembleFanCharts(const std::string& folder);

}  // namespace palvane
