/*
 * Runs a case inside the calling process and keeps its results in memory. ReadCaseOfDeck produces
 * the case; TCaseRun copies it, checks it, builds the model and then advances it by report steps,
 * each passing from the schedule record through the solver to the recorder. Finish runs the
 * remaining steps and, when gradient kinds were asked for, computes the adjoint from state files
 * collected on the way, so their observer must be in place before the first time step.
 * RunCaseWithFiles instead hands the case to RunCase and fills the same recorder through hooks.
 */
#include "drivers/CaseRun.h"

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/CaseLock.h"
#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/Schedule.h"
#include "drivers/CommandLine.h"
#include "drivers/RunCommand.h"
#include "drivers/ScheduleEdit.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMemory.h"
#include "impes/uIMPES.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "stepping/uMassBalance.h"
#include "wells/uPeaceman.h"

namespace palvane {

namespace {

namespace fs = std::filesystem;

// A map of the grid, x fastest.
std::vector<double> GridValues(const TCase& c, const TMatrix& map) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(c.Nx) * static_cast<std::size_t>(c.Ny));
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) values.push_back(map[i][j]);
  return values;
}

// The first fault of a map in an active block: a value outside the item's bound, or not finite.
std::string MapFault(const TCase& c, const TMatrix& map, const TMapItem& item) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      // Values in inactive blocks are not judged, so a deck may hold anything there.
      if (c.BlockActive[i][j] <= 0) continue;
      const double value = map[i][j];
      // Finiteness comes first because a NaN makes every ordered comparison false and could slip
      // through a bound test.
      std::string fault = std::isfinite(value) ? BoundFault(value, item.Bound) : "must be a number";
      if (!fault.empty())
        return item.Name + " of " + BlockName(i, j) + " " + fault + ", found " + ValueText(value);
    }
  return "";
}

// A folder of its own for the state files of one run, under the system's temporary folder.
std::string MakeScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "palvane-run-XXXXXX").string();
  // mkdtemp creates the folder and writes its unique name over the Xs in the buffer, which is why
  // pattern is returned afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw TRunError("cannot make a scratch folder for the adjoint's state files in " +
                    fs::temp_directory_path().string());
  return pattern;
}

}  // namespace

TCase ReadCaseOfDeck(const std::string& path) {
  if (const std::string problem = DeckProblem(path); !problem.empty())
    throw TInputError(path, 0, "cannot open the input data file: " + problem);
  TCase c;
  c.InputFileName = path;
  TNullStream console;
  TRunOptions options;
  options.Console = &console;
  DeriveModelNames(c, options);
  TInputFile deck;
  if (!deck.Open(c.InputFileName, c.InputFilesRead))
    throw TInputError(c.InputFileName, 0, "cannot open the input data file");
  ReadCaseData(c, deck, options);
  // Reading leaves a schedule fault in its record instead of throwing it; the first one in
  // schedule order is raised here, before any run starts.
  for (const TReportStepRecord& record : c.Schedule)
    if (record.Fault) throw *record.Fault;
  return c;
}

const std::string& GradientKindWord(TGradientKind kind) {
  // The order must match TGradientKind, whose value is the index: kPermH is 3 and gives "PERMH".
  // The array is static because a reference into it is returned.
  static const std::string words[4] = {"PORO", "PERMX", "PERMY", "PERMH"};
  return words[static_cast<int>(kind)];
}

std::string CaseMapFault(const TCase& c) {
  // The activity map is checked first, since MapFault relies on it to choose the blocks it
  // examines.
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      if (c.BlockActive[i][j] != 0 && c.BlockActive[i][j] != 1)
        return kActiveMap.Name + " of " + BlockName(i, j) + " must be 0 or 1, found " +
               std::to_string(c.BlockActive[i][j]);
  const std::pair<const TMatrix*, const TMapItem*> maps[] = {
      {&c.PoroRef, &kPorosityMap}, {&c.PermX, &kPermXMap},   {&c.PermY, &kPermYMap},
      {&c.PInit, &kPressureMap},   {&c.SwInit, &kSaturationMap}};
  for (const auto& [map, item] : maps)
    if (std::string fault = MapFault(c, *map, *item); !fault.empty()) return fault;
  return InputDataFault(c);
}

// ---------------------------------------------------------------------------------------------
// The recorder.

