// The simulation driver: runs one case from the input data file to the closing lines.
#pragma once

namespace palvane {

// Runs the simulator with the command line of main (options, then at most one input file name).
// Returns the process exit status of core/ExitStatus.h: 0 only when the run finished and every
// output file was written.
int RunPalvane(int argc, char** argv);

}  // namespace palvane
