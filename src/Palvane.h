// The simulation driver: runs one case from the input data file to the closing lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "history/uAdjoint.h"

namespace palvane {

// The console line of refused input data.
inline const std::string kFatalInput = "FATAL ERROR: Error in input data file!";

// Runs the simulator with the command line of main (options, then at most one input file name).
// Returns the process exit status of core/ExitStatus.h: 0 only when the run finished and every
// output file was written.
int RunPalvane(int argc, char** argv);

// What a caller that runs a case again and again in this process (the history match) adds to a
// run. Either may be empty.
struct TRunHooks {
  // Called once the input is read and checked, before the model is built: it may change the maps.
  // A non-empty result refuses the input: it is the line on standard error, "FILE:LINE: what".
  std::function<std::string()> BeforeModelBuilt;
  // Called after the adjoint computation of a history-matching run with its objective and gradient.
  std::function<void(const TAdjointResult&)> AfterAdjoint;
  // The files besides the case's own results and lock that the caller writes or replaces (the
  // match's files), called once the case name is known. A deck that reads one of them, or is one,
  // is refused before anything is removed or written.
  std::function<std::vector<std::string>()> WrittenFiles;
};

// One run of the case that `line` names, from a fresh model state, with the hooks and the endings
// of RunPalvane; returns its exit status. The stop signals stay caught and the case stays locked
// afterwards (RunPalvane releases both), so that the next run of the caller starts where this one
// ended: a stop asked for during one run also stops the caller.
int RunCaseOnce(const TCommandLine& line, const TRunHooks& hooks);

// Reads the open input data file as a run does: ReadInputData, then what the layers above the
// reader take from what it read (the IMPES fractional-flow bound, the wells' well-index check,
// and for history matching the scratch directory and the observed data). Input errors are raised
// as TInputError; CheckInputData is not called.
void ReadCaseInput();

}  // namespace palvane
