// A case run as a library call, for callers in this process (the Python module): the deck read
// into a case without touching any file, then the case run report step by report step with its
// pressures, saturations and summary values kept per report step in memory, and on request the
// history-matching objective and its adjoint gradient. Nothing is written but the state files of
// the adjoint, in a scratch folder of the run's own that goes with it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/RunKinds.h"
#include "core/State.h"
#include "history/uAdjoint.h"
#include "impes/PressureLinearSystem.h"
#include "implicit/NewtonLinearSystem.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

// The case of the deck at `path` as a run reads it (includes, schedule, observed data), with its
// output folder and model name derived as the executable derives them, but no scratch folder
// made. Raises TInputError for a deck that cannot be read, also for a schedule record that the
// executable would refuse only when its run reached it.
TCase ReadCaseOfDeck(const std::string& path);

// The results of a run, one entry per report step from the start (entry 0, before the first time
// step) to the last report step.
struct TCaseRunResults {
  std::vector<double> Times;  // days from the start
  // Ny * Nx values per report step, x fastest (entry (j - 1) * Nx + i - 1 holds block (i, j)).
  std::vector<std::vector<double>> Pressure, WaterSat;
  std::vector<std::string> SummaryNames;      // as the CSV summary names its columns
  std::vector<std::vector<double>> Summary;   // per report step, one value per name
  std::optional<TAdjointResult> Adjoint;      // the objective and gradient, when asked for
};

// Keeps a run's results per report step: a TCaseRun feeds it, and so do the hooks
// ReportStepStarted and ReportStepFinished of a run that writes its files.
class TResultRecorder {
 public:
  // At the start of report step 1: the initial row, with the controls of the first record.
  void ReportStepStarted(const TCase& c, const TState& st);
  void ReportStepFinished(const TCase& c, const TState& st);
  TCaseRunResults& Results() { return results_; }

 private:
  void Keep(const TCase& c, const TState& st, double day, std::vector<double> summary);

  std::vector<TSummaryVector> vectors_;
  TCaseRunResults results_;
};

// The history-matching parameter kinds, in the order of the adjoint gradient.
enum class TGradientKind { kPorosity, kPermX, kPermY, kPermH };
// The words of the kinds, as the gradient file names them: "PORO", "PERMX", "PERMY", "PERMH".
const std::string& GradientKindWord(TGradientKind kind);

struct TCaseRunSettings {
  std::optional<TSolverKind> Solver;  // the deck's linear solver unless set
  // Compute the objective of the deck's observed data and its gradient with respect to these
  // kinds (none: a forward run only).
  std::vector<TGradientKind> GradientKinds;
  // Called after each report step, in the thread of the run.
  std::function<void(const TCase&, const TState&)> AfterReportStep;
  // Called at the start of every time step, in the thread of the run (a caller's stop check: an
  // exception it raises ends the run).
  std::function<void()> AtTimeStep;
};

// Why the maps of `c` cannot be run (an active block with a porosity outside (0, 1], a negative
// or non-finite permeability, a saturation outside [0, 1], a negative pressure, a well in an
// active block without permeability); empty when they can.
std::string CaseMapFault(const TCase& c);

// One run of a copy of a case, report step by report step. The constructor builds and initializes
// the model; TInputError for a case that cannot run, TRunError for a run that fails.
class TCaseRun {
 public:
  TCaseRun(const TCase& c, const TCaseRunSettings& settings);
  ~TCaseRun();
  TCaseRun(const TCaseRun&) = delete;
  TCaseRun& operator=(const TCaseRun&) = delete;

  bool Finished() const { return st_.LastReportStep; }
  // Runs the next report step; no step when the run is finished.
  void RunReportStep();
  // Runs report steps until `day` (days from the start) is reached or the run ends, the report
  // step that holds `day` cut there so that the run stops at it.
  void RunUntil(double day);
  // The well's primary control from the next report step on (ScheduleEdit's SetWellControl).
  void SetControl(const std::string& well, const std::string& control, double value);
  // Runs what is left and returns the results (with the adjoint's, when asked for).
  TCaseRunResults Finish();

  const TCase& Case() const { return c_; }
  const TState& State() const { return st_; }


 private:
  void BuildModel();
  void SetUpAdjoint();
  void RemoveScratch();

  TCase c_;
  TCaseRunSettings settings_;
  TState st_;
  TNullStream console_;
  TRunFiles files_;
  TNewtonWorkspace newton_;
  TPressureWorkspace pressure_;
  TResultRecorder recorder_;
  std::string scratch_;  // the run's own folder of state files; empty: none
  int stateFilesObserver_ = 0;
};

// A whole run of a copy of `c`.
TCaseRunResults RunCaseInMemory(const TCase& c, const TCaseRunSettings& settings);

// A run of a copy of `c` as the executable runs it (RunCase, quietly), with the executable's files
// in `folder`, its results kept per report step, and its objective and gradient when the deck
// matches history; `status` is its exit status. The settings' solver and AfterReportStep apply, its
// gradient kinds and AtTimeStep do not (the deck's kinds are taken). The stop signals are left to
// the caller's handlers.
TCaseRunResults RunCaseWithFiles(const TCase& c, const std::string& folder,
                                 const TCaseRunSettings& settings, int& status);

}  // namespace palvane
