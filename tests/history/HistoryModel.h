// Helpers of the history-matching tests: a small fully implicit deck with every well set-up, and
// the forward model run in-process as the driver runs it, with one parameter moved if asked.
#pragma once

#include <functional>
#include <iosfwd>
#include <streambuf>
#include <string>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane::test {

// A 4 x 3 fully implicit deck (FIELD units, one null block at (2, 3)) with an injector on "WIR"
// (I1, block (1, 1)), producers on "OPR" (P1, (4, 1)), "LPR" (P2, (1, 3)) and "BHP" (P3, (3, 2)),
// an injector on "BHP" (I2, (4, 3)), a saturation monitor at (2, 2) and a pressure monitor at
// (3, 1); history matching on with the gradient for POR, PERMX, PERMY and PERMH, observed data in
// `observedFile`. Three report steps of 10 days; the time steps grow from 2 days by 10 % up to 4
// days and end on the report times, so they differ in size; Newton tolerances 1e-11.
// The well blocks are isotropic (kx = ky); the others are not.
std::string GradientDeck(const std::string& observedFile = "grad.obs");

// Runs the forward model of the deck at `deckPath` in this process, as the driver does (reading,
// building, initial state, state file of step 0, every report step), without the report files,
// into `c`, `st` and `files`, which start afresh.
// `adjustModel` runs after the null blocks are set and before the well indices and
// transmissibilities are built: the place to move a porosity or permeability. `beforeReportStep`
// runs after the schedule record of each report step is read, with the report-step number.
void RunForwardModel(TCase& c, TState& st, TRunFiles& files, const std::string& deckPath,
                     const std::function<void()>& adjustModel = {},
                     const std::function<void(int)>& beforeReportStep = {});

// Silences std::cout while it lives (the runs write their step lines there).
class TSilentConsole {
 public:
  TSilentConsole();
  ~TSilentConsole();
  TSilentConsole(const TSilentConsole&) = delete;
  TSilentConsole& operator=(const TSilentConsole&) = delete;

 private:
  std::streambuf* saved_;
};

}  // namespace palvane::test
