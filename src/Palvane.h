// The simulation driver: runs one case from the input data file to the closing lines.
#pragma once

namespace palvane {

// Runs the simulator with the command line of main (options, then at most one input file name).
// Returns the process exit status of core/ExitStatus.h: 0 only when the run finished and every
// output file was written.
int RunPalvane(int argc, char** argv);

// Reads the open input data file as a run does: ReadInputData, then what the layers above the
// reader take from what it read (the IMPES fractional-flow bound, the wells' well-index check,
// and for history matching the scratch directory and the observed data). Input errors are raised
// as TInputError; CheckInputData is not called.
void ReadCaseInput();

}  // namespace palvane
