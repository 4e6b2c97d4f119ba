// The simulation driver: runs one case from the input data file to the closing lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/CaseLock.h"
#include "core/InputFile.h"
#include "core/RunOptions.h"
#include "core/State.h"
#include "drivers/CommandLine.h"
#include "history/uAdjoint.h"

namespace palvane {

// The console line of refused input data.
inline const std::string kFatalInput = "FATAL ERROR: Error in input data file!";

// Runs the simulator with the command line of main (options, then at most one input file name).
// Returns the process exit status of core/ExitStatus.h: 0 only when the run finished and every
// output file was written.
int RunPalvane(int argc, char** argv);

// What a caller that runs a case again and again in this process (the history match) adds to a
// run. Any of them may be empty.
struct TRunHooks {
  // Called once the input is read, refused or not (its warnings are in the case).
  std::function<void(const TCase& c)> AfterInputRead;
  // Called once the input is read and checked, before the model is built: it may change the maps.
  // A non-empty result refuses the input: it is the line on standard error, "FILE:LINE: what".
  std::function<std::string(TCase& c)> BeforeModelBuilt;
  // Called after the adjoint computation of a history-matching run with its objective and gradient.
  // `report` is the run's report file, still open.
  std::function<void(const TCase& c, const TState& st, std::ostream& report,
                     const TAdjointResult&)>
      AfterAdjoint;
  // The files besides the case's own results and lock that the caller writes or replaces (the
  // match's files), called once the case name is known. A deck that reads one of them, or is one,
  // is refused before anything is removed or written.
  std::function<std::vector<std::string>(const TCase& c)> WrittenFiles;
  // Called when the run has written its last report, with its case and final state.
  std::function<void(const TCase&, const TState&)> AfterRun;
  // Called at the start of each report step once its schedule record is applied, and at its end,
  // with the case and the state: a caller in this process keeps its results per report step.
  std::function<void(const TCase&, const TState&)> ReportStepStarted, ReportStepFinished;
  // Leave SIGINT and SIGTERM to the caller's handlers (an interpreter's, which has its own)
  // instead of catching them for the run.
  bool KeepCallersSignalHandlers = false;
};

// One run of the case that `line` names, with the hooks; returns its exit status as RunPalvane
// does. Everything the run holds is its own and goes with it, except the stop signals, which stay
// caught (RunPalvane releases them), so that a stop asked for during one run also stops a caller
// that runs cases one after another.
int RunCase(const TCommandLine& line, const TRunHooks& hooks = {});
// RunCase with the case's lock held in `lock`, which a caller that runs the case again and again
// (the history match, an ensemble member) keeps from one run to the next; it stays held.
int RunCase(const TCommandLine& line, const TRunHooks& hooks, TCaseLock& lock);
// RunCase on a copy of `read`, the case of the deck that `line` names as a run read it (the case
// that AfterInputRead was given), instead of reading the deck again: a caller that runs one deck
// again and again (the history match) reads it once. The deck's warnings were given when it was
// read.
int RunCase(const TCommandLine& line, const TCase& read, const TRunHooks& hooks, TCaseLock& lock);

// Reads the deck that `file` has open into `c` as a run does: ReadInputData, then what the layers
// above the reader take from what it read (the IMPES fractional-flow bound, the wells' well-index
// check, and for history matching the scratch directory and the observed data). Input errors are
// raised as TInputError; CheckInputData is not called. `file` is left at the schedule.
void ReadCaseInput(TCase& c, TInputFile& file, const TRunOptions& options);
// ReadCaseInput without the scratch directory: the case of the deck for a caller that writes no
// file (the Python module).
void ReadCaseData(TCase& c, TInputFile& file, const TRunOptions& options);

// Why `path` cannot be read as the input data file; empty when it names a regular file (or a link
// to one). A directory or a FIFO is never opened: the first cannot be read, the second would block
// the run.
std::string DeckProblem(const std::string& path);

}  // namespace palvane