void TResultRecorder::Keep(const TCase& c, const TState& st, double day,
                           std::vector<double> summary) {
  // The four lists grow together, so one index means the same report step in each.
  results_.Times.push_back(day);
  results_.Summary.push_back(std::move(summary));
  results_.Pressure.push_back(GridValues(c, st.Pressure));
  results_.WaterSat.push_back(GridValues(c, st.WaterSat));
}

void TResultRecorder::ReportStepStarted(const TCase& c, const TState& st) {
  // Later report steps add no initial row, and neither does a second call for step 1 once a row is
  // kept.
  if (st.ReportStep != 1 || !results_.Times.empty()) return;
  vectors_ = SummaryVectors(c, st);
  results_.SummaryNames.clear();
  for (const TSummaryVector& vector : vectors_) results_.SummaryNames.push_back(VectorName(st, vector));
  Keep(c, st, 0.0, InitialSummaryValues(c, st, vectors_));
}

void TResultRecorder::ReportStepFinished(const TCase& c, const TState& st) {
  // Uses the vectors chosen at the start of report step 1, so that call must have come first for
  // the values to line up with SummaryNames.
  Keep(c, st, SummaryTime(st, st.NSteps), SummaryValues(c, st, vectors_, st.NSteps));
}

// ---------------------------------------------------------------------------------------------
// The run.

TCaseRun::TCaseRun(const TCase& c, const TCaseRunSettings& settings) : c_(c), settings_(settings) {
  files_.Console = &console_;
  if (settings_.AtTimeStep) files_.Control.SetTimeStepObserver(settings_.AtTimeStep);
  c_.OutputSwitches = {};  // nothing is written
  if (settings_.Solver) c_.LinSolver = *settings_.Solver;
  // Checked before any model quantity is computed from the maps.
  if (const std::string fault = CaseMapFault(c_); !fault.empty())
    throw TInputError(c_.InputFileName, 0, fault);
  if (settings_.GradientKinds.empty())
    c_.AdjointOn = false;
  else
    SetUpAdjoint();
  try {
    BeginState(c_, st_);
    BuildModel();
  } catch (...) {
    RemoveScratch();
    throw;
  }
}

TCaseRun::~TCaseRun() {
  // The observer goes before the folder into which the state files are written. Zero means that
  // none is registered, either because there is no adjoint or because Finish has stopped it.
  if (stateFilesObserver_ != 0) StopStateFiles(files_.Control, stateFilesObserver_);
  RemoveScratch();
}

void TCaseRun::SetUpAdjoint() {
  if (!c_.AdjointOn)
    throw TInputError(c_.InputFileName, c_.HistoryItemLines.First,
                      "the objective needs history matching on, with its observed data");
  if (c_.Method == TFormulation::kImpes)
    throw TInputError(c_.InputFileName, c_.HistoryItemLines.First,
                      "the gradient needs the fully implicit formulation");
  bool* selected[4] = {&c_.ParamPor, &c_.ParamPermX, &c_.ParamPermY, &c_.ParamPermH};
  // The deck's own choice of kinds is dropped in favour of the settings'.
  for (bool* kind : selected) *kind = false;
  for (TGradientKind kind : settings_.GradientKinds) *selected[static_cast<int>(kind)] = true;
  c_.NParamKinds = 0;
  // Counting flags rather than list entries makes a repeated kind count once: PORO, PERMX, PORO on
  // 100 blocks gives 2 kinds and 200 parameters.
  for (bool* kind : selected) c_.NParamKinds += *kind ? 1 : 0;
  c_.NParams = c_.NParamKinds * c_.NBlocks;
  c_.GradientOn = true;
  scratch_ = MakeScratchFolder();
  c_.OutputFolder = scratch_ + "/";
  PrepareScratchDirectory(c_);
}

void TCaseRun::RemoveScratch() {
  if (scratch_.empty()) return;
  // With an error code, a file-system failure is not thrown, which matters because the destructor
  // calls this. Clearing the name makes a second call do nothing.
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
  scratch_.clear();
}

// The model as TRun builds it, in the same order, so that the results are those of the executable.
void TCaseRun::BuildModel() {
  ComputeBulkVolume(c_);
  SetNullBlocks(c_);
  ComputeWellIndex(c_);
  ComputeTransmissibility(c_);
  CheckAdjointMemory(c_);
  ComputeFluidDerivatives(c_);
  InitializeState(c_, st_);
  ReleaseInitialMaps(c_);
  if (c_.AdjointOn) {
    // The initial state is written by hand as number 0 at time 0, because the observer registered
    // next sees only what happens after it.
    WriteStateFile(c_, st_, 0, 0.0);
    stateFilesObserver_ = StartStateFiles(c_, st_, files_.Control);
  }
}

