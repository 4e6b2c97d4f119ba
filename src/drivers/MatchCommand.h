// The command "palvane match": automatic history matching of a deck. It runs the deck again and
// again in this process, each time forward and adjoint, and lets the bounded quasi-Newton
// optimiser move the selected porosity and permeability maps to lower the objective.
#pragma once

#include <string>

#include "history/MatchParameters.h"

namespace palvane {

struct TMatchOptions {
  TMatchBounds Bounds;
  int MaxRuns = 30;                 // forward-plus-adjoint runs of the optimiser, the first included
  double Reduction = 1000.0;        // stop once the objective is this many times below the first
  double GradientTolerance = 1e-6;  // stop once max |P(x - g) - x| is at most this
  double RelativeChange = 1e-4;     // stop once an iteration lowers the objective by less, relative
  double Regularisation = 0.0;      // weight of the squared distance from the starting maps
  std::string HistoryFile;          // --write-history: write the run's history there, no match
};

// Runs "palvane match" with argv[0] = "match"; returns the exit status of core/ExitStatus.h.
int RunMatch(int argc, char** argv);

// The text of "palvane match --help".
std::string MatchUsageText();

}  // namespace palvane
