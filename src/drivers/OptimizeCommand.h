// "palvane optimize": the well controls of a deck's schedule that maximise its net present value,
// by the adjoint gradient and the bounded quasi-Newton method of the history match.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/CaseLock.h"
#include "drivers/CommandLine.h"
#include "input/OptimizeSetup.h"

namespace palvane {

// Runs "palvane optimize" with argv[0] = "optimize"; returns the exit status of core/ExitStatus.h.
int RunOptimize(int argc, char** argv);
std::string OptimizeUsageText();

// What one run of a plan gives.
struct TPlanRun {
  int Status = 0;                 // the run's exit status
  double Npv = 0.0;
  std::vector<double> Gradient;   // dNPV/d(value), in the plan's order; empty without the sweep
  std::vector<double> CashFlows;  // the discounted cash flow of each time step 1..N (entry 0: 0)
  std::vector<double> StepTimes;  // the end of each time step, days (entry 0: 0)
};

// Runs the deck of `line` with plans of the setup's controls, one run after another, holding the
// case's lock; the deck is read by the first run and copied by every later one.
class TPlanRunner {
 public:
  TPlanRunner(const TCommandLine& line, const TOptimizeSetup& setup, std::vector<std::string> writtenFiles = {});
  // One forward run of `plan` (values[k * intervals + i], see ApplyControlPlan) and, when
  // `gradient`, its backward sweep.
  TPlanRun Run(const std::vector<double>& plan, bool gradient);
  // The case as the first run read it (before any plan); empty before that run.
  const std::optional<TCase>& Deck() const { return deck_; }
  const std::vector<std::string>& InputWarnings() const { return inputWarnings_; }

 private:
  TCommandLine line_;
  const TOptimizeSetup& setup_;
  std::vector<std::string> writtenFiles_;
  TCaseLock lock_;
  std::optional<TCase> deck_;
  std::vector<std::string> inputWarnings_;
};

// The deck's case read as a run reads it, with the setup checked against it. Raises TInputError.
TCase ReadDeckForSetup(const std::string& deck, const TRunOptions& options, TOptimizeSetup& setup);

}  // namespace palvane