void TCaseRun::RunReportStep() {
  if (Finished()) return;
  StopIfAsked();
  ++st_.ReportStep;
  // The schedule record comes before the recorder, whose initial row needs the first controls, and
  // before the time is advanced by the report step's size.
  ApplyScheduleRecord(c_, st_, files_);
  recorder_.ReportStepStarted(c_, st_);
  st_.CumTime += st_.ReportStepSize;
  st_.CurrentDate = c_.StartDate + st_.CumTime;
  if (c_.Method == TFormulation::kImpes)
    RunImpesReportStep(c_, st_, files_, pressure_);
  else
    RunImplicitReportStep(c_, st_, files_, newton_);
  // Warnings are counted per report step, and no repeat summary is written in this kind of run.
  files_.StepWarnings.clear();
  recorder_.ReportStepFinished(c_, st_);
  // The row is already kept when the caller's function runs, so an exception from it does not lose
  // this report step.
  if (settings_.AfterReportStep) settings_.AfterReportStep(c_, st_);
}

void TCaseRun::RunUntil(double day) {
  // A millionth of a day is the tolerance of the report times (SummaryTime).
  constexpr double kDayTolerance = 1e-6;
  // With 30 days done and the next report step ending at day 60, day 45 cuts it so that the loop
  // stops at 45. A day already reached, within the tolerance, neither cuts nor runs anything.
  if (!Finished() && day > st_.CumTime + kDayTolerance) SplitReportStepAt(c_, day);
  while (!Finished() && st_.CumTime < day - kDayTolerance) RunReportStep();
}

void TCaseRun::SetControl(const std::string& well, const std::string& control, double value) {
  // Changes the schedule in the run's own case from the current time on; the caller's case keeps
  // its controls.
  SetWellControl(c_, well, control, value, st_.CumTime);
}

TCaseRunResults TCaseRun::Finish() {
  while (!Finished()) RunReportStep();
  GlobalMaterialBalance(c_, st_);
  TCaseRunResults results = recorder_.Results();
  if (c_.AdjointOn) {
    // The forward run is over, so the recording of states ends before the gradient reads them. The
    // zero keeps the destructor from stopping the observer again.
    StopStateFiles(files_.Control, stateFilesObserver_);
    stateFilesObserver_ = 0;
    results.Adjoint = ComputeAdjointGradient(c_, st_, files_, newton_);
    RemoveAdjointFiles(c_);
    // Only after the gradient has been computed can the state files go.
    RemoveScratch();
  }
  return results;
}

TCaseRunResults RunCaseInMemory(const TCase& c, const TCaseRunSettings& settings) {
  TCaseRun run(c, settings);
  return run.Finish();
}

TCaseRunResults RunCaseWithFiles(const TCase& c, const std::string& folder,
                                 const TCaseRunSettings& settings, int& status) {
  TCommandLine line;
  line.Quiet = true;
  line.InputFile = c.InputFileName;
  line.Options.OutputDir = folder;
  // The name derivation and the solver choice are made on a copy, because the caller's case is
  // const.
  TCase read = c;
  DeriveModelNames(read, line.Options);  // the run copies the folder of the case it is given
  if (settings.Solver) read.LinSolver = *settings.Solver;
  TResultRecorder recorder;
  std::optional<TAdjointResult> adjoint;
  TRunHooks hooks;
  // The hooks refer to local variables of this function, which outlive the RunCase call below.
  hooks.ReportStepStarted = [&](const TCase& rc, const TState& st) { recorder.ReportStepStarted(rc, st); };
  hooks.ReportStepFinished = [&](const TCase& rc, const TState& st) {
    recorder.ReportStepFinished(rc, st);
    if (settings.AfterReportStep) settings.AfterReportStep(rc, st);
  };
  hooks.AfterAdjoint = [&](const TCase&, const TState&, std::ostream&, const TAdjointResult& result) {
    adjoint = result;
  };
  hooks.KeepCallersSignalHandlers = true;
  TCaseLock lock;
  status = RunCase(line, read, hooks, lock);
  TCaseRunResults results = recorder.Results();
  // Stays empty when RunCase ends without calling AfterAdjoint, as in a run without history
  // matching.
  results.Adjoint = adjoint;
  return results;
}

}  // namespace palvane
